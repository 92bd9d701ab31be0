// The core area's context initializer: builds the notification repository, the notification
// service and both of its handlers once at start-up, before the Redis and etcd initializers (which
// take the notification service from it).
#pragma once

#include <memory>
#include <stop_token>

#include "internal/common/context_initializer.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::sql {
class Database;
}
namespace vorn::core::repository {
class NotificationRepository;
}
namespace vorn::core::notification {
class Service;
}
namespace vorn::core::handler {
class NotificationHandler;
namespace websocket {
class WSNotificationHandler;
}
}  // namespace vorn::core::handler

namespace vorn::core {

class CoreInitializer final : public common::VornContextInitializer {
 public:
  explicit CoreInitializer(std::shared_ptr<sql::Database> db);
  ~CoreInitializer() override;

  // Builds the repository, the service (with `ctx`, the service context, and `logger`; its user
  // service is set by start-up later) and the two handlers. Never fails.
  Status Initialize(std::stop_token ctx, log::Logger* logger);
  Status Initialize(std::stop_token ctx, log::Logger& logger,
                    const common::ContextInitializers& all) override;
  // Puts the notification operations into the composite's notification slot.
  void RegisterHandlers(common::VornStrictHandler& composite) override;

  std::shared_ptr<sql::Database> Db() const { return db_; }
  std::shared_ptr<repository::NotificationRepository> NotificationRepository() const {
    return notification_repository_;
  }
  std::shared_ptr<notification::Service> NotificationService() const {
    return notification_service_;
  }
  std::shared_ptr<handler::websocket::WSNotificationHandler> NotificationWsHandler() const {
    return notification_ws_handler_;
  }
  // What RegisterHandlers puts into the composite handler's notification member.
  std::shared_ptr<handler::NotificationHandler> NotificationHandler() const {
    return notification_handler_;
  }

 private:
  std::shared_ptr<sql::Database> db_;
  std::shared_ptr<repository::NotificationRepository> notification_repository_;
  std::shared_ptr<notification::Service> notification_service_;
  std::shared_ptr<handler::websocket::WSNotificationHandler> notification_ws_handler_;
  std::shared_ptr<handler::NotificationHandler> notification_handler_;
};

}  // namespace vorn::core
