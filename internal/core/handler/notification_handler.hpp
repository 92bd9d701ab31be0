// The six notification operations of the HTTP API: the paged list, the ten newest unread, marking
// all or one read, marking one unread, and deleting one. The handler is the composite's
// notification slot: it takes the generated request objects and answers the generated responses.
#pragma once

#include <memory>

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::core::handler {

class NotificationHandler final : public common::NotificationStrictHandler {
 public:
  explicit NotificationHandler(std::shared_ptr<notification::Service> service)
      : service_(std::move(service)) {}

  // The page `page` (1 when absent or below 1) of `per_page` entries (10 when absent or below 1)
  // of the filtered, sorted list, and the number of pages; both members are always written.
  api::Reply<api::GetNotificationsResponseObject> GetNotifications(
      const api::CallContext& ctx, api::GetNotificationsRequestObject request) override;
  // At most the ten newest unread notifications.
  api::Reply<api::GetUnreadNotificationsResponseObject> GetUnreadNotifications(
      const api::CallContext& ctx, api::GetUnreadNotificationsRequestObject request) override;
  api::Reply<api::MarkAllUnreadNotificationAsReadResponseObject> MarkAllUnreadNotificationAsRead(
      const api::CallContext& ctx,
      api::MarkAllUnreadNotificationAsReadRequestObject request) override;
  api::Reply<api::MarkNotificationAsReadByIdResponseObject> MarkNotificationAsReadById(
      const api::CallContext& ctx, api::MarkNotificationAsReadByIdRequestObject request) override;
  api::Reply<api::MarkNotificationAsUnreadByIdResponseObject> MarkNotificationAsUnreadById(
      const api::CallContext& ctx, api::MarkNotificationAsUnreadByIdRequestObject request) override;
  api::Reply<api::DeleteNotificationByIdResponseObject> DeleteNotificationById(
      const api::CallContext& ctx, api::DeleteNotificationByIdRequestObject request) override;

 private:
  // One page of the list and the number of pages.
  Result<api::GetNotifications200JSONResponse> Page(notification::GetNotificationsParams p);

  std::shared_ptr<notification::Service> service_;
};

}  // namespace vorn::core::handler
