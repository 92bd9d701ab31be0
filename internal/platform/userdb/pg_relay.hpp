// What a PostgreSQL server may make libpq take in memory, bounded before libpq reads it. libpq
// sizes its input buffer from the length a server's message claims, before the message comes, and
// has no option to bound it. So libpq is not connected to the server itself: it dials a loopback
// port of a relay that carries the bytes both ways and reads the server's side as it passes. A
// message claiming more than the answer bound ends both connections before its header reaches
// libpq, and the relay keeps the reason for the call that fails with it.
//
// TLS ends in the relay, so the bound applies to the decrypted stream: libpq speaks plain to the
// relay (sslmode and gssencmode "disable"), and the relay asks the server for TLS as the
// connection's sslmode says: "prefer", the default, takes TLS when the server offers it, "require"
// insists on it, "verify-ca" and "verify-full" check the server's certificate (the latter also
// its host). As with libpq, CA certificates at hand (sslrootcert, or ~/.postgresql/root.crt) check
// it in every mode; without any, "verify-*" check it against the system's. A client certificate
// (sslcert, sslkey) is presented. "allow" and a Unix-socket host are relayed plain.
// Not carried over: channel binding (libpq sees no TLS), GSSAPI encryption, a service file's
// hosts. (The driver finds the password file's entry for the server reached itself: libpq would
// look one up for the loopback port.)
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::userdb::internal {

// Follows the server's side message by message (a type byte, then a 4-byte big-endian length
// that counts itself); the first message claiming more than `bound` bytes stops it.
class PgFrameCheck {
 public:
  explicit PgFrameCheck(uint64_t bound) : bound_(bound) {}
  // Reads the next bytes of the stream; how many of them may go on to the client (all of them
  // until a message over the bound, then those before the end of its header).
  size_t Feed(std::string_view bytes);
  bool over() const { return !reason_.empty(); }
  // "the server's message claims N bytes, more than the 64 MiB bound", once over.
  const std::string& reason() const { return reason_; }
  // The server's process id and cancel key (8 bytes), once its BackendKeyData has passed.
  std::optional<std::string> key() const;

 private:
  uint64_t bound_;
  uint8_t key_[8] = {};
  size_t key_have_ = 0;
  bool key_wanted_ = false;
  uint8_t header_[5] = {};
  size_t header_have_ = 0;
  uint64_t body_left_ = 0;
  std::string reason_;
};

// Where and how the relay reaches the server, read from a connection text.
struct PgTarget {
  struct Host {
    std::string name;     // the host as given (a name, an address or a socket directory)
    std::string address;  // hostaddr, when given
    std::string port;     // never empty
    // Whether the server is dialed at a Unix socket in the directory `name` (one starting with
    // '/', or '@' for an abstract one); with an address given, `name` only names the host.
    bool Socket() const {
      return address.empty() && (name.starts_with('/') || name.starts_with('@'));
    }
  };
  std::vector<Host> hosts;  // tried in order
  std::string sslmode = "prefer";
  std::string sslrootcert, sslcert, sslkey;
};

// One relayed connection; its thread ends with it.
class PgRelay {
 public:
  // Starts relaying to `target`: the server is reached (and TLS set up) within `timeout`, and the
  // client has as long to dial `port()`.
  static Result<std::unique_ptr<PgRelay>> Open(PgTarget target, std::chrono::milliseconds timeout);
  ~PgRelay();
  PgRelay(const PgRelay&) = delete;
  PgRelay& operator=(const PgRelay&) = delete;

  uint16_t port() const { return port_; }
  // The server reached, as libpq names one in its errors ("host", port 5432); the first tried
  // before one is reached.
  std::string Reached() const;
  // Waits, until `by` at most, for the relay to reach a server; the host reached, or none once
  // it reached none (or has not yet by then).
  std::optional<PgTarget::Host> AwaitServer(std::chrono::steady_clock::time_point by) const;
  // Why the relay ended the connection (no server reached, TLS refused, a message over the
  // bound); empty when it did not.
  std::string Fault() const;
  // What asks the server to cancel the connection's statement in progress: a call that sends
  // the cancel request to the server the relay reached and waits (at most kCancelWait) for the
  // server to close it; none before the server gave its cancel key. The call may outlive the
  // relay.
  std::function<void()> Canceller() const;
  static constexpr std::chrono::seconds kCancelWait{10};

 private:
  PgRelay() = default;
  void Run(std::chrono::steady_clock::time_point by);
  void SetFault(std::string why);

  PgTarget target_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable settled_cv_;
  bool settled_ = false;  // a server was reached, or none can be
  std::string fault_;
  std::string key_;                       // the server's cancel key, once given
  const PgTarget::Host* used_ = nullptr;  // the host reached
  std::thread thread_;
};

}  // namespace vorn::userdb::internal
