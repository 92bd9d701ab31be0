// AMQP 0-9-1 access to a RabbitMQ broker over rabbitmq-c: the reading of a broker address
// (ParseAMQPURL) and one connection with one channel, opened for one operation and closed when it
// ends. Host, port, virtual host, user name and password are handed to the library directly,
// never through an address text, so no credential travels in a text that could be logged.
// "amqps://" connects with TLS, verifying the server's certificate chain (the system's roots) and
// host name. Connecting, the handshake and every RPC are bounded (10 s each).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/rabbitmq/client/api_client.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::rabbitmq::client {

struct AMQPAddress {
  std::string host;
  int port = 5672;
  std::string vhost;  // the address's path without its leading "/"; may be empty
  bool tls = false;   // "amqps://"
  // The address's user information ("user:password@"), percent-decoded; empty when it has none.
  std::string username;
  std::string password;
};

// "amqp://" is put in front of a text without "amqp://" or "amqps://"; host "localhost" when
// empty; port 5672 (5671 for "amqps://") when absent or not a number.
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

// The basic properties of a published message; empty texts and unset numbers are left out.
struct PublishProperties {
  std::map<std::string, std::string> headers;  // every value a long text
  std::string content_type, content_encoding, correlation_id, reply_to, message_id, type, user_id,
      app_id, expiration;
  uint8_t priority = 0;
  uint8_t delivery_mode = 1;
  int64_t timestamp = 0;  // seconds since 1970
};

// One delivery of a consumer, its header table as JSON values.
struct Delivery {
  std::string body;
  std::string exchange;
  std::string routing_key;
  bool redelivered = false;
  std::optional<int64_t> timestamp;  // seconds since 1970, when the message carries one
  std::vector<std::pair<std::string, json::Value>> headers;
  std::string content_type, content_encoding, correlation_id, reply_to, message_id, type, user_id,
      app_id, expiration;
  uint8_t priority = 0;
  uint8_t delivery_mode = 0;
};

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
  // basic.publish, mandatory and immediate off, without confirmation.
  Status Publish(std::string_view exchange, std::string_view key, const PublishProperties& props,
                 std::string_view body);
  // Closes the channel and reports what the server said about it: a publish the server refused
  // (a missing exchange, say) closes the channel with the server's text before the close is
  // answered. Succeeds when the channel was already closed by us.
  Status CloseChannel();
  // queue.declare passive: the queue's ready-message count.
  Result<uint32_t> InspectQueue(std::string_view queue);
  // queue.purge: the number of messages the server removed.
  Result<uint32_t> PurgeQueue(std::string_view queue);
  // The next delivery of the channel's consumer, or nothing when none came within `wait`;
  // a closed channel or connection is an error. Once a delivery has begun, its content header
  // and body must come within the call limit; a body over the answer bounds is an error before
  // any of it is read.
  Result<std::optional<Delivery>> NextDelivery(std::chrono::milliseconds wait);
  // basic.cancel, waiting for the server's answer.
  Status Cancel(std::string_view tag);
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
