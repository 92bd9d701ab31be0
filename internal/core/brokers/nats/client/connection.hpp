// A connection to a NATS server over cnats, with the JetStream management requests this area
// makes as JSON on the "$JS.API" subjects, publishing with the expected stream and message id,
// and pull reads. A connection is safe for concurrent use; every call is bounded in time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/timefmt/time.hpp"

struct __natsConnection;

namespace vorn::nats::client {

class Relay;
class RelayLink;

struct ConnectOptions {
  std::string url;
  std::string name;      // the client name of the connect handshake
  std::string username;  // with `password`, only when not empty
  std::string password;
  std::chrono::milliseconds timeout{10000};
  // The CA certificates (a PEM file) a TLS server's certificate must chain to; empty: the
  // system's.
  std::string tls_ca_file;
};

// The server's facts from the INFO line of its greeting.
struct ServerInfo {
  std::string version;
  std::string cluster;
  bool auth_required = false;
  int64_t max_payload = 0;
};

// The headers of a message: every value of every name in the order sent, names in their case.
using Headers = std::map<std::string, std::vector<std::string>>;

// A message's header block as the protocol carries it: the line "NATS/1.0" (with a status after
// it, when the server adds one), then "Name: value" lines, each value with the blanks after the
// colon left out (an empty value stays empty, a repeated name keeps every value), then an empty
// line. A block that does not read so fails, naming why.
Result<Headers> ReadHeaderBlock(std::string_view block);

// A message delivered through a pull consumer.
struct DeliveredMessage {
  std::string subject;
  std::string reply;
  std::string data;
  Headers headers;
  std::string header_fault;  // why the header block could not be read (headers then empty)
  bool has_metadata = false;
  std::string stream;
  std::string consumer;
  int64_t stream_seq = 0;
  int64_t consumer_seq = 0;
  Time timestamp;
};

// A message stored in a stream, looked up by its sequence.
struct StoredMessage {
  std::string subject;
  int64_t seq = 0;
  std::string data;
  Headers headers;
  std::string header_fault;  // why the header block could not be read (headers then empty)
  Time time;
};

// A message to publish.
struct OutgoingMessage {
  std::string subject;
  std::string data;
  std::vector<std::pair<std::string, std::string>> headers;  // set in order, a later one replaces
};

// A pull subscription's reading: up to `batch` messages per fetch, each fetch waiting at most
// `wait`, until `want` messages are read, a fetch brings none, or `stop` ends.
struct PullRead {
  std::string stream;
  std::string subject;
  std::string durable;  // empty: an ephemeral consumer without acknowledgement
  uint64_t start_seq = 0;  // an ephemeral consumer's first sequence; 0: the stream's first
  int64_t want = 0;
  int batch = 1000;
  std::chrono::milliseconds wait{1000};
};

// The wait of every JetStream management request.
inline constexpr std::chrono::milliseconds kApiTimeout{5000};

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects without reconnecting after a loss; the client's error text on failure. Every
  // connection (plain or TLS) goes through the process's relay, which bounds what the server may
  // send and ends TLS itself (relay.hpp).
  static Result<std::shared_ptr<Connection>> Open(const ConnectOptions& options);

  // "CONNECTED", "CLOSED", ... as the client reports the state ("CLOSED" once retired);
  // "unknown status" for others.
  std::string StateName() const;
  bool Connected() const;
  // Closes the connection; for its only holder.
  void Close();
  // Takes the connection out of use: calls made from now on fail as on a closed connection,
  // calls in progress end normally, and the connection closes when its last holder lets go.
  // The client does not bear a close while another thread is inside a call.
  void Retire() { retired_ = true; }

  // The URL the connection is attached to (empty when none).
  std::string ConnectedUrl() const;
  int64_t MaxPayload() const;
  // The server's greeting, read on a short connection of its own to the connected address.
  Result<ServerInfo> ReadServerInfo(std::chrono::milliseconds timeout) const;

  // A JetStream management request: `api` after "$JS.API." with the JSON body (empty for none);
  // the answer, or its "error" as "nats: <description>".
  Result<json::Value> Api(std::stop_token stop, std::string_view api, std::string_view body) const;

  // Publishes through JetStream with the expected stream and message id, waiting for the stream's
  // acknowledgement.
  Status Publish(std::stop_token stop, const OutgoingMessage& msg, const std::string& stream,
                 const std::string& msg_id) const;

  Result<StoredMessage> GetMessage(std::stop_token stop, const std::string& stream,
                                   uint64_t seq) const;

  // Reads through a pull subscription bound to the stream; nothing is acknowledged. The
  // subscription (and an ephemeral consumer behind it) is removed before returning.
  Result<std::vector<DeliveredMessage>> Pull(std::stop_token stop, const PullRead& read) const;

 private:
  Connection(__natsConnection* nc, std::shared_ptr<Relay> relay, std::shared_ptr<RelayLink> link,
             std::string url);
  Status Usable() const;
  // The error of a failed call: the relay's reason when it cut the connection, else the client's.
  Error Failure(int status) const;
  __natsConnection* nc_;
  std::shared_ptr<Relay> relay_;  // both empty for an address the relay does not carry
  std::shared_ptr<RelayLink> link_;
  std::string url_;  // the address dialed through the relay
  std::atomic<bool> retired_{false};
};

// A JetStream management answer as the server sent it: a JSON object within the answer bounds,
// or its "error" as "nats: <description>".
Result<json::Value> ReadApiAnswer(std::string_view data);

// The text of the last client error for a failed status.
std::string ClientError(int status);

}  // namespace vorn::nats::client
