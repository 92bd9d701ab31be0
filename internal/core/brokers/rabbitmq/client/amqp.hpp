// AMQP 0-9-1 access to a RabbitMQ broker over rabbitmq-c: the reading of a broker address
// (ParseAMQPURL) and one connection with one channel, opened for one operation and closed when it
// ends. Host, port, virtual host, user name and password are handed to the library directly,
// never through an address text, so no credential travels in a text that could be logged.
// "amqps://" connects with TLS, verifying the server's certificate chain (the system's roots) and
// host name. Connecting, the handshake and every RPC are bounded (10 s each).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/rabbitmq/client/api_client.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::rabbitmq::client {

struct AMQPAddress {
  std::string host;
  int port = 5672;
  std::string vhost;  // the address's path without its leading "/"; may be empty
  bool tls = false;   // "amqps://"
};

// "amqp://" is put in front of a text without "amqp://" or "amqps://"; host "localhost" when
// empty; port 5672 (5671 for "amqps://") when absent or not a number; user information ignored.
Result<AMQPAddress> ParseAMQPURL(std::string_view url);

struct DialParams {
  std::string url;
  std::string vhost;
  std::string username;
  std::string password;
  std::chrono::milliseconds limit{10000};  // connect, handshake and each RPC
};

// The virtual host a dial opens: the given one, else the address's, else "/"; one leading "/"
// removed, and "/" when nothing is left.
std::string DialVhost(std::string_view given, std::string_view from_url);

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens channel 1.
  Status OpenChannel();
  // basic.qos with the prefetch count.
  Status Qos(uint16_t prefetch);
  // basic.consume: manual acknowledgement, exclusive as asked, no-local and no-wait off.
  Status Consume(std::string_view queue, std::string_view tag, bool exclusive);
  // queue.bind / exchange.bind / queue.unbind / exchange.unbind with an argument table built from
  // JSON members (texts, numbers as doubles, booleans, null, lists; an object is refused before
  // anything is sent).
  Status BindQueue(std::string_view queue, std::string_view exchange, std::string_view key,
                   const std::optional<Arguments>& args);
  Status BindExchange(std::string_view destination, std::string_view source, std::string_view key,
                      const std::optional<Arguments>& args);
  Status UnbindQueue(std::string_view queue, std::string_view exchange, std::string_view key);
  Status UnbindExchange(std::string_view destination, std::string_view source,
                        std::string_view key);
  // Closes the channel (when open) and then the connection; errors are ignored.
  void Close();

  struct State;

 private:
  friend Result<std::unique_ptr<Connection>> Dial(const DialParams& p, std::stop_token stop);
  explicit Connection(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// "amqp dial: %w" for any failure to connect, negotiate or log in; the address parser's error
// unchanged.
Result<std::unique_ptr<Connection>> Dial(const DialParams& p, std::stop_token stop);

}  // namespace vorn::rabbitmq::client
