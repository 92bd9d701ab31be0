// The notification operations of the strict layer: the composite handler's notification slot,
// answered by NotificationHandler.
#pragma once

#include <memory>

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/core/handler/notification_handler.hpp"

namespace vorn::core::handler {

class NotificationOperations final : public common::NotificationStrictHandler {
 public:
  explicit NotificationOperations(std::shared_ptr<NotificationHandler> handler)
      : handler_(std::move(handler)) {}

  api::Reply<api::DeleteNotificationByIdResponseObject> DeleteNotificationById(
      const api::CallContext& ctx, api::DeleteNotificationByIdRequestObject request) override;
  api::Reply<api::GetNotificationsResponseObject> GetNotifications(
      const api::CallContext& ctx, api::GetNotificationsRequestObject request) override;
  api::Reply<api::GetUnreadNotificationsResponseObject> GetUnreadNotifications(
      const api::CallContext& ctx, api::GetUnreadNotificationsRequestObject request) override;
  api::Reply<api::MarkAllUnreadNotificationAsReadResponseObject> MarkAllUnreadNotificationAsRead(
      const api::CallContext& ctx,
      api::MarkAllUnreadNotificationAsReadRequestObject request) override;
  api::Reply<api::MarkNotificationAsReadByIdResponseObject> MarkNotificationAsReadById(
      const api::CallContext& ctx, api::MarkNotificationAsReadByIdRequestObject request) override;
  api::Reply<api::MarkNotificationAsUnreadByIdResponseObject> MarkNotificationAsUnreadById(
      const api::CallContext& ctx, api::MarkNotificationAsUnreadByIdRequestObject request) override;

 private:
  std::shared_ptr<NotificationHandler> handler_;
};

}  // namespace vorn::core::handler
