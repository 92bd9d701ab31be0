// The client of a RabbitMQ broker's management HTTP API (everything under "/api/" of the
// management address). It keeps no state about brokers: each call is given the management base
// address, the virtual host and object names (unescaped), and the user name and password, and
// performs exactly one HTTP request with Basic authentication.
//
// Every request is bounded: 30 s in all, 10 s to connect, and it ends early when the caller's
// stop token fires. Names travel as one percent-encoded path segment each ("/" as "%2F"), so no
// name can address another resource; the names "." and ".." (which the management API resolves
// as path steps even when encoded) are refused before anything is sent.
#pragma once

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

namespace vorn::httpclient {
class Client;
}

namespace vorn::rabbitmq::client {

// Arguments of queues and exchanges: any JSON value per key.
using Arguments = std::map<std::string, json::Value>;

// An integer read leniently: a JSON number truncated toward zero, a JSON text holding a decimal
// integer, else 0.
struct FlexInt {
  int64_t value = 0;
  int64_t Int() const { return value; }
};

struct ObjectTotals {
  int64_t consumers = 0, queues = 0, exchanges = 0, connections = 0, channels = 0;
};
struct QueueTotals {
  int64_t messages = 0, messages_ready = 0, messages_unacknowledged = 0;
};
struct Listener {
  std::string protocol;
  FlexInt port;
};
struct Context {
  std::string description;
  FlexInt port;
};
struct ExchangeType {
  std::string name;
  bool enabled = false;
};

struct ApiOverview {
  std::string management_version, rabbitmq_version, erlang_version, erlang_full_version, node,
      product_name, cluster_name;
  int64_t statistics_db_event_queue = 0;
  std::optional<ObjectTotals> object_totals;
  std::optional<QueueTotals> queue_totals;
  std::vector<Listener> listeners;
  std::vector<Context> contexts;
  std::vector<ExchangeType> exchange_types;
};

struct NodeApp {
  std::string name, version;
};

struct RabbitNode {
  std::string name;
  int64_t uptime = 0, disk_free = 0, disk_free_limit = 0, mem_used = 0, mem_limit = 0;
  bool running = false;
  int64_t connection_created = 0, connection_closed = 0, channel_created = 0, channel_closed = 0,
          queue_declared = 0, queue_created = 0, queue_deleted = 0;
  std::vector<std::string> enabled_plugins;
  std::vector<NodeApp> applications;
  std::string db_dir;
  bool disk_free_alarm = false, mem_alarm = false;
  int64_t fd_total = 0, proc_total = 0, sockets_total = 0, mnesia_disk_tx_count = 0,
          mnesia_ram_tx_count = 0;
  std::string rates_mode;
};

struct RabbitConnection {
  std::string name, host;
  int64_t port = 0;
  std::string peer_host;
  int64_t peer_port = 0;
  std::string user, state, type, protocol, auth_mechanism;
  int64_t channel_max = 0, channels = 0, frame_max = 0;
  std::string node;
  int64_t timeout = 0, connected_at = 0;
  std::string action_user, vhost;
};

struct RabbitQueue {
  std::string name, vhost;
  bool durable = false, exclusive = false, auto_delete = false;
  std::optional<Arguments> arguments;
  std::string node, state, type;
  int64_t messages = 0, messages_ready = 0, messages_unack = 0, consumers = 0, memory = 0;
  std::string idle_since;
  double consumer_utilization = 0, consumer_capacity = 0;
  // The definition of the policies that apply (the server sends an empty list for none).
  std::optional<Arguments> effective_policy;
  const json::Value* GetArgument(std::string_view key) const;
};

struct RabbitExchangeBinding {
  std::string source, vhost, destination, destination_type, routing_key, properties_key;
};
struct RabbitQueueBinding : RabbitExchangeBinding {
  std::optional<Arguments> arguments;
};

struct RabbitExchange {
  std::string name, vhost, type;
  bool durable = false, auto_delete = false, internal = false;
  std::optional<Arguments> arguments;
  std::string user;
  const json::Value* GetArgument(std::string_view key) const;
};

struct RabbitChannelDetails {
  std::string connection_name, name;
  int64_t number = 0;
  std::string node, peer_host;
  int64_t peer_port = 0;
  std::string user;
};
struct RabbitConsumerQueue {
  std::string name, vhost;
};
struct RabbitConsumer {
  std::string consumer_tag;
  std::optional<RabbitChannelDetails> channel_details;
  std::optional<RabbitConsumerQueue> queue;
  int64_t prefetch_count = 0;
  bool ack_required = false, exclusive = false, active = false;
  std::string activity_status;
  std::optional<int64_t> consumer_timeout;
};

struct DeclareQueueRequest {
  bool durable = false, auto_delete = false, exclusive = false;
  std::optional<Arguments> arguments;
};
struct DeclareExchangeRequest {
  std::string type;
  bool durable = false, auto_delete = false, internal = false;
  std::optional<Arguments> arguments;
};
struct QueueBindingRequest {
  std::string routing_key;
  std::optional<Arguments> arguments;
};

// The JSON bodies of the requests, members in the order the API documents them.
std::string EncodeRequest(const DeclareQueueRequest& r);
std::string EncodeRequest(const DeclareExchangeRequest& r);
std::string EncodeRequest(const QueueBindingRequest& r);

// One path segment, percent-encoded: letters, digits and "-_.~$&+:=@" stay, every other byte
// becomes "%XX"; a segment that is "." or ".." is written "%2E" / "%2E%2E".
std::string EncodeSegment(std::string_view s);
// The request address: the base's own path, then the segments joined with "/" (empty `vhost`
// segments are the caller's business), normalised like a file path; "invalid management URL: %w"
// when the base does not parse.
Result<std::string> JoinURL(std::string_view base,
                            const std::vector<std::string>& encoded_segments);

// Decoders of the answers, exposed for tests.
Result<FlexInt> ReadFlexInt(const json::Value& v);
Result<ApiOverview> DecodeOverview(std::string_view body);
Result<std::vector<RabbitNode>> DecodeNodes(std::string_view body);
Result<std::vector<RabbitConnection>> DecodeConnections(std::string_view body);
Result<std::vector<RabbitQueue>> DecodeQueues(std::string_view body);
Result<std::vector<RabbitQueueBinding>> DecodeQueueBindings(std::string_view body);
Result<std::vector<RabbitExchangeBinding>> DecodeExchangeBindings(std::string_view body);
Result<std::vector<RabbitConsumer>> DecodeConsumers(std::string_view body);
Result<std::vector<RabbitExchange>> DecodeExchanges(std::string_view body);

// A status other than the expected ones: "unexpected status: N", followed by the server's error
// and reason when its JSON body gives them, each cut at 512 bytes ("unexpected status: 404:
// Object Not Found: Not Found", "unexpected status: 400: bad_request: exchange 'e' in vhost '/'
// in use"); a reason that repeats the error is written once.
Error StatusError(long status, std::string_view body);

class ApiClient {
 public:
  struct Limits {
    std::chrono::milliseconds total{30000};
    std::chrono::milliseconds connect{10000};
  };
  ApiClient() : ApiClient(Limits{}) {}
  explicit ApiClient(Limits limits);

  using Stop = std::stop_token;
  using SV = std::string_view;

  Result<ApiOverview> GetOverview(Stop stop, SV url, SV user, SV password) const;
  Result<std::vector<RabbitNode>> GetAllNodes(Stop stop, SV url, SV user, SV password) const;
  Result<std::vector<RabbitConnection>> GetConnections(Stop stop, SV url, SV user,
                                                       SV password) const;
  Result<RabbitQueue> GetQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password) const;
  Result<std::vector<RabbitQueue>> GetAllQueues(Stop stop, SV url, SV vhost, SV user,
                                                SV password) const;
  Result<std::vector<RabbitQueueBinding>> GetQueueBindings(Stop stop, SV url, SV vhost, SV queue,
                                                           SV user, SV password) const;
  Result<int64_t> PurgeQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password) const;
  Result<std::vector<RabbitConsumer>> GetAllConsumers(Stop stop, SV url, SV vhost, SV user,
                                                      SV password) const;
  Result<std::vector<RabbitExchange>> GetAllExchanges(Stop stop, SV url, SV vhost, SV user,
                                                      SV password) const;
  Result<RabbitExchange> GetExchange(Stop stop, SV url, SV vhost, SV exchange, SV user,
                                     SV password) const;
  Result<std::vector<RabbitExchangeBinding>> GetExchangeSourceBindings(Stop stop, SV url, SV vhost,
                                                                       SV exchange, SV user,
                                                                       SV password) const;
  Result<std::vector<RabbitExchangeBinding>> GetExchangeDestinationBindings(Stop stop, SV url,
                                                                            SV vhost, SV exchange,
                                                                            SV user,
                                                                            SV password) const;
  Status DeleteExchange(Stop stop, SV url, SV vhost, SV exchange, SV user, SV password,
                        bool if_unused) const;
  Status DeclareExchange(Stop stop, SV url, SV vhost, SV exchange, SV user, SV password,
                         const DeclareExchangeRequest& req) const;
  Status BindQueue(Stop stop, SV url, SV vhost, SV exchange, SV queue, SV user, SV password,
                   const QueueBindingRequest& req) const;
  Status DeclareQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password,
                      const DeclareQueueRequest& req) const;
  Status DeleteQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password) const;
  Status CloseConnection(Stop stop, SV url, SV connection, SV user, SV password) const;

  struct Answer {
    long status = 0;
    std::string body;
  };
  // One request: the method, the base address and the segments after it (fixed ones as they
  // stand, names encoded by the caller), an optional query and JSON body, and the statuses that
  // count as success.
  Result<Answer> Do(Stop stop, SV method, SV url, const std::vector<std::string>& segments,
                    SV query, const std::optional<std::string>& body, SV user, SV password,
                    std::initializer_list<long> ok) const;

 private:
  Limits limits_;
  std::shared_ptr<const httpclient::Client> plain_;  // for http addresses
  std::shared_ptr<const httpclient::Client> tls_;    // for https addresses
};

}  // namespace vorn::rabbitmq::client
