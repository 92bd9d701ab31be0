#include "internal/core/handler/notification_operations.hpp"

#include <utility>

namespace vorn::core::handler {

api::Reply<api::DeleteNotificationByIdResponseObject>
NotificationOperations::DeleteNotificationById(const api::CallContext&,
                                               api::DeleteNotificationByIdRequestObject request) {
  VORN_TRY(handler_->DeleteNotificationById(request.id));
  return api::DeleteNotificationById200Response();
}

api::Reply<api::GetNotificationsResponseObject> NotificationOperations::GetNotifications(
    const api::CallContext&, api::GetNotificationsRequestObject request) {
  api::GetNotificationsParams& q = request.params;
  notification::GetNotificationsParams p;
  p.search = std::move(q.search);
  p.oldest_first = q.oldest_first;
  p.page = q.page;
  p.per_page = q.per_page;
  p.unread_only = q.unread_only;
  p.types = std::move(q.types);
  p.from_date = std::move(q.from_date);
  p.to_date = std::move(q.to_date);
  VORN_ASSIGN_OR_RETURN(GetNotificationsResponse r, handler_->GetNotifications(p));
  api::GetNotifications200JSONResponse out;
  out.notifications = std::move(r.notifications);
  out.page_count = r.page_count;
  return out;
}

api::Reply<api::GetUnreadNotificationsResponseObject>
NotificationOperations::GetUnreadNotifications(const api::CallContext&,
                                               api::GetUnreadNotificationsRequestObject) {
  VORN_ASSIGN_OR_RETURN(std::vector<models::NotificationDto> list,
                        handler_->GetUnreadNotifications());
  return api::GetUnreadNotifications200JSONResponse(std::move(list));
}

api::Reply<api::MarkAllUnreadNotificationAsReadResponseObject>
NotificationOperations::MarkAllUnreadNotificationAsRead(
    const api::CallContext&, api::MarkAllUnreadNotificationAsReadRequestObject) {
  VORN_TRY(handler_->MarkAllUnreadNotificationAsRead());
  return api::MarkAllUnreadNotificationAsRead200Response();
}

api::Reply<api::MarkNotificationAsReadByIdResponseObject>
NotificationOperations::MarkNotificationAsReadById(
    const api::CallContext&, api::MarkNotificationAsReadByIdRequestObject request) {
  VORN_TRY(handler_->MarkNotificationAsReadById(request.id));
  return api::MarkNotificationAsReadById200Response();
}

api::Reply<api::MarkNotificationAsUnreadByIdResponseObject>
NotificationOperations::MarkNotificationAsUnreadById(
    const api::CallContext&, api::MarkNotificationAsUnreadByIdRequestObject request) {
  VORN_TRY(handler_->MarkNotificationAsUnreadById(request.id));
  return api::MarkNotificationAsUnreadById200Response();
}

}  // namespace vorn::core::handler
