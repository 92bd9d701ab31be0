// The routes of the current user under "/core/user": profile, user list and settings.
#pragma once

#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::user {
class Service;
}

namespace vorn::core::handler {

class UserHandler {
 public:
  UserHandler(user::Service& users, log::Logger& logger) : users_(users), logger_(logger) {}

  // The 13 routes, in order; each replaces a generated route of the same method and path.
  // Each route names the operation it replaces; `served` (null in tests without the route table)
  // records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  Status GetProfile(http::Context& c);
  Status GetAllUsers(http::Context& c);
  Status UpdateSettings(http::Context& c);
  Status ResetSettings(http::Context& c);
  Status GetBrokersOrder(http::Context& c);
  Status UpdateBrokersOrder(http::Context& c);
  Status GetTheme(http::Context& c);
  Status GetLang(http::Context& c);
  Status GetLockStatus(http::Context& c);
  Status GetSearchSettings(http::Context& c);
  Status GetTableSettings(http::Context& c);
  Status GetProfileByUserID(http::Context& c);
  Status UpdateProfileByUserID(http::Context& c);

 private:
  // 404 {"error": "user not found"} for a missing user, else 500 {"error": "internal error"}
  // with the failure logged under `message`.
  Status Failure(http::Context& c, const Error& err, std::string_view message);

  user::Service& users_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
