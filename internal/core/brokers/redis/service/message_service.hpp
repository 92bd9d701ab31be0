// Messages of Redis streams: a send adds one entry whose field "*" holds the message record as
// JSON and makes it pending for a new consumer of the named group; reading lists the pending
// entries of a group's consumers; acknowledging removes one from that list. A send of several
// iterations (at most 10000) sends the further ones in a message series the service owns (at
// most 32 running at once, stopped and joined at shutdown).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "internal/core/brokers/redis/service/stream_service.hpp"
#include "internal/core/utils/message_series.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::redis {

inline constexpr std::string_view kProbeConsumerPrefix = "telquor-redis-consumer-";
inline constexpr std::string_view kSendAuditSubType = "SEND_REDIS_MESSAGE";
// The longest a send's probe read waits for the entry to be delivered to its consumer.
inline constexpr std::chrono::milliseconds kProbeBlock{1000};

// Helpers of the stored record, open for tests.
// "ms-seq" → milliseconds when the part before "-" is a positive number.
std::optional<int64_t> ParseStreamIdMillis(std::string_view id);
std::optional<Time> ResolveMessageTimestamp(std::optional<int64_t> record_ms, std::string_view id);
bool MatchSearchPattern(const models::RedisMessageDto& m, std::string_view search);
// One entry (its fields as name, value pairs) as a listed message.
Result<models::RedisMessageDto> ConvertMessage(const std::string& id,
                                               const std::vector<client::Reply>& fields,
                                               const std::string& stream, const std::string& group,
                                               const std::string& consumer);

class MessageService {
 public:
  MessageService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<ConsumerService> consumers,
                 std::shared_ptr<core::utils::NotificationSender> notifications,
                 std::stop_token service_ctx);
  ~MessageService();

  void SetUserService(std::shared_ptr<core::notification::UserService> users);
  void SetParamsService(std::shared_ptr<core::params::Service> params);
  void SetActionsService(std::shared_ptr<core::service::Auditor> audit);

  Status SendMessage(std::stop_token stop, std::string_view broker, const std::string& stream,
                     const std::string& group, const models::RedisMessage& message);
  Result<std::vector<models::RedisMessageDto>> GetMessages(
      std::stop_token stop, std::string_view broker, const std::string& stream,
      const std::string& group, const std::string& search, int64_t search_depth, int64_t required,
      const std::optional<Time>& from, const std::optional<Time>& to, bool read_only);
  // The entry at or after `id`, or none.
  Result<std::optional<models::RedisMessageDto>> GetMessage(
      std::stop_token stop, std::string_view broker, const std::string& stream,
      const std::string& group, const std::string& consumer, const std::string& id);
  Status ReadMessage(std::stop_token stop, std::string_view broker, const std::string& stream,
                     const std::string& group, const std::string& id);

  // Stops the running series and waits for them.
  void Shutdown();

 private:
  // The stored record with the parameters' values in its placeholders
  // (core::brokers::FillAll); fails when a filled text would pass its bound.
  Result<std::string> Prepare(std::stop_token stop, const models::RedisMessage& message,
                              const std::vector<std::pair<std::string, std::string>>& params);
  static void Probe(std::stop_token stop, client::Client& c, const std::string& stream,
                    const std::string& group);

  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<ConsumerService> consumers_;
  std::shared_ptr<core::utils::NotificationSender> notifications_;
  std::shared_ptr<core::notification::UserService> users_;
  std::shared_ptr<core::params::Service> params_;
  std::shared_ptr<core::service::Auditor> audit_;

  std::mutex mu_;  // guards the services set after construction
  core::utils::MessageSeries series_;
};

}  // namespace vorn::redis
