// The workspace operations of the strict layer: the composite handler's slots of the database
// credentials, the SQL console and feedback, each answered by its area's handler (the audit log's
// handler fills its slot itself).
#pragma once

#include <memory>

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/core/handler/credentials/handler.hpp"
#include "internal/core/handler/reviews/handler.hpp"
#include "internal/core/handler/sql/handler.hpp"
#include "internal/platform/http/multipart.hpp"

namespace vorn::core::handler {

class CredentialsOperations final : public common::CredentialsStrictHandler {
 public:
  explicit CredentialsOperations(std::shared_ptr<credentials::Handler> handler)
      : handler_(std::move(handler)) {}

  api::Reply<api::CreateDbCredentialsResponseObject> CreateDbCredentials(
      const api::CallContext& ctx, api::CreateDbCredentialsRequestObject request) override;
  api::Reply<api::DeleteDbCredentialsResponseObject> DeleteDbCredentials(
      const api::CallContext& ctx, api::DeleteDbCredentialsRequestObject request) override;
  api::Reply<api::GetAllDbCredentialsResponseObject> GetAllDbCredentials(
      const api::CallContext& ctx, api::GetAllDbCredentialsRequestObject request) override;
  api::Reply<api::GetDbCredentialsResponseObject> GetDbCredentials(
      const api::CallContext& ctx, api::GetDbCredentialsRequestObject request) override;
  api::Reply<api::ShareCredentialsResponseObject> ShareCredentials(
      const api::CallContext& ctx, api::ShareCredentialsRequestObject request) override;
  api::Reply<api::UpdateDbCredentialsResponseObject> UpdateDbCredentials(
      const api::CallContext& ctx, api::UpdateDbCredentialsRequestObject request) override;
  api::Reply<api::VerifyDbCredentialsResponseObject> VerifyDbCredentials(
      const api::CallContext& ctx, api::VerifyDbCredentialsRequestObject request) override;

 private:
  std::shared_ptr<credentials::Handler> handler_;
};

class SqlOperations final : public common::SqlStrictHandler {
 public:
  explicit SqlOperations(std::shared_ptr<sql::SQLHandler> handler)
      : handler_(std::move(handler)) {}

  api::Reply<api::ExecuteSqlAndGetResultResponseObject> ExecuteSqlAndGetResult(
      const api::CallContext& ctx, api::ExecuteSqlAndGetResultRequestObject request) override;

 private:
  std::shared_ptr<sql::SQLHandler> handler_;
};

class FeedbackOperations final : public common::FeedbackStrictHandler {
 public:
  explicit FeedbackOperations(std::shared_ptr<reviews::Handler> handler)
      : handler_(std::move(handler)) {}

  api::Reply<api::AddReviewResponseObject> AddReview(const api::CallContext& ctx,
                                                     api::AddReviewRequestObject request) override;

 private:
  std::shared_ptr<reviews::Handler> handler_;
};

// The request's multipart reader as the feedback handler reads it.
class RequestMultipartParts final : public reviews::MultipartReader {
 public:
  explicit RequestMultipartParts(http::MultipartReader& reader) : reader_(reader) {}

  Result<std::optional<Part>> NextPart() override;
  Result<std::string> ReadPart() override;
  Result<std::shared_ptr<const TempFile>> SavePart() override;

 private:
  http::MultipartReader& reader_;
  std::optional<http::Part> current_;
};

}  // namespace vorn::core::handler
