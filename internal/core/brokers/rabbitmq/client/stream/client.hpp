// A client of the RabbitMQ stream protocol, the subset a reader needs: the peer properties, SASL
// PLAIN, the tune exchange, opening a virtual host, subscribing from an offset, credit,
// deliveries, the stored-offset query, unsubscribing and closing. One client is one TCP
// connection (TLS when asked, the server's chain and host name checked), used by one thread.
// Every wait is bounded by the request timeout and observes the stop token.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/rabbitmq/client/stream/codec.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::tlsconfig {
struct ClientSocket;
}  // namespace vorn::core::tlsconfig

namespace vorn::rabbitmq::stream {

struct ClientParams {
  std::string host;
  int port = 5552;
  bool tls = false;
  std::string username;
  std::string password;
  std::string vhost = "/";
  std::chrono::milliseconds timeout{10000};  // connecting and each request
  std::string connection_name;
};

struct OffsetSpec {
  OffsetType type = kOffsetFirst;
  uint64_t value = 0;  // the offset (kOffsetAt) or milliseconds since 1970 (kOffsetTimestamp)
};

// One delivered chunk of a subscription.
struct Delivery {
  uint8_t subscription = 0;
  std::string chunk;
};

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects, authenticates and opens the virtual host. A refused login fails with
  // "authentication failure".
  static Result<std::unique_ptr<Client>> Connect(const ClientParams& p, std::stop_token stop);

  // `name` (may be empty) is sent as the subscription's "name" property.
  Status Subscribe(uint8_t id, std::string_view stream, OffsetSpec offset, uint16_t credit,
                   std::string_view name, std::stop_token stop);
  // The offset stored under `reference` for the stream ("no offset" when none is stored).
  Result<uint64_t> QueryOffset(std::string_view reference, std::string_view stream,
                               std::stop_token stop);
  Status Credit(uint8_t id, uint16_t credit, std::stop_token stop);
  // The next delivered chunk, or nothing when none came before `deadline`.
  Result<std::optional<Delivery>> Next(std::chrono::steady_clock::time_point deadline,
                                       std::stop_token stop);
  Status Unsubscribe(uint8_t id, std::stop_token stop);
  // Closes politely (bounded by the timeout) and drops the connection; errors are ignored.
  void Close();

  // Test use: writes raw bytes on the connection.
  Status SendRaw(std::string_view bytes, std::stop_token stop);
  // Test use: sends a request frame built by `frame` (its correlation id already in place) and
  // waits for the response with that id; the response's body after id and code.
  Result<std::string> Request(uint16_t key, uint32_t correlation, const std::string& frame,
                              std::stop_token stop);
  uint32_t NextCorrelation() { return ++correlation_; }
  // Test use: the publish confirmations seen so far.
  uint64_t Confirmed() const { return confirmed_; }

  using Socket = core::tlsconfig::ClientSocket;

 private:
  explicit Client(std::unique_ptr<Socket> s, std::chrono::milliseconds timeout);
  Result<std::string> ReadFrame(std::chrono::steady_clock::time_point deadline,
                                std::stop_token stop);
  // Handles a frame that is not the awaited one; deliveries are kept for Next.
  Status Other(const Frame& f, std::stop_token stop);
  Status Handshake(const ClientParams& p, std::stop_token stop);

  std::unique_ptr<Socket> s_;
  std::chrono::milliseconds timeout_;
  uint32_t correlation_ = 0;
  uint32_t frame_max_ = kMaxFrame;
  bool open_ = false;
  uint64_t confirmed_ = 0;
  std::deque<Delivery> pending_;
  size_t pending_bytes_ = 0;
};

}  // namespace vorn::rabbitmq::stream
