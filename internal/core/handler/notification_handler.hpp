// The six notification operations of the HTTP API: the paged list, the ten newest unread, marking
// all or one read, marking one unread, and deleting one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/core/service/notification/service.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::handler {

struct GetNotificationsResponse {
  std::vector<models::NotificationDto> notifications;
  int64_t page_count = 0;
};

class NotificationHandler {
 public:
  explicit NotificationHandler(std::shared_ptr<notification::Service> service)
      : service_(std::move(service)) {}

  // The page `page` (1 when absent or below 1) of `per_page` entries (10 when absent or below 1)
  // of the filtered, sorted list, and the number of pages.
  Result<GetNotificationsResponse> GetNotifications(const notification::GetNotificationsParams& p);
  // At most the ten newest unread notifications.
  Result<std::vector<models::NotificationDto>> GetUnreadNotifications();
  Status MarkAllUnreadNotificationAsRead();
  Status MarkNotificationAsReadById(int64_t id);
  Status MarkNotificationAsUnreadById(int64_t id);
  Status DeleteNotificationById(int64_t id);

 private:
  std::shared_ptr<notification::Service> service_;
};

}  // namespace vorn::core::handler
