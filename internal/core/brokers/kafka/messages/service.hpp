// The messages of a Kafka topic: a bounded read (per-partition windows of offsets narrowed by
// offsets and dates, a search on key and content, newest or oldest first, at most 100 records),
// sending one record or a list, and purging partitions. Every call takes a client from the Kafka
// connection factory and keeps nothing afterwards. Keys and values are taken as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/messages/serdes.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/api/kafka_operations.gen.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka {
class BrokerService;
namespace schemaregistry {
class Service;
}
}  // namespace vorn::kafka

namespace vorn::kafka::messages {

// The largest record (key, value and headers together) that is sent.
inline constexpr size_t kMaxRecordBytes = client::kMaxRecordBytes;
// The most of a key, a value, or a header's name or value that a read shows: a longer one is cut
// there (at the start of a UTF-8 character) and its message marked truncated, its sizes still
// the bytes stored. A page of the most records a read answers stays within its bound.
inline constexpr size_t kMaxShownBytes = kMaxRecordBytes;

// The window of offsets to read in one partition, [start, end); none when nothing is to be read.
struct Window {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const Window&, const Window&) = default;
};

// Offsets resolved from the dates for one partition: the first offset to read and the end
// (exclusive); -1 means no bound from that date.
struct DateRange {
  int64_t first = -1;
  int64_t end = -1;
  bool empty = false;  // no record is at or after the lower date: nothing to read
};

// The window of a partition whose offsets run from `low` to `high` (exclusive), narrowed by the
// request's offsets and the dates, at most `max_window` offsets long: its tail when newest first,
// its head otherwise.
std::optional<Window> WindowOf(int64_t low, int64_t high, const api::GetAllTopicMessagesParams& p,
                               const DateRange* dates, bool newest_first, int64_t max_window);

// One fetched record as the API shows it.
models::TopicMessage ToMessage(const client::RecordView& r);
models::TopicMessage ToMessage(const client::ConsumedRecord& r);
// Case-insensitive match of the search text on the content, else the key; headers are not
// searched. An empty text matches everything.
bool Matches(const client::RecordView& r, const std::string& lowered_search);

// A page of a topic's records as the client holds them, in the answer's order, with what keeps
// their bytes.
struct MessagePage {
  std::vector<client::RecordView> items;
  std::vector<std::shared_ptr<const void>> holds;
};
// The page as the answer of a read (a KafkaTopicMessagesResponse, as GetMessages gives it), each
// record's bytes written from where the client holds them.
Result<std::string> MessagesJSON(const MessagePage& page);

// The size a record takes against the limit: key, value and every header's name and value.
size_t RecordBytes(const client::ProduceRecord& r);

// The outcome of purging one partition.
struct PurgeResult {
  int32_t partition = 0;
  std::string error;  // empty: purged
};

// A live reader of a topic's partitions positioned at their ends, with the client it came from.
struct LiveSource {
  std::unique_ptr<client::KafkaClient> client;
  std::unique_ptr<client::TailReader> reader;
  std::vector<int32_t> partitions;  // in reading order
};

class MessageService {
 public:
  struct Options {
    int64_t window = 5000;       // offsets per partition at most
    size_t limit = 100;          // records answered at most
    int64_t search_chunk = 500;  // offsets read per step while searching
    std::chrono::milliseconds request_timeout{30000};
    std::chrono::milliseconds send_timeout{10000};
  };

  MessageService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger);
  MessageService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger,
                 Options options);

  // Told of every topic whose records a send, an import or a purge changed (once the cluster
  // took the change, also when only part of it was taken), so cached figures of it go.
  using TopicChanged = std::function<void(std::string_view broker, std::string_view topic)>;
  void SetTopicChanged(TopicChanged changed) { changed_ = std::move(changed); }
  // Where sends naming the SchemaRegistry serializer take the latest schema of a subject
  // ("<topic>-key", "<topic>-value"); without it they are refused.
  void SetSchemaRegistry(std::shared_ptr<const schemaregistry::Service> registry) {
    registry_ = std::move(registry);
  }

  // "topic name is required", "kafka cluster not found: %s", "failed to get metadata: %w",
  // "topic %s not found", "topic %s error: %w". A partition that cannot be read is skipped with a
  // warning; failed date resolution drops the dates with a warning.
  Result<models::KafkaTopicMessagesResponse> GetMessages(
      const CallContext& ctx, std::string_view broker, std::string_view topic,
      const api::GetAllTopicMessagesParams* params) const;
  // The same read, its records left where the client holds them (see MessagesJSON).
  Result<MessagePage> ReadMessages(const CallContext& ctx, std::string_view broker,
                                   std::string_view topic,
                                   const api::GetAllTopicMessagesParams* params) const;

  // Sends one record to its partition and waits for the cluster's acknowledgement by all in-sync
  // replicas: "failed to send message: %w" when it is refused, times out or exceeds the limit.
  Status SendMessage(const CallContext& ctx, std::string_view broker, std::string_view topic,
                     const models::KafkaMessage& message) const;
  // Sends every record, each to its own partition, after checking all of them: nothing is sent
  // when one exceeds the limit or names a partition the topic lacks. "failed to import messages:
  // %w" at the first refused record.
  Status ImportMessages(const CallContext& ctx, std::string_view broker, std::string_view topic,
                        const std::vector<models::KafkaMessage>& messages) const;
  // Removes the records of the partitions (every partition when the list is empty) up to each
  // one's high watermark with DeleteRecords; the topic's configuration is not touched. A
  // partition the topic lacks, or one the cluster refuses, is reported in its result.
  Result<std::vector<PurgeResult>> DeleteMessages(const CallContext& ctx, std::string_view broker,
                                                  std::string_view topic,
                                                  const std::vector<int32_t>& partitions) const;

  // A reader of the partitions (every partition of the topic, in the cluster's order, when the
  // list is empty) from their current ends: "topic name is required", "kafka cluster not found:
  // %s", the metadata errors of GetMessages, "topic %s has no partition %d".
  Result<LiveSource> OpenLive(const CallContext& ctx, std::string_view broker,
                              std::string_view topic, const std::vector<int32_t>& partitions) const;
  // Whether the source's topic and partitions are still in the cluster: "topic %s not found",
  // "topic %s error: %w" (UNKNOWN_TOPIC_OR_PARTITION) or "topic %s has no partition %d" once they
  // are gone. A cluster that does not answer, or answers another error for the topic, says
  // nothing about them (no error).
  Status CheckLive(const CallContext& ctx, const LiveSource& source, std::string_view topic,
                   std::chrono::milliseconds limit) const;

 private:
  client::CallLimit Limit(const CallContext& ctx) const;
  Result<client::TopicMetadata> TopicMeta(const CallContext& ctx, client::KafkaClient& c,
                                          std::string_view topic) const;
  // A record the cluster refused as too large, with the topic's limit (max.message.bytes) in the
  // text when it can be read.
  Error Refused(const CallContext& ctx, client::KafkaClient& c, const client::ProduceRecord& r,
                const Error& e) const;
  Result<std::vector<client::ProduceRecord>> Records(
      client::KafkaClient& c, const CallContext& ctx, std::string_view broker,
      std::string_view topic, const std::vector<models::KafkaMessage>& messages) const;

  void Changed(std::string_view broker, std::string_view topic) const {
    if (changed_) changed_(broker, topic);
  }

  std::shared_ptr<const BrokerService> brokers_;
  log::Logger* logger_;
  Options options_;
  TopicChanged changed_;
  std::shared_ptr<const schemaregistry::Service> registry_;
};

}  // namespace vorn::kafka::messages
