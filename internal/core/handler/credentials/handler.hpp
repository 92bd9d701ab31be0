// The database-credential operations of the generated API path. Each takes what its request
// object carries (path, query and body values), calls the credentials service and gives its record
// or its error unchanged; the strict layer writes the record as the 200 answer and hands an error
// to the error handler (400 {"message": text}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/core/service/credentials/service.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::handler::credentials {

class Handler {
 public:
  explicit Handler(std::shared_ptr<service::credentials::Service> svc) : svc_(std::move(svc)) {}

  // GET /core/credentials/db
  Result<models::ConnectionCredentialsInfoResponseDto> GetAllDbCredentials(
      std::optional<std::string> search, std::optional<int64_t> page,
      std::optional<int64_t> per_page) {
    return svc_->List(std::move(search), page, per_page);
  }
  // POST /core/credentials/db
  Result<models::ConnectionCredentialsInfoDto> CreateDbCredentials(
      const models::ConnectionCredentialsDto& body) {
    return svc_->Create(body);
  }
  // GET /core/credentials/db/:credentialsId
  Result<models::ConnectionCredentialsInfoDto> GetDbCredentials(int64_t credentials_id) {
    return svc_->Get(credentials_id);
  }
  // PUT /core/credentials/db/:credentialsId
  Result<models::ConnectionCredentialsInfoDto> UpdateDbCredentials(
      int64_t credentials_id, const models::ConnectionCredentialsDto& body) {
    return svc_->Update(credentials_id, body);
  }
  // DELETE /core/credentials/db/:credentialsId (200 without a body)
  Status DeleteDbCredentials(int64_t credentials_id) { return svc_->Delete(credentials_id); }
  // POST /core/credentials/db/share/:id
  Result<models::ConnectionCredentialsInfoDto> ShareCredentials(
      int64_t id, const models::ShareWithUsersDto& body) {
    return svc_->Share(id, body);
  }
  // GET /core/credentials/db/verify/:credentialsId
  Result<models::ConnectionCredentialsInfoDto> VerifyDbCredentials(int64_t credentials_id,
                                                                   std::stop_token stop = {}) {
    return svc_->Verify(credentials_id, std::move(stop));
  }

 private:
  std::shared_ptr<service::credentials::Service> svc_;
};

}  // namespace vorn::core::handler::credentials
