#include "internal/core/core_initializer.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/handler/notification_handler.hpp"
#include "internal/core/handler/websocket/notification_ws_handler.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::core {

CoreInitializer::CoreInitializer(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}

CoreInitializer::~CoreInitializer() = default;

Status CoreInitializer::Initialize(std::stop_token ctx, log::Logger* logger) {
  notification_repository_ = std::make_shared<repository::NotificationRepository>(db_);
  notification_service_ =
      std::make_shared<notification::Service>(std::move(ctx), notification_repository_, logger);
  notification_ws_handler_ =
      std::make_shared<handler::websocket::WSNotificationHandler>(notification_service_);
  notification_handler_ = std::make_shared<handler::NotificationHandler>(notification_service_);
  return {};
}

Status CoreInitializer::Initialize(std::stop_token ctx, log::Logger& logger,
                                   const common::ContextInitializers&) {
  return Initialize(std::move(ctx), &logger);
}

void CoreInitializer::RegisterHandlers(common::VornStrictHandler& composite) {
  composite.notification_handler = notification_handler_;
}

}  // namespace vorn::core
