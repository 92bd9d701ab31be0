#include "internal/core/handler/notification_handler.hpp"

#include <algorithm>
#include <iterator>

#include "internal/core/utils/paging.hpp"

namespace vorn::core::handler {

namespace {

constexpr int64_t kDefaultPerPage = 10;

}  // namespace

Result<GetNotificationsResponse> NotificationHandler::GetNotifications(
    const notification::GetNotificationsParams& params) {
  notification::GetNotificationsParams p = params;
  int64_t page = p.page.value_or(1);
  int64_t per_page = p.per_page.value_or(kDefaultPerPage);
  if (page < 1) page = 1;
  if (per_page < 1) per_page = kDefaultPerPage;
  p.page = page;
  p.per_page = per_page;
  VORN_ASSIGN_OR_RETURN(auto all, service_->GetNotifications(p));

  const auto total = static_cast<int64_t>(all.size());
  GetNotificationsResponse r;
  const utils::PageRange range = utils::PageOf(total, page, per_page);
  r.notifications.assign(std::make_move_iterator(all.begin() + range.start),
                         std::make_move_iterator(all.begin() + range.start + range.count));
  r.page_count = utils::PageCount(total, per_page);
  return r;
}

Result<std::vector<models::NotificationDto>> NotificationHandler::GetUnreadNotifications() {
  notification::GetNotificationsParams p;
  p.unread_only = true;
  VORN_ASSIGN_OR_RETURN(auto r, GetNotifications(p));
  return std::move(r.notifications);
}

Status NotificationHandler::MarkAllUnreadNotificationAsRead() { return service_->ReadAll(); }

Status NotificationHandler::MarkNotificationAsReadById(int64_t id) {
  return service_->MarkAsReadById(id);
}

Status NotificationHandler::MarkNotificationAsUnreadById(int64_t id) {
  return service_->MarkAsUnreadById(id);
}

Status NotificationHandler::DeleteNotificationById(int64_t id) {
  return service_->DeleteNotificationById(id);
}

}  // namespace vorn::core::handler
