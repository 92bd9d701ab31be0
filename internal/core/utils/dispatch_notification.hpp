// The one notification that ends a repeated message send: "MESSAGES_SENT" when every iteration went
// out, "MESSAGES_FAILED" when one failed. Never fails its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::core::utils {

// What the routine needs of the user service: the current user.
class NotificationUserGetter {
 public:
  virtual ~NotificationUserGetter() = default;
  virtual Result<model::UserEntity> GetUser() = 0;
};

// What it needs of the notification service: one notification to one receiver. No sender name
// means the service's default sender; `args` are matched in order to the sub-type's keys.
class NotificationSender {
 public:
  virtual ~NotificationSender() = default;
  virtual Status SendNotification(const std::optional<std::string>& sender,
                                  const model::UserEntity& receiver, std::string_view sub_type,
                                  const std::vector<std::string>& args) = 0;
};

// The current user as a function gives it ("user not found" when the function is empty).
std::shared_ptr<NotificationUserGetter> UserGetterOf(
    std::function<Result<model::UserEntity>()> get);

inline constexpr std::string_view kMessagesSent = "MESSAGES_SENT";
inline constexpr std::string_view kMessagesFailed = "MESSAGES_FAILED";

// Tells the sender how a send of `iterations` iterations to `path` ended (`send_error` set when one
// iteration failed). Does nothing for a single iteration or without a user getter or sender.
// Failures are logged when a logger is given (Debug for an unknown user, Warn for a failed send).
void NotifyMessageDispatchResult(NotificationUserGetter* users, NotificationSender* notifications,
                                 log::Logger* logger, std::string_view broker_name,
                                 std::string_view path, int64_t iterations,
                                 const std::optional<Error>& send_error);

// GetUser with a failure inside it (an exception) turned into
// "panic while resolving notification user: %v".
Result<model::UserEntity> SafeGetNotificationUser(NotificationUserGetter& users);
// SendNotification without a sender name, an exception inside turned into
// "panic while sending notification: %v".
Status SafeSendNotification(NotificationSender& notifications, const model::UserEntity& user,
                            std::string_view sub_type, const std::vector<std::string>& args);

}  // namespace vorn::core::utils
