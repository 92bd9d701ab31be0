// What a NATS server may make the client take in memory, bounded before the client reads it.
// cnats sizes a message's buffer from the length its MSG/HMSG line claims, before the data comes
// (and keeps it when the connection ends inside the message), and grows a control line without
// end; it has no option to bound either. So the client is not connected to the server itself: it
// dials a loopback port of a relay that carries the bytes both ways and reads the server's side as
// it passes (`ServerStreamCheck`). The relay holds a message back until its payload has come, and
// ends both connections after the last whole frame before one over a bound, keeping the reason
// for the call that fails with it.
//
// One thread carries every relayed connection of the process (`Relay::Shared`), started with the
// first one. TLS ends in the relay: it reads the server's greeting, and when the address
// (`tls://`) or the greeting asks for TLS it makes the TLS connection itself (OpenSSL, inside the
// same poll loop, within the connection's time limit), checks the server's certificate against
// the CA certificates given or the system's and against the address's host, and hands the client
// the greeting without its TLS demand on the plain loopback connection. The bounds then apply to
// the decrypted stream. TLS always follows the server's plain greeting, as cnats speaks it; a
// server that waits for the handshake before greeting meets silence until the connect limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::nats::client {

struct Pipe;

// The longest control line (INFO, -ERR, a MSG line, ...) a server may send.
inline constexpr std::size_t kMaxControlLine = std::size_t{1} << 20;

// Follows the server's side of the protocol frame by frame, as cnats's parser splits it.
class ServerStreamCheck {
 public:
  // What the bytes seen so far make of the connection.
  enum class Verdict { kFine, kOverBound };
  // Reads the next bytes of the stream; once a verdict other than kFine is given, it stays.
  Verdict Feed(std::string_view bytes);
  Verdict verdict() const { return verdict_; }
  // Why the stream was cut ("nats: ..."), when it was over a bound.
  const std::string& reason() const { return reason_; }
  // How many of the bytes read may go on to the client: every whole frame before the first over
  // a bound. A message goes only once its payload has come, so the client never takes memory for
  // a claimed length ahead of the data, nor holds a message the server left unfinished.
  uint64_t released() const { return released_; }
  // The header blocks of the JetStream deliveries seen since the last call (the HMSG frames
  // whose reply subject is a "$JS.ACK." one), each with that reply subject, which names the
  // delivery: the client's own reading of a header block loses values, so the connection reads
  // the block as it came.
  std::vector<std::pair<std::string, std::string>> TakeHeaderBlocks() {
    return std::exchange(blocks_, {});
  }

 private:
  void Line(std::string_view line);
  void OverBound(std::string reason);
  enum class State { kLine, kPayload, kAfterPayload, kToLineEnd };
  State state_ = State::kLine;
  std::string line_;
  uint64_t payload_left_ = 0;
  uint64_t header_left_ = 0;  // bytes of the payload still to go into `header_`
  std::string header_reply_;
  std::string header_;
  std::vector<std::pair<std::string, std::string>> blocks_;
  uint64_t seen_ = 0;
  uint64_t released_ = 0;
  Verdict verdict_ = Verdict::kFine;
  std::string reason_;
};

// What the relay makes of a server's first line.
struct Greeting {
  bool tls = false;  // the connection goes on in TLS
  std::string line;  // the line the client is given: with TLS, the INFO without its TLS demand
};
// Reads `line`, the server's first line with its end; `tls_address` says whether the address asked
// for TLS, which a server that does not offer it fails.
Result<Greeting> ReadGreeting(std::string_view line, bool tls_address);

// What a relayed connection ended with, shared by the relay and the connection's owner.
class RelayLink {
 public:
  // The loopback address ("127.0.0.1:port") the client dials.
  const std::string& local_address() const { return local_address_; }
  // The reason the relay cut the connection (a frame over a bound, a TLS handshake that failed or
  // took too long); empty when it did not.
  std::string Fault() const;
  // Ends the relayed connection (when the client never dialed it); returns at once.
  void Abandon();
  // The header block of the JetStream delivery with the reply subject `reply`, as the server sent
  // it, taken out of the link; none when it was not seen or no longer held.
  std::optional<std::string> TakeHeaderBlock(const std::string& reply);
  // Keeps the header block of a delivery until it is taken; the oldest go beyond
  // kMaxHeldHeaderBytes.
  void HoldHeaderBlock(std::string reply, std::string block);
  static constexpr std::size_t kMaxHeldHeaderBytes = std::size_t{64} << 20;

 private:
  friend class Relay;
  friend struct Pipe;
  mutable std::mutex mu_;
  std::string local_address_;
  std::string fault_;
  bool abandoned_ = false;
  std::unordered_map<std::string, std::string> blocks_;
  std::deque<std::string> block_order_;  // the replies held, oldest first (some taken already)
  std::size_t block_bytes_ = 0;
};

// The host and port of one server to reach.
struct Target {
  std::string host;
  std::string port;
  bool tls = false;  // the address asks for TLS (`tls://`)
};

class Relay {
 public:
  // The process's relay, made with the first call; it lives while a connection uses it.
  static std::shared_ptr<Relay> Shared();
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Connects to `target` within `timeout` and opens a loopback port whose first connection is
  // carried to it; the client has `timeout` to dial it, and a TLS handshake must end within
  // `timeout` of this call. A server speaking TLS must have a certificate chaining to those in
  // `ca_file` (PEM; empty: the system's) and naming `target.host`; `ca_file` is read when the
  // connection goes to TLS (here for a tls:// address), so a plain connection never needs it.
  Result<std::shared_ptr<RelayLink>> Open(const Target& target, std::chrono::milliseconds timeout,
                                          const std::string& ca_file = "");

 private:
  struct Impl;
  Relay();
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::nats::client
