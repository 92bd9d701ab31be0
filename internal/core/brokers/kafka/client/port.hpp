// The Kafka client port: what the Kafka services ask of a cluster, in plain records in and out.
// `KafkaClient` is bound to one stored broker; the librdkafka implementation (rdkafka_client.hpp)
// sends each call over handles leased from the handle cache (handle_cache.hpp), and tests put an
// in-memory fake in its place.
//
// Getting a client: `BrokerService::CreateKafkaClientByName(name)` (service/broker_service.hpp)
// looks the broker up in the Kafka store and gives a `KafkaClient` for it, or "kafka cluster not
// found: %s". Every call takes a `CallLimit`: the request's stop token (api::CallContext::stop or
// http::Context::StopToken()) and a time limit; it returns kErrCanceled once the token fires and a
// time-out error when the limit passes, whatever the cluster does.
//
// Calling librdkafka directly (for an operation the port lacks, such as the consumer-group admin
// calls), over the same cached handles:
//
//   VORN_ASSIGN_OR_RETURN(auto settings, client::BuildConnectionSettings(*broker));
//   VORN_ASSIGN_OR_RETURN(client::AdminLease lease,
//                         cache.LeaseAdmin(limit, broker->name, settings));
//   rd_kafka_t* rk = lease.get();                   // shared; never destroy it
//   client::AdminCall call(rk);                     // a result queue of its own
//   rd_kafka_AdminOptions_t* opts = call.Options(RD_KAFKA_ADMIN_OP_LISTCONSUMERGROUPS, limit);
//   rd_kafka_ListConsumerGroups(rk, opts, call.queue());
//   VORN_ASSIGN_OR_RETURN(client::AdminEvent ev, call.Wait(limit));  // polls in 100 ms slices
//   const auto* res = rd_kafka_event_ListConsumerGroups_result(ev.get());
//
// A blocking librdkafka call (one that takes a timeout and cannot be interrupted) goes through
// `client::RunBlocking(limit, [lease](int timeout_ms) { ... })`: it runs on a thread of its own
// and the caller waits in short slices, so a stopped request returns at once and a dead broker
// holds no worker. A consumer lease (`cache.LeaseConsumer`) is exclusive: assign, read and
// unassign before giving it back (the lease's destructor returns it to the cache).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::client {

// The request's cancellation and time limit.
struct CallLimit {
  std::stop_token stop;
  std::chrono::milliseconds timeout{30000};
};

// A call given up because its stop token fired.
inline const Error kErrCanceled = Error::WrapWith(::vorn::kErrCanceled, "kafka request canceled");

// No answer from the cluster at all: every server refused the connection, failed its TLS or
// login, or stayed silent until the limit. Metadata's failures of that kind wrap it.
inline const Error kErrUnreachable = Error::Sentinel("kafka cluster unreachable");

// A record the cluster refused as larger than its topic takes (MESSAGE_TOO_LARGE).
inline const Error kErrRecordTooLarge = Error::Sentinel("record too large for the topic");

// The largest record (key, value and headers together) the backend sends; producers are set up
// to take a record of that size.
inline constexpr size_t kMaxRecordBytes = 1024 * 1024;

// The largest answer the client takes from the cluster (limits::kMaxAnswerBytes); a fetch asks
// for that less the room librdkafka keeps for an answer's framing.
inline constexpr size_t kMaxAnswerBytes = limits::kMaxAnswerBytes;
inline constexpr size_t kFetchFraming = 512;
// The most brokers a cluster may list: the client keeps a thread for each one it learns of, so a
// cluster that lists more is refused.
inline constexpr size_t kMaxClusterBrokers = 1000;
// The most topics a cluster's metadata may list: the topic list and the cluster's views are made
// from it whole, so a cluster that lists more is refused with the count.
inline constexpr size_t kMaxClusterTopics = 100000;

// An error code of the cluster or of the client, with its name and description; its text reads
// "[%d] %s: %s".
struct KafkaError {
  int code = 0;
  std::string name;
  std::string description;
  std::string Text() const;
  bool ok() const { return code == 0; }
};

// Metadata -------------------------------------------------------------------------------------

struct BrokerNode {
  int32_t id = 0;
  std::string host;
  int32_t port = 0;
};

struct PartitionMetadata {
  int32_t id = 0;
  int32_t leader = -1;  // negative: no leader
  std::vector<int32_t> replicas;
  std::vector<int32_t> in_sync_replicas;
  KafkaError error;
};

struct TopicMetadata {
  std::string name;
  bool internal = false;
  KafkaError error;
  std::vector<PartitionMetadata> partitions;
};

struct ClusterMetadata {
  std::vector<BrokerNode> brokers;
  int32_t controller_id = -1;  // negative: none named
  std::vector<TopicMetadata> topics;
};

// Offsets --------------------------------------------------------------------------------------

struct TopicPartition {
  std::string topic;
  int32_t partition = 0;
  friend bool operator<(const TopicPartition& a, const TopicPartition& b) {
    return a.topic != b.topic ? a.topic < b.topic : a.partition < b.partition;
  }
  friend bool operator==(const TopicPartition&, const TopicPartition&) = default;
};

// The earliest offset (log start) and the latest (high watermark) of a partition.
struct Watermarks {
  TopicPartition tp;
  int64_t low = 0;
  int64_t high = 0;
  KafkaError error;
};

// The first offset whose record time is at or after `timestamp_ms` (-1 when there is none).
struct TimeQuery {
  TopicPartition tp;
  int64_t timestamp_ms = 0;
};
struct TimeOffset {
  TopicPartition tp;
  int64_t offset = -1;
  KafkaError error;
};

// Configs --------------------------------------------------------------------------------------

enum class ResourceType { Topic = 2, Broker = 4 };

struct ConfigResource {
  ResourceType type = ResourceType::Topic;
  std::string name;  // the topic, or the node id in decimal
};

// The protocol's config source numbers: 1 topic override, 2 dynamic broker, 3 dynamic default
// broker, 4 static broker, 5 default; others unknown.
struct ConfigEntry {
  std::string name;
  std::optional<std::string> value;  // none when the cluster sends none (sensitive entries)
  bool read_only = false;
  bool sensitive = false;
  bool is_default = false;
  int source = 0;
};

struct ConfigResourceResult {
  ConfigResource resource;
  KafkaError error;
  std::vector<ConfigEntry> entries;
};

enum class ConfigOp { Set = 0, Delete = 1 };
struct ConfigChange {
  std::string name;
  std::string value;
  ConfigOp op = ConfigOp::Set;
};

// Topics ---------------------------------------------------------------------------------------

struct NewTopic {
  std::string name;
  int32_t partitions = 1;
  int32_t replication_factor = 1;
  std::vector<std::pair<std::string, std::string>> configs;
};

// The outcome for one named item (topic, group) of an admin request.
struct ItemResult {
  std::string name;
  KafkaError error;
};

// Records --------------------------------------------------------------------------------------

struct RecordHeader {
  std::string key;
  std::optional<std::string> value;
};

struct ProduceRecord {
  std::string topic;
  std::optional<int32_t> partition;  // none: the partitioner chooses (by key)
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::vector<RecordHeader> headers;
  std::optional<int64_t> timestamp_ms;
};

struct ProduceResult {
  int32_t partition = 0;
  int64_t offset = -1;
  int64_t timestamp_ms = -1;
};

struct ConsumedRecord {
  std::string topic;
  int32_t partition = 0;
  int64_t offset = 0;
  int64_t timestamp_ms = -1;
  int timestamp_type = 0;  // 0 none, 1 create time, 2 log append time
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::vector<RecordHeader> headers;
};

// A record as the client holds it: key, value and headers point into the client's own buffers
// and stay valid while the ReadPage that gave it lives.
struct RecordView {
  int32_t partition = 0;
  int64_t offset = 0;
  int64_t timestamp_ms = -1;
  int timestamp_type = 0;  // as in ConsumedRecord
  std::optional<std::string_view> key;
  std::optional<std::string_view> value;
  std::vector<std::pair<std::string_view, std::optional<std::string_view>>> headers;
};

// A view of a record held elsewhere, valid while `r` lives.
inline RecordView ViewOf(const ConsumedRecord& r) {
  RecordView v{r.partition, r.offset, r.timestamp_ms, r.timestamp_type, r.key, r.value, {}};
  for (const auto& h : r.headers) v.headers.emplace_back(h.key, h.value);
  return v;
}

// What a read gave: its records in place, and what keeps their bytes.
struct ReadPage {
  std::vector<RecordView> records;
  std::shared_ptr<const void> hold;
};

// A window of one partition: offsets from `start` up to, not including, `end`, at most `max`
// records.
struct ReadWindow {
  TopicPartition tp;
  int64_t start = 0;
  int64_t end = 0;
  size_t max = 100;
};

// Where a tail starts in each partition (an offset; -1 the end, -2 the beginning).
struct TailStart {
  TopicPartition tp;
  int64_t offset = -1;
};

// A live reader of partitions; one owner at a time. Poll waits up to `wait` for records (in short
// slices observing the stop token) and gives what arrived, possibly nothing; with no wait it takes
// what the client holds already and returns at once.
class TailReader {
 public:
  virtual ~TailReader() = default;
  virtual Result<std::vector<ConsumedRecord>> Poll(const CallLimit& limit,
                                                   std::chrono::milliseconds wait, size_t max) = 0;
};

// The client ------------------------------------------------------------------------------------

class KafkaClient {
 public:
  virtual ~KafkaClient() = default;

  // Brokers, controller and the named topics (all topics when `topics` is empty); unknown topics
  // come back with their error. Never creates a topic.
  virtual Result<ClusterMetadata> Metadata(const CallLimit& limit,
                                           const std::vector<std::string>& topics) = 0;
  virtual Result<std::vector<Watermarks>> ListWatermarks(
      const CallLimit& limit, const std::vector<TopicPartition>& partitions) = 0;
  virtual Result<std::vector<TimeOffset>> OffsetsForTimes(
      const CallLimit& limit, const std::vector<TimeQuery>& queries) = 0;

  // All entries of each resource, in the cluster's order.
  virtual Result<std::vector<ConfigResourceResult>> DescribeConfigs(
      const CallLimit& limit, const std::vector<ConfigResource>& resources) = 0;
  // Changes the named entries of one resource and keeps every other override as it is.
  virtual Result<KafkaError> IncrementalAlterConfigs(const CallLimit& limit,
                                                     const ConfigResource& resource,
                                                     const std::vector<ConfigChange>& changes) = 0;

  virtual Result<std::vector<ItemResult>> CreateTopics(const CallLimit& limit,
                                                       const std::vector<NewTopic>& topics) = 0;
  virtual Result<std::vector<ItemResult>> DeleteTopics(const CallLimit& limit,
                                                       const std::vector<std::string>& topics) = 0;
  virtual Result<std::vector<ItemResult>> CreatePartitions(const CallLimit& limit,
                                                           const std::string& topic,
                                                           int32_t total) = 0;
  // Moves each partition's log start to the offset (-1: the high watermark).
  virtual Result<std::vector<ItemResult>> DeleteRecords(
      const CallLimit& limit, const std::vector<std::pair<TopicPartition, int64_t>>& upto) = 0;

  // Sends one record and waits for its acknowledgement.
  virtual Result<ProduceResult> Produce(const CallLimit& limit, const ProduceRecord& record) = 0;
  // Reads the windows (each from its partition's leader); records of each window in offset order,
  // their bytes where the client received them.
  virtual Result<ReadPage> Read(const CallLimit& limit, const std::vector<ReadWindow>& windows) = 0;
  // The same read, only when the client keeps a consumer standing at the windows' starts (the
  // last read of those partitions ended there), which serves it from what it fetched ahead; none
  // when it keeps no such consumer. The partitions' offsets need no asking for it: a window's
  // read ends at its partition's end.
  virtual Result<std::optional<ReadPage>> ReadOn(const CallLimit& /*limit*/,
                                                 const std::vector<ReadWindow>& /*windows*/) {
    return std::optional<ReadPage>();
  }
  // A live reader from the given positions (the ends looked up within the limit).
  virtual Result<std::unique_ptr<TailReader>> OpenTail(const CallLimit& limit,
                                                       const std::vector<TailStart>& starts) = 0;
};

}  // namespace vorn::kafka::client
