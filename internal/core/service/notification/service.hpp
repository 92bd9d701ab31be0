// The notification service: per-user notifications stored in the main database, the send
// operations other areas call, and the live channels through which the STOMP subscriptions of the
// notification, scenario-status and broker-status destinations receive their users' events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/api/workspace_operations.gen.hpp"
#include "pkg/models/enums.gen.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::repository {
class NotificationRepository;
}

namespace vorn::core::notification {

inline constexpr std::string_view kDefaultSender = "VoRN";

// The receiving end of a live subscription: called with each event, on the sending task.
template <class P>
using Push = std::function<void(const P&)>;

// The filters of the list: the query record of the GetNotifications operation; absent members do
// not filter. page and per_page are not used by the service (the caller cuts the page).
using GetNotificationsParams = api::GetNotificationsParams;

// What the service needs of the user service.
class UserService {
 public:
  virtual ~UserService() = default;
  // The current user.
  virtual Result<model::UserEntity> GetUser() = 0;
  // The users whose login contains `search` (every user for ""), ordered by login.
  virtual Result<std::vector<model::UserEntity>> GetAllUsers(std::string_view search) = 0;
};

// The ordered argument keys of a sub-type (none for an unknown one) and its type (none when the
// table has no entry).
const std::vector<std::string>* ArgsBySubtype(std::string_view sub_type);
std::optional<std::string> TypeBySubtype(std::string_view sub_type);

extern const Error kErrForbidden;             // "Forbidden"
extern const Error kErrAlreadyRead;           // "Notification already read"
extern const Error kErrAlreadyUnread;         // "Notification already unread"
extern const Error kErrArgsMismatch;          // "Message args keys size not equal values size"
extern const Error kErrNotificationNotFound;  // "notification not found"

class Service : public utils::NotificationSender {
 public:
  // `ctx` is the service context.
  Service(std::stop_token ctx, std::shared_ptr<repository::NotificationRepository> repository,
          log::Logger* logger);
  ~Service() override;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Start-up sets it once every context initializer has run, before requests are served.
  void SetUserService(std::shared_ptr<UserService> users);

  // The current user's notifications that pass the filters, sorted by sent date (newest first
  // unless oldest_first), every member set.
  Result<std::vector<models::NotificationDto>> GetNotifications(const GetNotificationsParams& params);
  Status ReadAll();
  Status MarkAsReadById(int64_t id);
  Status MarkAsUnreadById(int64_t id);
  Status DeleteNotificationById(int64_t id);

  // One notification to `receiver`: stored (already read when the receiver has a live
  // notifications subscription) and pushed to each of the receiver's channels. No sender means
  // "VoRN"; `values` are matched in order to the sub-type's argument keys.
  Status SendNotification(const std::optional<std::string>& sender,
                          const model::UserEntity& receiver, std::string_view sub_type,
                          const std::vector<std::string>& values) override;
  // SendNotification for every user in login order; stops at the first failure.
  Status SendGlobalNotification(const std::optional<std::string>& sender, std::string_view sub_type,
                                const std::vector<std::string>& values);
  // The broker's new status: a global notification (its failure dropped) and a push to every
  // broker-status subscriber. An empty error message is left out of the push.
  void SendBrokerStatusNotification(const std::string& broker_name,
                                    const models::BrokerType& broker_type,
                                    const std::optional<models::BrokerStatus>& previous_status,
                                    const models::BrokerStatus& status, bool auto_disabled,
                                    const std::string& error_message);
  // A global notification for DONE, ERROR, RUNNING and CANCELED (none for any other status), and
  // a push to every scenario-status subscriber for every status.
  void SendScenarioStatusNotification(int64_t scenario_id, const std::string& scenario_name,
                                      const models::ScenarioStatus& status,
                                      const models::ScenarioStatus& previous_status,
                                      const std::string& error_message);

  // A new live subscriber of `user_id`: `push` gets each event for that user from the sending
  // task, until `ctx` ends. It must not wait (queue the event with its client and return): a push
  // never holds up its caller.
  void SubscribeOnNotifications(std::stop_token ctx, int64_t user_id,
                                Push<models::NotificationPushPayload> push);
  void SubscribeOnScenarios(std::stop_token ctx, int64_t user_id,
                            Push<models::ScenarioStatusPayload> push);
  void SubscribeOnBrokers(std::stop_token ctx, int64_t user_id,
                          Push<models::BrokerStatusPayload> push);

  // Live subscribers of a user in each map (tests).
  size_t NotificationChannels(int64_t user_id) const;
  size_t BrokerChannels(int64_t user_id) const;
  size_t ScenarioChannels(int64_t user_id) const;

  template <class P>
  struct SubscriberMap;

 private:
  Result<model::NotificationEntity> CreateNotification(const std::optional<std::string>& sender,
                                                       const model::UserEntity& receiver,
                                                       std::string_view sub_type,
                                                       const std::vector<std::string>& values);
  Result<model::NotificationEntity> FindAccessible(int64_t id);
  Result<std::shared_ptr<UserService>> Users() const;

  std::stop_token ctx_;
  std::shared_ptr<repository::NotificationRepository> repository_;
  log::Logger* logger_;
  mutable std::shared_mutex users_mu_;
  std::shared_ptr<UserService> users_;
  std::unique_ptr<SubscriberMap<models::NotificationPushPayload>> notifications_subs_;
  std::unique_ptr<SubscriberMap<models::ScenarioStatusPayload>> scenarios_subs_;
  std::unique_ptr<SubscriberMap<models::BrokerStatusPayload>> brokers_subs_;
};

}  // namespace vorn::core::notification
