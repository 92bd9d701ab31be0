/*
 * Serves the notification requests on top of the notification service. Both list operations go
 * through Page, which settles the paging values, fetches the matching notifications and cuts out
 * the wanted slice; the unread list is its first page with the unread filter set. The marking and
 * deleting operations pass the id, if there is one, to the service and answer an empty 200. A
 * service error ends the operation early and is returned unchanged.
 */
#include "internal/core/handler/notification_handler.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "internal/core/utils/paging.hpp"

namespace vorn::core::handler {

namespace {

constexpr int64_t kDefaultPerPage = 10;

}  // namespace

Result<api::GetNotifications200JSONResponse> NotificationHandler::Page(
    notification::GetNotificationsParams p) {
  int64_t page = p.page.value_or(1);
  int64_t per_page = p.per_page.value_or(kDefaultPerPage);
  if (page < 1) page = 1;
  if (per_page < 1) per_page = kDefaultPerPage;
  // The corrected values are written back so that the service sees the same paging as the slice
  // below.
  p.page = page;
  p.per_page = per_page;
  VORN_ASSIGN_OR_RETURN(auto all, service_->GetNotifications(p));

  const auto total = static_cast<int64_t>(all.size());
  api::GetNotifications200JSONResponse r;
  // Creates the list even when nothing matches, so that the answer holds an empty array and the
  // unread operation can dereference it.
  r.notifications.emplace();
  // With 25 entries and 10 per page, page 3 starts at 20 and holds 5, and the page count is 3. A
  // page past the end gives an empty range, so the iterators stay within the list.
  const utils::PageRange range = utils::PageOf(total, page, per_page);
  r.notifications->assign(std::make_move_iterator(all.begin() + range.start),
                          std::make_move_iterator(all.begin() + range.start + range.count));
  r.page_count = utils::PageCount(total, per_page);
  return r;
}

api::Reply<api::GetNotificationsResponseObject> NotificationHandler::GetNotifications(
    const api::CallContext&, api::GetNotificationsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(api::GetNotifications200JSONResponse r, Page(std::move(request.params)));
  return r;
}

api::Reply<api::GetUnreadNotificationsResponseObject> NotificationHandler::GetUnreadNotifications(
    const api::CallContext&, api::GetUnreadNotificationsRequestObject) {
  notification::GetNotificationsParams p;
  // Page and size stay absent, so the defaults of 1 and 10 limit the answer to ten entries.
  p.unread_only = true;
  VORN_ASSIGN_OR_RETURN(api::GetNotifications200JSONResponse r, Page(std::move(p)));
  return api::GetUnreadNotifications200JSONResponse(std::move(*r.notifications));
}

api::Reply<api::MarkAllUnreadNotificationAsReadResponseObject>
NotificationHandler::MarkAllUnreadNotificationAsRead(
    const api::CallContext&, api::MarkAllUnreadNotificationAsReadRequestObject) {
  VORN_TRY(service_->ReadAll());
  return api::MarkAllUnreadNotificationAsRead200Response();
}

api::Reply<api::MarkNotificationAsReadByIdResponseObject>
NotificationHandler::MarkNotificationAsReadById(
    const api::CallContext&, api::MarkNotificationAsReadByIdRequestObject request) {
  VORN_TRY(service_->MarkAsReadById(request.id));
  return api::MarkNotificationAsReadById200Response();
}

api::Reply<api::MarkNotificationAsUnreadByIdResponseObject>
NotificationHandler::MarkNotificationAsUnreadById(
    const api::CallContext&, api::MarkNotificationAsUnreadByIdRequestObject request) {
  VORN_TRY(service_->MarkAsUnreadById(request.id));
  return api::MarkNotificationAsUnreadById200Response();
}

api::Reply<api::DeleteNotificationByIdResponseObject> NotificationHandler::DeleteNotificationById(
    const api::CallContext&, api::DeleteNotificationByIdRequestObject request) {
  VORN_TRY(service_->DeleteNotificationById(request.id));
  return api::DeleteNotificationById200Response();
}

}  // namespace vorn::core::handler
