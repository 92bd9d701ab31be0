/*
 * Reports the end of a repeated send without letting a failure reach the sender.
 * NotifyMessageDispatchResult first resolves the user, then picks the sub-type and arguments from
 * the send's error, and last sends. Both outside calls pass through wrappers that turn exceptions
 * into error values, so a returned error and a throw are handled in the same way.
 */
#include "internal/core/utils/dispatch_notification.hpp"

#include <fmt/format.h>

#include <exception>

#include "internal/platform/log/logger.hpp"

namespace vorn::core::utils {

namespace {

class FunctionUserGetter final : public NotificationUserGetter {
 public:
  explicit FunctionUserGetter(std::function<Result<model::UserEntity>()> get)
      : get_(std::move(get)) {}
  Result<model::UserEntity> GetUser() override {
    // Calling an empty std::function would throw std::bad_function_call, and the wrapper would
    // then report a panic instead of this plain error.
    if (!get_) return Fail("user not found");
    return get_();
  }

 private:
  std::function<Result<model::UserEntity>()> get_;
};

}  // namespace

std::shared_ptr<NotificationUserGetter> UserGetterOf(
    std::function<Result<model::UserEntity>()> get) {
  return std::make_shared<FunctionUserGetter>(std::move(get));
}

Result<model::UserEntity> SafeGetNotificationUser(NotificationUserGetter& users) {
  try {
    return users.GetUser();
  } catch (const std::exception& e) {
    return Failf("panic while resolving notification user: {}", e.what());
  } catch (...) {
    return Fail("panic while resolving notification user: unknown failure");
  }
}

Status SafeSendNotification(NotificationSender& notifications, const model::UserEntity& user,
                            std::string_view sub_type, const std::vector<std::string>& args) {
  try {
    return notifications.SendNotification(std::nullopt, user, sub_type, args);
  } catch (const std::exception& e) {
    return Failf("panic while sending notification: {}", e.what());
  } catch (...) {
    return Fail("panic while sending notification: unknown failure");
  }
}

void NotifyMessageDispatchResult(NotificationUserGetter* users, NotificationSender* notifications,
                                 log::Logger* logger, std::string_view broker_name,
                                 std::string_view path, int64_t iterations,
                                 const std::optional<Error>& send_error) {
  // An iteration count of 1, 0 or below ends here, before the user is looked up.
  if (users == nullptr || notifications == nullptr || iterations <= 1) return;
  auto user = SafeGetNotificationUser(*users);
  if (!user) {
    if (logger != nullptr) {
      logger->Debug("message notification skipped: cannot resolve user", {log::Err(user.error())});
    }
    return;
  }
  std::string_view sub_type = send_error ? kMessagesFailed : kMessagesSent;
  // The order is fixed as broker, outcome, path: five good iterations to orders on kafka-1 give
  // kafka-1, 5, orders, and a failure puts its error text in place of the 5.
  std::vector<std::string> args = {std::string(broker_name),
                                   send_error ? send_error->Text() : std::to_string(iterations),
                                   std::string(path)};
  if (auto st = SafeSendNotification(*notifications, *user, sub_type, args); !st) {
    if (logger != nullptr) {
      logger->Warn("failed to send message notification",
                   {log::Err(st.error()), log::F("broker", broker_name), log::F("path", path)});
    }
  }
}

}  // namespace vorn::core::utils
