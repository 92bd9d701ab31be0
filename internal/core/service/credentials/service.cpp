/*
 * Manages stored database credentials for the current user: listing, creating, changing, sharing
 * and testing them. A call first gets the user, loads the row through Find, checks ownership or
 * shared access, and refuses unreadable rows where it needs their contents. Writes go to the
 * repository, and most then answer with a fresh read, while ToInfo builds every answer and decides
 * what a client may see. Verify reports a failed connection as data in the credential's
 * properties, not as a failed call.
 */
#include "internal/core/service/credentials/service.hpp"

#include <fmt/format.h>

#include "internal/core/security/secret_mask.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/platform/userdb/userdb.hpp"

namespace vorn::core::service::credentials {
namespace {

using model::credentials::ConnectionCredentialsEntity;

// Starts from the stored map so that entries a client does not send, such as the last verification
// result, survive a change. The fields differ when absent: a missing login is erased, a missing
// password keeps the stored one. That fits ToInfo, which shows the login but not the password, so
// a client cannot send the password back.
model::EncryptedProperties PropsFromWriteDTO(
    const model::EncryptedProperties* stored,
    const std::optional<models::ConnectionCredentialsPropertiesDto>& given) {
  const models::ConnectionCredentialsPropertiesDto dto = given.value_or(models::ConnectionCredentialsPropertiesDto{});
  model::StringMap m = stored != nullptr ? stored->Map() : model::StringMap{};
  // A password inside the address that comes back masked keeps the stored one.
  m[std::string(kPropURL)] =
      stored != nullptr ? security::RestoreConnectionSecrets(dto.url, stored->Get(kPropURL))
                        : dto.url;
  if (dto.login) {
    m[std::string(kPropLogin)] = *dto.login;
  } else {
    m.erase(std::string(kPropLogin));
  }
  if (dto.password) m[std::string(kPropPassword)] = *dto.password;
  return model::EncryptedProperties(std::move(m));
}

std::optional<std::string> NonEmpty(std::string v) {
  if (v.empty()) return std::nullopt;
  return v;
}

}  // namespace

// The owner is let in without a query. A failed share lookup counts as no access.
bool CanAccess(repository::credentials::Repository& repo, const ConnectionCredentialsEntity& c,
               int64_t user_id) {
  if (c.user_id == user_id) return true;
  auto shared = repo.IsSharedWith(c.id, user_id);
  return shared && *shared;
}

// The password is left out of the answer and any secret inside the URL is masked; a new property
// must be handled here before it is shown.
models::ConnectionCredentialsInfoDto Service::ToInfo(const ConnectionCredentialsEntity& c,
                                                  int64_t current_user) {
  models::ConnectionCredentialsInfoDto info;
  info.id = c.id;
  info.name = c.name;
  info.is_shared = c.user_id != current_user;
  info.properties.url = security::MaskConnectionSecrets(c.properties.Get(kPropURL));
  info.properties.login = NonEmpty(c.properties.Get(kPropLogin));
  if (auto status = NonEmpty(c.properties.Get(kPropLastStatus))) info.properties.last_status = *status;
  info.properties.last_error_text = NonEmpty(c.properties.Get(kPropLastErrorText));
  // Comes after the stored status has been copied, so that an unreadable row shows this error and
  // not an outdated result.
  if (c.unreadable) {
    info.properties.last_status = "ERROR";
    info.properties.last_error_text = "stored credentials cannot be read: " + *c.unreadable;
  }
  // The author is extra information: a failed lookup is logged and the answer goes out without
  // one.
  auto author = users_->FindByID(c.author_id);
  if (!author) {
    logger_.Debug("author for credentials", {log::Err(author.error())});
  } else if (author->has_value()) {
    models::ShortUserDto u;
    u.id = (*author)->id;
    u.login = (*author)->login;
    info.author = std::move(u);
  }
  return info;
}

// A failed query and a missing row both end as kErrNotFound, so callers cannot tell them apart.
Result<ConnectionCredentialsEntity> Service::Find(int64_t id) {
  auto c = repo_->GetByID(id);
  if (!c || !c->has_value()) return Fail(kErrNotFound);
  return std::move(**c);
}

namespace {

// The credentials for a use or a change: kErrUnreadable for a row that cannot be read.
Status Usable(const ConnectionCredentialsEntity& c) {
  if (!c.unreadable) return {};
  return Fail(Error::WrapWith(
      kErrUnreadable, fmt::format("credentials {} cannot be read: {}", Quote(c.name), *c.unreadable)));
}

}  // namespace

// Does no access check of its own; callers have done theirs before the write.
Result<models::ConnectionCredentialsInfoDto> Service::Reread(int64_t id, int64_t current_user) {
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  return ToInfo(c, current_user);
}

Result<models::ConnectionCredentialsInfoResponseDto> Service::List(std::optional<std::string> search,
                                                                std::optional<int64_t> page,
                                                                std::optional<int64_t> per_page) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  // Missing, zero and negative values fall back to page 1 and 20 rows.
  int64_t p = page && *page > 0 ? *page : 1;
  int64_t pp = per_page && *per_page > 0 ? *per_page : 20;
  std::optional<std::string_view> filter;
  // The filter is a view into `search`, which lives until the method returns.
  if (search) filter = *search;
  VORN_ASSIGN_OR_RETURN(int64_t total, repo_->CountAccessible(user.id, filter));
  models::ConnectionCredentialsInfoResponseDto out;
  // Makes the list present but empty, so that a page without rows still carries one.
  out.items.emplace();
  out.page_count = utils::PageCount(total, pp);
  // A page beyond the last is empty: no rows are read for it.
  const utils::PageRange range = utils::PageOf(total, p, pp);
  if (range.count == 0) return out;
  VORN_ASSIGN_OR_RETURN(auto rows, repo_->ListAccessible(user.id, filter, pp, range.start));
  out.items->reserve(rows.size());
  for (const auto& c : rows) out.items->push_back(ToInfo(c, user.id));
  return out;
}

Result<models::ConnectionCredentialsInfoDto> Service::Create(const models::ConnectionCredentialsDto& dto) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  ConnectionCredentialsEntity c;
  c.name = dto.name.value_or("");
  c.user_id = user.id;
  c.author_id = user.id;
  c.properties = PropsFromWriteDTO(nullptr, dto.properties);
  // The status stays UNKNOWN until Verify records a result.
  c.properties.Set(kPropLastStatus, "UNKNOWN");
  VORN_TRY(repo_->Insert(c));
  return ToInfo(c, user.id);
}

Result<models::ConnectionCredentialsInfoDto> Service::Get(int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  // Reading is open to users the credentials are shared with; Update, Delete and Share accept the
  // owner only.
  if (!CanAccess(*repo_, c, user.id)) return Fail(kErrForbidden);
  return ToInfo(c, user.id);
}

Result<models::ConnectionCredentialsInfoDto> Service::Update(int64_t id,
                                                          const models::ConnectionCredentialsDto& dto) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  if (c.user_id != user.id) return Fail(kErrForbidden);
  // Checked before the merge, which builds on the stored properties: writing back a row that could
  // not be read would lose what it holds.
  VORN_TRY(Usable(c));
  model::EncryptedProperties props = PropsFromWriteDTO(&c.properties, dto.properties);
  if (auto st = repo_->Update(id, user.id, dto.name.value_or(""), props); !st) {
    // The row can vanish between Find and this write; that is reported as not found too.
    if (st.error().Is(sql::kErrNoRows)) return Fail(kErrNotFound);
    return Fail(st.error());
  }
  return Reread(id, user.id);
}

Status Service::Delete(int64_t id) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  // There is no Usable check here, so an owner can still delete credentials that cannot be read.
  if (c.user_id != user.id) return Fail(kErrForbidden);
  return repo_->Delete(id, user.id);
}

Result<models::ConnectionCredentialsInfoDto> Service::Share(int64_t id,
                                                         const models::ShareWithUsersDto& body) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  if (c.user_id != user.id) return Fail(kErrForbidden);
  VORN_TRY(Usable(c));
  if (!body.user_dtos || body.user_dtos->empty()) return Fail(kErrUserDtosRequired);
  std::vector<int64_t> ids;
  // All users are looked up before anything is written, so one unknown id leaves the existing
  // shares as they were. The owner and entries without an id are skipped: with owner 1, a body
  // naming 1 and 7 gives {7}.
  for (const auto& u : *body.user_dtos) {
    if (!u.id || *u.id == c.user_id) continue;
    VORN_ASSIGN_OR_RETURN(auto found, users_->FindByID(*u.id));
    if (!found) return Fail(kErrUserNotFound);
    ids.push_back(*u.id);
  }
  // The new list replaces the old one, so a user left out of the body loses access.
  VORN_TRY(repo_->ReplaceShares(id, ids));
  return Reread(id, user.id);
}

Result<models::ConnectionCredentialsInfoDto> Service::Verify(int64_t id, std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  VORN_ASSIGN_OR_RETURN(ConnectionCredentialsEntity c, Find(id));
  if (!CanAccess(*repo_, c, user.id)) return Fail(kErrForbidden);
  VORN_TRY(Usable(c));

  model::EncryptedProperties props = c.properties;
  // Keeps the outcome in the properties, where ToInfo finds it; a success also overwrites an
  // earlier error text. The write uses the owner's id, not the caller's, because a user with
  // shared access may verify as well.
  auto record = [&](const std::optional<Error>& failure) {
    props.Set(kPropLastStatus, failure ? "ERROR" : "VALID");
    props.Set(kPropLastErrorText, failure ? failure->Text() : "");
    return repo_->Update(c.id, c.user_id, c.name, props);
  };

  auto dsn = NormalizeDSN(props.Get(kPropURL), props.Get(kPropLogin), props.Get(kPropPassword));
  // A URL that cannot be used is a result of the verification: it is recorded and the call
  // succeeds. Here and after a failed open, an error of the recording itself is dropped, whereas
  // after a ping it fails the call.
  if (!dsn) {
    (void)record(dsn.error());
    return Reread(id, user.id);
  }
  userdb::Deadline deadline = userdb::Deadline::In(verify_timeout_, std::move(stop));
  auto db = OpenUserDatabase(*dsn, reserved_);
  if (!db) {
    (void)record(db.error());
    return Reread(id, user.id);
  }
  auto ping = (*db)->Ping(deadline);
  (*db)->Close();
  // Empty means the ping succeeded, which is recorded as VALID; the connection is closed by now in
  // either case.
  std::optional<Error> failure;
  if (!ping) failure = ping.error();
  VORN_TRY(record(failure));
  return Reread(id, user.id);
}

}  // namespace vorn::core::service::credentials
