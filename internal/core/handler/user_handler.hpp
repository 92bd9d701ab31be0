// The operations of the current user under "/core/user": profile, user list and settings. The
// handler is the composite's user slot: it takes the generated request objects and answers the
// generated responses, failures as {"error": text}.
#pragma once

#include <memory>

#include "internal/common/user_slots.gen.hpp"

namespace vorn::log {
// Forward declarations are enough, because the class holds just a reference and a shared_ptr; the
// full types are included where the methods are defined.
class Logger;
}
namespace vorn::core::user {
class Service;
}

namespace vorn::core::handler {

// Keeps no state between calls beyond its two dependencies, so what one request changes is seen by
// the next only through the service.
class UserHandler final : public common::UserStrictHandler {
 public:
  // The service must not be null, as the methods use it without a check. The logger is taken by
  // reference and must outlive the handler.
  UserHandler(std::shared_ptr<user::Service> users, log::Logger& logger)
      : users_(std::move(users)), logger_(logger) {}

  // Failures are returned as response objects inside the Reply, so a 404 or 500 travels the same
  // way as a 200.
  api::Reply<api::GetProfileResponseObject> GetProfile(const api::CallContext& ctx,
                                                       api::GetProfileRequestObject r) override;
  // Reads the optional search text from the request's params.
  api::Reply<api::GetAllUsersResponseObject> GetAllUsers(const api::CallContext& ctx,
                                                         api::GetAllUsersRequestObject r) override;
  api::Reply<api::UpdateSettingsResponseObject> UpdateSettings(
      const api::CallContext& ctx, api::UpdateSettingsRequestObject r) override;
  api::Reply<api::ResetSettingsResponseObject> ResetSettings(
      const api::CallContext& ctx, api::ResetSettingsRequestObject r) override;
  api::Reply<api::GetBrokersOrderResponseObject> GetBrokersOrder(
      const api::CallContext& ctx, api::GetBrokersOrderRequestObject r) override;
  // Takes an optional list, where absent and empty have different effects on the stored settings.
  api::Reply<api::UpdateBrokersOrderResponseObject> UpdateBrokersOrder(
      const api::CallContext& ctx, api::UpdateBrokersOrderRequestObject r) override;
  api::Reply<api::GetThemeResponseObject> GetTheme(const api::CallContext& ctx,
                                                   api::GetThemeRequestObject r) override;
  api::Reply<api::GetLangResponseObject> GetLang(const api::CallContext& ctx,
                                                 api::GetLangRequestObject r) override;
  api::Reply<api::GetLockStatusResponseObject> GetLockStatus(
      const api::CallContext& ctx, api::GetLockStatusRequestObject r) override;
  api::Reply<api::GetSearchSettingsResponseObject> GetSearchSettings(
      const api::CallContext& ctx, api::GetSearchSettingsRequestObject r) override;
  api::Reply<api::GetTableSettingsResponseObject> GetTableSettings(
      const api::CallContext& ctx, api::GetTableSettingsRequestObject r) override;
  api::Reply<api::GetProfileByUserIdResponseObject> GetProfileByUserId(
      const api::CallContext& ctx, api::GetProfileByUserIdRequestObject r) override;
  // The path id and the optional body both arrive in the request object.
  api::Reply<api::UpdateProfileByUserIdResponseObject> UpdateProfileByUserId(
      const api::CallContext& ctx, api::UpdateProfileByUserIdRequestObject r) override;

 private:
  // Shared ownership keeps the service alive as long as the handler, even if the creator drops its
  // own pointer.
  std::shared_ptr<user::Service> users_;
  // Not owned; written to when a service call fails for a reason other than a missing user.
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
