// Artemis messages: text messages sent to a queue through its MBean (a bounded series of copies
// in a task of this service, stopped and joined at shutdown, ending with one notification), and
// the messages of a queue browsed without removal, filtered, sorted and paged. The scenario engine
// calls SendMessage, ReplaceMessagePlaceholders and ReadAllMessages directly.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/artemis/service/broker_service.hpp"
#include "internal/core/utils/message_series.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::artemis {

inline constexpr int64_t kDefaultSearchDepth = 5000;

struct MessageQuery {
  std::optional<std::string> search;
  std::optional<int64_t> search_depth, from_size, to_size;
  std::optional<Time> from_date, to_date;
  std::optional<bool> durable;
  std::optional<std::string> order_by;
};

// Every "{{key}}" and "${key}" replaced by the key's value, in one pass (values put in are not
// scanned again), at most core::params::kMaxFilledText of it.
Result<std::string> ReplaceMessagePlaceholders(std::string_view content,
                                               const std::map<std::string, std::string>& values);
// Empty: absent; else a signed decimal integer or the parser's error.
Result<std::optional<int64_t>> ParseSizeQuery(std::string_view value);
// A broker's message row as the API's record.
models::ArtemisMessageDto MessageFromRow(const json::Value& row);

class MessageService {
 public:
  MessageService(std::shared_ptr<BrokerService> brokers, std::stop_token service_ctx)
      : brokers_(std::move(brokers)),
        series_(std::move(service_ctx), core::utils::kMaxRunningSeries) {}
  ~MessageService() { Shutdown(); }

  void SetNotifications(std::shared_ptr<core::utils::NotificationSender> notifications,
                        std::shared_ptr<core::utils::NotificationUserGetter> users) {
    notifications_ = std::move(notifications);
    users_ = std::move(users);
  }

  // Sends once before returning; the further iterations of a series in a task of this service.
  Status SendMessage(const CallContext& ctx, std::string_view broker, std::string_view address,
                     std::string_view queue, const models::ArtemisMessage& message);
  Result<std::vector<models::ArtemisMessageDto>> ReadAllMessages(const CallContext& ctx,
                                                                 std::string_view broker,
                                                                 std::string_view address,
                                                                 std::string_view queue,
                                                                 const MessageQuery& q) const;
  Result<std::optional<models::ArtemisMessageDto>> GetMessage(const CallContext& ctx,
                                                              std::string_view broker,
                                                              std::string_view address,
                                                              std::string_view queue,
                                                              int64_t id) const;

  // Stops the running series and joins their tasks.
  void Shutdown() { series_.Shutdown(); }

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<core::utils::NotificationSender> notifications_;
  std::shared_ptr<core::utils::NotificationUserGetter> users_;
  core::utils::MessageSeries series_;
};

}  // namespace vorn::artemis
