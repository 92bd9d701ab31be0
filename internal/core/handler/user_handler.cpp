#include "internal/core/handler/user_handler.hpp"

#include "internal/core/handler/respond.hpp"
#include "internal/core/service/user/service.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {

void UserHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "user profile", served, "/core/user");
  auto bind = [this](Status (UserHandler::*fn)(http::Context&)) {
    return [this, fn](http::Context& c) { return (this->*fn)(c); };
  };
  g.GET("GetProfile", "", bind(&UserHandler::GetProfile));
  g.GET("GetAllUsers", "/all", bind(&UserHandler::GetAllUsers));
  g.PUT("UpdateSettings", "/settings", bind(&UserHandler::UpdateSettings));
  g.DELETE("ResetSettings", "/settings", bind(&UserHandler::ResetSettings));
  g.GET("GetBrokersOrder", "/settings/brokers", bind(&UserHandler::GetBrokersOrder));
  g.PUT("UpdateBrokersOrder", "/settings/brokers", bind(&UserHandler::UpdateBrokersOrder));
  g.GET("GetTheme", "/settings/theme", bind(&UserHandler::GetTheme));
  g.GET("GetLang", "/settings/lang", bind(&UserHandler::GetLang));
  g.GET("GetLockStatus", "/settings/lock", bind(&UserHandler::GetLockStatus));
  g.GET("GetSearchSettings", "/settings/search", bind(&UserHandler::GetSearchSettings));
  g.GET("GetTableSettings", "/settings/table", bind(&UserHandler::GetTableSettings));
  g.GET("GetProfileByUserId", "/profile/:id", bind(&UserHandler::GetProfileByUserID));
  g.PUT("UpdateProfileByUserId", "/profile/:id", bind(&UserHandler::UpdateProfileByUserID));
}

Status UserHandler::Failure(http::Context& c, const Error& err, std::string_view message) {
  if (err.Is(user::kErrUserNotFound)) return ErrorJSON(c, 404, user::kErrUserNotFound.Text());
  logger_.Error(message, {log::Err(err)});
  return ErrorJSON(c, 500, "internal error");
}

Status UserHandler::GetProfile(http::Context& c) {
  auto p = users_.GetProfile(CallContext());
  if (!p) return Failure(c, p.error(), "failed to get profile");
  return OkJSON(c, *p);
}

Status UserHandler::GetAllUsers(http::Context& c) {
  auto users = users_.GetAllUsers(CallContext(), c.QueryParam("search").value_or(""));
  if (!users) {
    logger_.Error("failed to get users", {log::Err(users.error())});
    return ErrorJSON(c, 500, "internal error");
  }
  std::vector<models::ShortUserDto> out;
  out.reserve(users->size());
  for (const auto& u : *users) {
    models::ShortUserDto d;
    d.id = u.id;
    d.login = u.login;
    out.push_back(std::move(d));
  }
  return OkJSON(c, out);
}

Status UserHandler::UpdateSettings(http::Context& c) {
  auto body = DecodeBody<models::UserSettings>(c, models::UserSettings::kGoType);
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  auto s = users_.UpdateSettings(CallContext(), *body);
  if (!s) return Failure(c, s.error(), "failed to update settings");
  return OkJSON(c, *s);
}

Status UserHandler::ResetSettings(http::Context& c) {
  auto s = users_.ResetSettings(CallContext());
  if (!s) return Failure(c, s.error(), "failed to reset settings");
  return OkJSON(c, *s);
}

Status UserHandler::GetBrokersOrder(http::Context& c) {
  auto order = users_.GetBrokersOrder(CallContext());
  if (!order) return Failure(c, order.error(), "failed to get brokers order");
  return OkJSON(c, *order);
}

Status UserHandler::UpdateBrokersOrder(http::Context& c) {
  auto body = DecodeBody<std::optional<std::vector<std::string>>>(c, "[]string");
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  if (auto st = users_.UpdateBrokersOrder(CallContext(), std::move(*body)); !st) {
    return Failure(c, st.error(), "failed to update brokers order");
  }
  return c.NoContent(200);
}

Status UserHandler::GetTheme(http::Context& c) {
  auto s = users_.GetSettings(CallContext());
  if (!s) return Failure(c, s.error(), "failed to get theme");
  models::ThemeResponseDto out;
  out.theme = s->theme;
  return OkJSON(c, out);
}

Status UserHandler::GetLang(http::Context& c) {
  auto s = users_.GetSettings(CallContext());
  if (!s) return Failure(c, s.error(), "failed to get lang");
  models::LangResponseDto out;
  out.lang = s->lang;
  return OkJSON(c, out);
}

Status UserHandler::GetLockStatus(http::Context& c) {
  auto lock = users_.GetLockStatus(CallContext());
  if (!lock) return Failure(c, lock.error(), "failed to get lock status");
  models::BooleanResponse out;
  out.response = *lock;
  return OkJSON(c, out);
}

Status UserHandler::GetSearchSettings(http::Context& c) {
  auto s = users_.GetSettings(CallContext());
  if (!s) return Failure(c, s.error(), "failed to get search settings");
  return OkJSON(c, s->search_settings.value_or(models::UserSearchSettings{}));
}

Status UserHandler::GetTableSettings(http::Context& c) {
  auto t = users_.GetTableSettings(CallContext());
  if (!t) return Failure(c, t.error(), "failed to get table settings");
  return OkJSON(c, *t);
}

Status UserHandler::GetProfileByUserID(http::Context& c) {
  auto id = ParseInt64(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid user id");
  auto p = users_.GetProfileByUserID(CallContext(), *id);
  if (!p) return Failure(c, p.error(), "failed to get profile");
  return OkJSON(c, *p);
}

Status UserHandler::UpdateProfileByUserID(http::Context& c) {
  auto id = ParseInt64(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid user id");
  auto body = DecodeBody<models::ProfileDto>(c, models::ProfileDto::kGoType);
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  auto p = users_.UpdateProfileByUserID(CallContext(), *id, *body);
  if (!p) return Failure(c, p.error(), "failed to update profile");
  return OkJSON(c, *p);
}

}  // namespace vorn::core::handler
