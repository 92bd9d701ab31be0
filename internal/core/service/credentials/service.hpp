// Stored database credentials: create, list, read, change, share, delete and verify, each as the
// current user. The password is kept sealed with the other properties; no operation answers it
// (a password written inside the address is answered masked) and nothing logs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "internal/core/repository/credentials/repository.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::service::credentials {

inline const Error kErrNotFound = Error::Sentinel("credentials not found");
inline const Error kErrForbidden = Error::Sentinel("forbidden");
inline const Error kErrUserDtosRequired = Error::Sentinel("userDtos required");
// A share names a user id that no stored user has.
inline const Error kErrUserNotFound = Error::Sentinel("user not found");
// Stored credentials whose row cannot be read: they may only be listed and deleted. The error's
// text names them and the reason.
inline const Error kErrUnreadable = Error::Sentinel("credentials cannot be read");

// Property keys of a stored credential.
inline constexpr std::string_view kPropURL = "url";
inline constexpr std::string_view kPropLogin = "login";
inline constexpr std::string_view kPropPassword = "password";
inline constexpr std::string_view kPropLastStatus = "lastStatus";
inline constexpr std::string_view kPropLastErrorText = "lastErrorText";

// A user may use a credential that the user owns or that is shared with the user; a failed share
// lookup counts as no.
bool CanAccess(repository::credentials::Repository& repo,
               const model::credentials::ConnectionCredentialsEntity& c, int64_t user_id);

class Service {
 public:
  Service(std::shared_ptr<repository::credentials::Repository> repo,
          std::shared_ptr<repository::UserRepository> users, std::shared_ptr<UserProvider> user,
          log::Logger& logger, ReservedFiles reserved = {})
      : repo_(std::move(repo)),
        users_(std::move(users)),
        user_(std::move(user)),
        logger_(logger),
        reserved_(std::move(reserved)) {}

  // Page 1 and 20 per page unless given positive; newest update first.
  Result<models::ConnectionCredentialsInfoResponseDto> List(std::optional<std::string> search,
                                                         std::optional<int64_t> page,
                                                         std::optional<int64_t> per_page);
  Result<models::ConnectionCredentialsInfoDto> Create(const models::ConnectionCredentialsDto& dto);
  Result<models::ConnectionCredentialsInfoDto> Get(int64_t id);
  // Owner only. A password left out keeps the stored one, and so does a password inside the
  // address sent back masked; a login left out removes it.
  Result<models::ConnectionCredentialsInfoDto> Update(int64_t id,
                                                   const models::ConnectionCredentialsDto& dto);
  Status Delete(int64_t id);
  // Owner only: the shares become exactly the listed users (the owner left out).
  Result<models::ConnectionCredentialsInfoDto> Share(int64_t id, const models::ShareWithUsersDto& body);
  // Connects and pings within the verification limit; the outcome is stored on the credential as
  // its last status and answered, a failure to connect included.
  Result<models::ConnectionCredentialsInfoDto> Verify(int64_t id, std::stop_token stop = {});

  void SetVerifyTimeoutForTest(std::chrono::milliseconds d) { verify_timeout_ = d; }

 private:
  Result<model::credentials::ConnectionCredentialsEntity> Find(int64_t id);
  Result<models::ConnectionCredentialsInfoDto> Reread(int64_t id, int64_t current_user);
  models::ConnectionCredentialsInfoDto ToInfo(const model::credentials::ConnectionCredentialsEntity& c,
                                           int64_t current_user);

  std::shared_ptr<repository::credentials::Repository> repo_;
  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<UserProvider> user_;
  log::Logger& logger_;
  ReservedFiles reserved_;
  std::chrono::milliseconds verify_timeout_{15000};
};

}  // namespace vorn::core::service::credentials
