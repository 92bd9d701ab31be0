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
// first one. TLS connections are not relayed: a relay would see only ciphertext, and the client
// checks the server's certificate against the address it dials. A `tls://` address, and a server
// whose greeting asks for TLS (the relay sees it and the connection is dialed again directly),
// are connected by cnats itself, with cnats's own reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::nats::client {

// The longest control line (INFO, -ERR, a MSG line, ...) a server may send.
inline constexpr std::size_t kMaxControlLine = std::size_t{1} << 20;

// Follows the server's side of the protocol frame by frame, as cnats's parser splits it.
class ServerStreamCheck {
 public:
  // What the bytes seen so far make of the connection.
  enum class Verdict { kFine, kOverBound, kTlsWanted };
  // Reads the next bytes of the stream; once a verdict other than kFine is given, it stays.
  Verdict Feed(std::string_view bytes);
  Verdict verdict() const { return verdict_; }
  // Why the stream was cut ("nats: ..."), when it was over a bound.
  const std::string& reason() const { return reason_; }
  // How many of the bytes read may go on to the client: every whole frame before the first over
  // a bound. A message goes only once its payload has come, so the client never takes memory for
  // a claimed length ahead of the data, nor holds a message the server left unfinished.
  uint64_t released() const { return released_; }

 private:
  void Line(std::string_view line);
  void OverBound(std::string reason);
  enum class State { kLine, kPayload, kAfterPayload, kToLineEnd };
  State state_ = State::kLine;
  std::string line_;
  uint64_t payload_left_ = 0;
  uint64_t seen_ = 0;
  uint64_t released_ = 0;
  bool greeted_ = false;
  Verdict verdict_ = Verdict::kFine;
  std::string reason_;
};

// What a relayed connection ended with, shared by the relay and the connection's owner.
class RelayLink {
 public:
  // The loopback address ("127.0.0.1:port") the client dials.
  const std::string& local_address() const { return local_address_; }
  // The reason the relay cut the connection for a frame over a bound; empty when it did not.
  std::string Fault() const;
  // Whether the server's greeting asked for TLS (the connection was cut for it).
  bool TlsWanted() const;
  // Ends the relayed connection (when the client never dialed it); returns at once.
  void Abandon();

 private:
  friend class Relay;
  mutable std::mutex mu_;
  std::string local_address_;
  std::string fault_;
  bool tls_wanted_ = false;
  bool abandoned_ = false;
};

// The host and port of one server to reach.
struct Target {
  std::string host;
  std::string port;
};

class Relay {
 public:
  // The process's relay, made with the first call; it lives while a connection uses it.
  static std::shared_ptr<Relay> Shared();
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Connects to `target` within `timeout` and opens a loopback port whose first connection is
  // carried to it; the client has `timeout` to dial it.
  Result<std::shared_ptr<RelayLink>> Open(const Target& target, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  Relay();
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::nats::client
