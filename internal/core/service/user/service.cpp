/*
 * Keeps the row of the local user and answers questions about its settings and profile.
 * CheckoutUser has to have stored the row first, since the other calls for the current user fail
 * without one. Settings live in that row as JSON text: each change reads the row, decodes the
 * text, alters the record and saves the row again. The single-setting getters go through
 * GetSettings, so even they may write when the stored text cannot be decoded.
 */
#include "internal/core/service/user/service.hpp"

#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::user {

models::UserSettings DefaultSettings() {
  models::UserSettings s;
  s.brokers_order = std::vector<std::string>{};
  s.lang = models::Lang("SYSTEM");
  s.lock = false;
  s.search_settings = models::UserSearchSettings{};
  s.table_settings = std::vector<models::Table>{};
  s.theme = models::Theme("SYSTEM");
  return s;
}

Result<models::UserSettings> ParseSettings(std::string_view text) {
  // The comparison is exact: "{ }" with a blank is decoded instead and gives a record whose
  // members are absent, not the defaults.
  if (text.empty() || text == "{}") return DefaultSettings();
  models::UserSettings s;
  if (auto st = json::Decode(text, s); !st) return FailWrap("failed to parse settings", st.error());
  return s;
}

Service::Service(std::shared_ptr<repository::UserRepository> repo, log::Logger& logger,
                 std::function<Time()> now)
    : repo_(std::move(repo)), logger_(logger), now_(std::move(now)) {}

Status Service::CheckoutUser(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(auto found, repo_->FindByLogin(kCurrentLogin));
  Time now = now_();
  // For a known user just the login time is written, as RFC 3339 text without fractions of a
  // second; the settings stay untouched.
  if (found) return repo_->UpdateLastLogin(found->id, FormatRFC3339(now, /*nanos=*/false));
  auto settings = json::Encode(DefaultSettings());
  if (!settings) return FailWrap("failed to marshal default settings", settings.error());
  model::UserEntity user;
  user.login = std::string(kCurrentLogin);
  user.last_login = now;
  user.settings = std::move(*settings);
  VORN_TRY(repo_->Save(user));
  logger_.Debug("new user created", {log::F("login", user.login)});
  return {};
}

Result<model::UserEntity> Service::GetUser(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(auto found, repo_->FindByLogin(kCurrentLogin));
  // Nothing is created here, so a caller that runs before CheckoutUser gets this error.
  if (!found) return Fail(kErrUserNotFound);
  return std::move(*found);
}

Result<std::vector<model::UserEntity>> Service::GetAllUsers(const CallContext& ctx,
                                                            std::string_view search) {
  if (search.empty()) return repo_->FindAll();
  return repo_->Search(search);
}

// `decoded` may be null when the caller does not care. The decoding error itself is dropped, so
// the caller learns that it failed but not why.
models::UserSettings Service::StoredOrDefault(const model::UserEntity& user, bool* decoded) {
  auto parsed = ParseSettings(user.settings);
  if (decoded != nullptr) *decoded = parsed.has_value();
  return parsed ? std::move(*parsed) : DefaultSettings();
}

Status Service::SaveSettings(model::UserEntity& user, const models::UserSettings& settings) {
  // Encoding comes first, so a failure leaves both the entity and the row as they were. On success
  // the whole row is saved, including the other members as they were read.
  auto text = json::Encode(settings);
  if (!text) return FailWrap("failed to marshal settings", text.error());
  user.settings = std::move(*text);
  return repo_->Save(user);
}

Result<models::UserSettings> Service::GetSettings(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  bool decoded = false;
  models::UserSettings s = StoredOrDefault(user, &decoded);
  if (!decoded) {
    // Repair: the defaults take the place of what cannot be read.
    if (auto st = SaveSettings(user, s); !st) {
      // A failed repair does not fail the read: the caller still gets the defaults, and the next
      // read tries again.
      logger_.Error("failed to save default settings", {log::Err(st.error())});
    }
  }
  return s;
}

Result<models::UserSettings> Service::UpdateSettings(const CallContext& ctx,
                                                     const models::UserSettings& change) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  // Settings that cannot be decoded count as the defaults here, and the save below then replaces
  // them.
  models::UserSettings s = StoredOrDefault(user, nullptr);
  // An absent member means "keep", so this call cannot clear one. A change holding just a theme
  // leaves the other five as they were, while a present search settings object replaces the old
  // one whole, not member by member.
  if (change.brokers_order) s.brokers_order = change.brokers_order;
  if (change.lang) s.lang = change.lang;
  if (change.lock) s.lock = change.lock;
  if (change.search_settings) s.search_settings = change.search_settings;
  if (change.table_settings) s.table_settings = change.table_settings;
  if (change.theme) s.theme = change.theme;
  VORN_TRY(SaveSettings(user, s));
  return s;
}

Result<models::UserSettings> Service::ResetSettings(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  models::UserSettings s = DefaultSettings();
  VORN_TRY(SaveSettings(user, s));
  return s;
}

Result<std::vector<std::string>> Service::GetBrokersOrder(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  return s.brokers_order.value_or(std::vector<std::string>{});
}

Status Service::UpdateBrokersOrder(const CallContext& ctx,
                                   std::optional<std::vector<std::string>> order) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  models::UserSettings s = StoredOrDefault(user, nullptr);
  // Assigned even when absent, which clears the stored order; UpdateSettings would have kept it.
  s.brokers_order = std::move(order);
  return SaveSettings(user, s);
}

Result<std::optional<models::Theme>> Service::GetTheme(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  return s.theme;
}

Result<std::optional<models::Lang>> Service::GetLang(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  return s.lang;
}

Result<std::optional<models::UserSearchSettings>> Service::GetSearchSettings(
    const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  return s.search_settings;
}

Result<std::vector<models::Table>> Service::GetTableSettings(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  return s.table_settings.value_or(std::vector<models::Table>{});
}

Result<bool> Service::GetLockStatus(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(models::UserSettings s, GetSettings(ctx));
  // Stored settings may lack this member, and that reads as unlocked.
  return s.lock.value_or(false);
}

Result<models::ShortProfileDto> Service::GetProfile(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  models::ShortProfileDto p;
  p.id = user.id;
  p.login = user.login;
  return p;
}

Result<models::ProfileDto> Service::GetProfileByUserID(const CallContext& ctx, int64_t id) {
  // Looks up any stored user, not just the current one. The answer carries the login alone and
  // leaves the name absent.
  VORN_ASSIGN_OR_RETURN(auto found, repo_->FindByID(id));
  if (!found) return Fail(kErrUserNotFound);
  models::ProfileDto p;
  p.login = found->login;
  return p;
}

Result<models::ProfileDto> Service::UpdateProfileByUserID(const CallContext& ctx, int64_t id,
                                                          const models::ProfileDto& profile) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, GetUser(ctx));
  // The id is compared with the row just read, so another id is refused whether or not such a user
  // exists.
  if (id != user.id) return Fail(kErrNotAllowed);
  models::ProfileDto p;
  // The login comes from the row; a different login in the request is ignored.
  p.login = user.login;
  p.name = profile.name;
  return p;
}

}  // namespace vorn::core::user
