// The user service: the one local user "vorn-user", its interface settings and its profile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::repository {
class UserRepository;
}

namespace vorn::core::user {

inline constexpr std::string_view kCurrentLogin = "vorn-user";

// No row for the current user (or for the asked id); tested for with Is().
inline const Error kErrUserNotFound = Error::Sentinel("user not found");
inline const Error kErrNotAllowed = Error::Sentinel("not allowed to update another user's profile");

// Every member present: empty brokers order and table settings, an empty search settings object,
// language and theme "SYSTEM", unlocked.
models::UserSettings DefaultSettings();

// It serves as the UserProvider of the other workspace services.
class Service : public service::UserProvider {
 public:
  // `now` gives the current moment in the local zone.
  Service(std::shared_ptr<repository::UserRepository> repo, log::Logger& logger,
          std::function<Time()> now = &Time::Now);

  // Creates "vorn-user" with the default settings when missing, else refreshes its last login.
  Status CheckoutUser(const CallContext& ctx);
  // The row of "vorn-user", read afresh; kErrUserNotFound when there is none.
  Result<model::UserEntity> GetUser(const CallContext& ctx);
  Result<model::UserEntity> GetUser() override { return GetUser(CallContext()); }
  // Every user ordered by login, or those whose login contains `search` letter case aside.
  Result<std::vector<model::UserEntity>> GetAllUsers(const CallContext& ctx,
                                                     std::string_view search);

  // The stored settings; stored settings that do not decode are replaced by the defaults.
  Result<models::UserSettings> GetSettings(const CallContext& ctx);
  // Each member present in `change` replaces the stored member whole; gives the merged record.
  Result<models::UserSettings> UpdateSettings(const CallContext& ctx,
                                              const models::UserSettings& change);
  Result<models::UserSettings> ResetSettings(const CallContext& ctx);
  Result<std::vector<std::string>> GetBrokersOrder(const CallContext& ctx);
  // An absent order is stored absent (and read back as an empty list).
  Status UpdateBrokersOrder(const CallContext& ctx, std::optional<std::vector<std::string>> order);
  Result<std::optional<models::Theme>> GetTheme(const CallContext& ctx);
  Result<std::optional<models::Lang>> GetLang(const CallContext& ctx);
  Result<std::optional<models::UserSearchSettings>> GetSearchSettings(const CallContext& ctx);
  Result<std::vector<models::Table>> GetTableSettings(const CallContext& ctx);
  Result<bool> GetLockStatus(const CallContext& ctx);

  Result<models::ShortProfileDto> GetProfile(const CallContext& ctx);
  Result<models::ProfileDto> GetProfileByUserID(const CallContext& ctx, int64_t id);
  // For the current user's id: the current login with the given name; nothing is stored.
  Result<models::ProfileDto> UpdateProfileByUserID(const CallContext& ctx, int64_t id,
                                                   const models::ProfileDto& profile);

 private:
  // The stored settings, or the defaults when they do not decode (`decoded` tells which).
  models::UserSettings StoredOrDefault(const model::UserEntity& user, bool* decoded);
  Status SaveSettings(model::UserEntity& user, const models::UserSettings& settings);

  std::shared_ptr<repository::UserRepository> repo_;
  log::Logger& logger_;
  std::function<Time()> now_;
};

// The settings text as stored: empty or "{}" reads as the defaults; anything else is decoded,
// missing members staying absent ("failed to parse settings: %w").
Result<models::UserSettings> ParseSettings(std::string_view text);

}  // namespace vorn::core::user
