// RabbitMQ messages: publishing over AMQP 0-9-1 with the three publish types, browsing classic and
// quorum queues without removing their messages (consumed unacknowledged and given back), reading
// stream queues through the stream protocol, and the filter, order and pages of a read. The
// repeated sends of a series run in the service's series tasks, which end at shutdown.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/core/brokers/rabbitmq/client/amqp.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/amqp10.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/client.hpp"
#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/queue_service.hpp"
#include "internal/core/utils/message_series.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/rabbitmq.gen.hpp"

namespace vorn::rabbitmq {

// The prefetch count is a 16-bit field.
inline constexpr int64_t kMaxPrefetch = 65535;
// The most body bytes one queue read keeps; a read without a limit stops there.
inline constexpr size_t kMaxReadBytes = 64u << 20;
// Without a limit, a stream read keeps this many passing messages.
inline constexpr int64_t kDefaultStreamLimit = 100;

struct ReadFilter {
  std::optional<std::string> search;
  std::optional<Time> from_date, to_date;
  std::optional<int64_t> from_size, to_size;
};

// What one read gives: the messages kept, where it stopped while the queue held more (the body
// bytes of kMaxReadBytes, or the count), and what the reader should know about it.
struct ReadOutcome {
  std::vector<models::RabbitMessageDto> messages;
  std::optional<models::RabbitReadCutDto> cut;
  std::vector<std::string> warnings;
};

// The stream credentials used when a broker record has none (settings; empty when not set).
struct StreamDefaults {
  std::string username;
  std::string password;
};

class MessageService {
 public:
  MessageService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<QueueService> queues,
                 std::stop_token service_ctx);

  void SetStreamDefaults(StreamDefaults d);

  // Publishes one message; a publish the server refuses (a missing exchange) fails with the
  // server's text.
  Status Send(const CallContext& ctx, std::string_view broker, std::string_view publish_type,
              std::string_view routing_key, std::string_view exchange_name,
              const models::RabbitMessage& message) const;

  Result<models::RabbitMessagesResponseDto> GetMessages(
      const CallContext& ctx, std::string_view broker, std::string_view queue,
      std::optional<int64_t> max_count, const ReadFilter& filter, std::optional<int64_t> page,
      std::optional<int64_t> per_page, const std::optional<std::string>& order_by) const;
  Result<models::RabbitMessagesResponseDto> GetAllMessages(
      const CallContext& ctx, std::string_view broker, std::string_view queue,
      const ReadFilter& filter, const std::optional<std::string>& order_by) const;
  Result<models::RabbitMessageDto> Get(const CallContext& ctx, std::string_view broker,
                                       std::string_view queue, int64_t id) const;

  // A stream queue's passing messages in arrival order, from its first retained message, or with
  // `newest` from where the newest `max_count` begin (the read then says it left older ones).
  // Each message's id is its offset + 1. A broken connection fails the read; a read that stops at
  // its count while more follow says so.
  Result<ReadOutcome> ConsumeStreamMessages(const CallContext& ctx, std::string_view broker,
                                            std::string_view queue,
                                            std::optional<int64_t> max_count,
                                            const ReadFilter& filter, bool newest = false) const;

  // The repeated sends of the send route: bounded, stopped and joined at shutdown.
  core::utils::MessageSeries& Series() { return series_; }
  const std::shared_ptr<BrokerService>& Brokers() const { return brokers_; }

 private:
  Result<ReadOutcome> Read(const CallContext& ctx, std::string_view broker, std::string_view queue,
                           std::optional<int64_t> max_count, const ReadFilter& filter,
                           bool newest) const;
  // Consumes up to `max_count` messages unacknowledged and gives them all back. Only the idle
  // time ends a read early; a channel or connection that breaks fails it with the cause. With
  // `only` set just that position is kept.
  Result<ReadOutcome> ConsumeMessages(const CallContext& ctx,
                                      const models::RabbitQueueReviewDto& review,
                                      std::string_view broker, std::string_view queue,
                                      std::optional<int64_t> max_count, const ReadFilter& filter,
                                      std::optional<int64_t> only = std::nullopt) const;

  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<QueueService> queues_;
  mutable std::mutex defaults_mu_;
  StreamDefaults defaults_;
  core::utils::MessageSeries series_;
};

// The AMQP basic properties of a message (the eleven property keys, the headers, the delivery
// mode, the clock's time).
client::PublishProperties BuildProperties(const models::RabbitMessage& m, int64_t now_seconds);
// The leading decimal integer of a text (optional sign after white space); nothing when the text
// does not begin with one.
std::optional<int64_t> ParseLeadingInt(std::string_view s);
// The body a message publishes: the payload text, decoded first when its encoding is "BASE64"
// ("invalid base64 payload: ..." when it is not base64).
Result<std::string> PayloadBytes(const models::RabbitMessage& m);

models::RabbitMessageDto DeliveryToDto(const client::Delivery& d, int64_t id);
// A stream message as a browsed record; a message that is not AMQP 1.0 fails.
Result<models::RabbitMessageDto> StreamMessageToDto(std::string_view bytes, int64_t id);
bool MatchesFilter(const models::RabbitMessageDto& m, const ReadFilter& f);
bool MatchSearch(const models::RabbitMessageDto& m, std::string_view search);
// Sorts by creation time (newest first unless "OLDEST_FIRST"; equal times keep their order) and
// cuts the page; page and perPage both -1 give every message on one page.
models::RabbitMessagesResponseDto PaginateMessages(std::vector<models::RabbitMessageDto> list,
                                                   std::optional<int64_t> page,
                                                   std::optional<int64_t> per_page,
                                                   const std::optional<std::string>& order_by);

// The warning of a browse of a queue that counts deliveries against a limit; nothing for a
// queue without one.
std::optional<std::string> DeliveryLimitWarning(const models::RabbitQueueReviewDto& review);

// The stream connection of a broker record: host from its URL, port 5551 with TLS for
// "amqps://" else 5552, the virtual host, and the credentials (the record's, else the defaults).
Result<stream::ClientParams> StreamConnectionParams(const RabbitBroker& b, const StreamDefaults& d);

}  // namespace vorn::rabbitmq
