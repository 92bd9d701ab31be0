#include "internal/core/handler/notification_handler.hpp"

#include <fmt/format.h>

#include <charconv>

#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::handler {

namespace {

constexpr int64_t kDefaultPerPage = 10;

Error InvalidParameter(std::string_view name, std::string_view reason) {
  return http::HttpError(400, fmt::format("Invalid format for parameter {}: {}", name, reason));
}

Result<int64_t> ParseInt(std::string_view name, std::string_view text) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
    return Fail(InvalidParameter(name, fmt::format("{} is not an integer", Quote(text))));
  }
  return v;
}

Result<bool> ParseBool(std::string_view name, std::string_view text) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return false;
  }
  return Fail(InvalidParameter(name, fmt::format("{} is not a boolean", Quote(text))));
}

Result<notification::GetNotificationsParams> BindParams(const http::QueryValues& q) {
  notification::GetNotificationsParams p;
  p.search = q.Get("search");
  if (auto v = q.Get("oldestFirst")) {
    VORN_ASSIGN_OR_RETURN(p.oldest_first, ParseBool("oldestFirst", *v));
  }
  if (auto v = q.Get("page")) {
    VORN_ASSIGN_OR_RETURN(p.page, ParseInt("page", *v));
  }
  if (auto v = q.Get("perPage")) {
    VORN_ASSIGN_OR_RETURN(p.per_page, ParseInt("perPage", *v));
  }
  if (auto v = q.Get("unreadOnly")) {
    VORN_ASSIGN_OR_RETURN(p.unread_only, ParseBool("unreadOnly", *v));
  }
  if (q.Has("types")) {
    p.types.emplace();
    for (auto& t : q.Values("types")) p.types->emplace_back(std::move(t));
  }
  for (auto [key, target] : {std::pair{"fromDate", &p.from_date}, {"toDate", &p.to_date}}) {
    auto v = q.Get(key);
    if (!v) continue;
    auto t = ParseRFC3339(*v);
    if (!t) return Fail(InvalidParameter(key, t.error().Text()));
    *target = *t;
  }
  return p;
}

Result<int64_t> PathId(http::Context& c) { return ParseInt("id", c.Param("id")); }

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
  // (page - 1) * per_page, without overflowing for a huge page.
  if (page - 1 < (total + per_page - 1) / per_page) {
    int64_t offset = (page - 1) * per_page;
    int64_t end = std::min(total, offset + per_page);
    r.notifications.assign(std::make_move_iterator(all.begin() + offset),
                           std::make_move_iterator(all.begin() + end));
  }
  r.page_count = (total + per_page - 1) / per_page;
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

void NotificationHandler::RegisterRoutes(http::App& app) {
  app.GET("/core/notifications", [this](http::Context& c) -> Status {
    VORN_ASSIGN_OR_RETURN(auto params, BindParams(c.Query()));
    VORN_ASSIGN_OR_RETURN(auto r, GetNotifications(params));
    VORN_ASSIGN_OR_RETURN(std::string body, GetNotificationsResponseJSON(r));
    return c.JSON(200, body);
  });
  app.GET("/core/notifications/unread", [this](http::Context& c) -> Status {
    VORN_ASSIGN_OR_RETURN(auto list, GetUnreadNotifications());
    VORN_ASSIGN_OR_RETURN(std::string body, NotificationListJSON(list));
    return c.JSON(200, body);
  });
  app.PUT("/core/notifications/read", [this](http::Context& c) -> Status {
    VORN_TRY(MarkAllUnreadNotificationAsRead());
    return c.WriteHeader(200);
  });
  app.PUT("/core/notifications/read/:id", [this](http::Context& c) -> Status {
    VORN_ASSIGN_OR_RETURN(int64_t id, PathId(c));
    VORN_TRY(MarkNotificationAsReadById(id));
    return c.WriteHeader(200);
  });
  app.PUT("/core/notifications/unread/:id", [this](http::Context& c) -> Status {
    VORN_ASSIGN_OR_RETURN(int64_t id, PathId(c));
    VORN_TRY(MarkNotificationAsUnreadById(id));
    return c.WriteHeader(200);
  });
  app.DELETE("/core/notifications/:id", [this](http::Context& c) -> Status {
    VORN_ASSIGN_OR_RETURN(int64_t id, PathId(c));
    VORN_TRY(DeleteNotificationById(id));
    return c.WriteHeader(200);
  });
}

Result<std::string> NotificationListJSON(const std::vector<models::NotificationDto>& list) {
  return json::Encode(list);
}

Result<std::string> GetNotificationsResponseJSON(const GetNotificationsResponse& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("notifications");
  VORN_TRY(json::ToJson(w, r.notifications));
  w.Key("pageCount");
  w.Int(r.page_count);
  w.EndObject();
  return w.Take();
}

}  // namespace vorn::core::handler
