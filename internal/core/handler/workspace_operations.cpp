/*
 * Adapts the request objects of the generated API layer to the handlers for credentials, SQL and
 * reviews. Each operation takes the values out of its request, calls one handler method and wraps
 * the result in a 200 answer; an error from the handler is returned as the operation's own.
 * Verification, SQL and review calls also pass on the request's stop token. For a review, the
 * handler pulls the form through RequestMultipartParts, which holds one part at a time: NextPart
 * has to succeed with a part before ReadPart or SavePart can work.
 */
#include "internal/core/handler/workspace_operations.hpp"

#include <string>
#include <utility>
#include <vector>

#include "internal/platform/http/http.hpp"

namespace vorn::core::handler {
namespace {

// The strict layer binds a required body before the operation runs; this guards a call that
// comes another way.
template <class T>
Result<const T*> Body(const std::optional<T>& body) {
  if (!body) return Fail(http::HttpError(400, "request body is required"));
  // Points into the caller's optional, so the result is valid only as long as the request object.
  // The operations hold their request by value, which covers the handler call.
  return &*body;
}

// The console's 200 answer, written with "rows": null where a query has no rows on the page but
// without "rows" on an error answer: two ways of being unset, where a member marked nullable in
// the description has one.
class SqlResultReply final : public api::ExecuteSqlAndGetResultResponseObject {
 public:
  // The reply owns the result, because it is written out only after the operation has returned.
  explicit SqlResultReply(service::sql::SqlResult r) : r_(std::move(r)) {}
  Status VisitExecuteSqlAndGetResultResponse(http::Context& w) const override {
    return api::WriteJson(w, 200, r_);
  }

 private:
  service::sql::SqlResult r_;
};

}  // namespace

api::Reply<api::CreateDbCredentialsResponseObject> CredentialsOperations::CreateDbCredentials(
    const api::CallContext&, api::CreateDbCredentialsRequestObject request) {
  // Without a body the 400 error returns here and the handler is not called.
  VORN_ASSIGN_OR_RETURN(const models::ConnectionCredentialsDto* body, Body(request.body));
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->CreateDbCredentials(*body));
  return api::CreateDbCredentials200JSONResponse(std::move(info));
}

api::Reply<api::DeleteDbCredentialsResponseObject> CredentialsOperations::DeleteDbCredentials(
    const api::CallContext&, api::DeleteDbCredentialsRequestObject request) {
  VORN_TRY(handler_->DeleteDbCredentials(request.credentials_id));
  return api::DeleteDbCredentials200Response();
}

api::Reply<api::GetAllDbCredentialsResponseObject> CredentialsOperations::GetAllDbCredentials(
    const api::CallContext&, api::GetAllDbCredentialsRequestObject request) {
  // A reference to the operation's own copy of the request, so the search text can be moved out of
  // it; nothing reads it afterwards.
  api::GetAllDbCredentialsParams& q = request.params;
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoResponseDto list,
                        handler_->GetAllDbCredentials(std::move(q.search), q.page, q.per_page));
  return api::GetAllDbCredentials200JSONResponse(std::move(list));
}

api::Reply<api::GetDbCredentialsResponseObject> CredentialsOperations::GetDbCredentials(
    const api::CallContext&, api::GetDbCredentialsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->GetDbCredentials(request.credentials_id));
  return api::GetDbCredentials200JSONResponse(std::move(info));
}

api::Reply<api::ShareCredentialsResponseObject> CredentialsOperations::ShareCredentials(
    const api::CallContext&, api::ShareCredentialsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(const models::ShareWithUsersDto* body, Body(request.body));
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->ShareCredentials(request.id, *body));
  return api::ShareCredentials200JSONResponse(std::move(info));
}

api::Reply<api::UpdateDbCredentialsResponseObject> CredentialsOperations::UpdateDbCredentials(
    const api::CallContext&, api::UpdateDbCredentialsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(const models::ConnectionCredentialsDto* body, Body(request.body));
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->UpdateDbCredentials(request.credentials_id, *body));
  return api::UpdateDbCredentials200JSONResponse(std::move(info));
}

api::Reply<api::VerifyDbCredentialsResponseObject> CredentialsOperations::VerifyDbCredentials(
    const api::CallContext& ctx, api::VerifyDbCredentialsRequestObject request) {
  // The stop token goes along so that the verification can be told to end early.
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->VerifyDbCredentials(request.credentials_id, ctx.stop));
  return api::VerifyDbCredentials200JSONResponse(std::move(info));
}

api::Reply<api::ExecuteSqlAndGetResultResponseObject> SqlOperations::ExecuteSqlAndGetResult(
    const api::CallContext& ctx, api::ExecuteSqlAndGetResultRequestObject request) {
  VORN_ASSIGN_OR_RETURN(const models::ExecuteSqlRequest* body, Body(request.body));
  VORN_ASSIGN_OR_RETURN(service::sql::SqlResult r,
                        handler_->ExecuteSqlAndGetResult(request.params.page,
                                                         request.params.per_page, *body, ctx.stop));
  return SqlResultReply(std::move(r));
}

api::Reply<api::AddReviewResponseObject> FeedbackOperations::AddReview(
    const api::CallContext& ctx, api::AddReviewRequestObject request) {
  // Unlike the other operations with a body, a missing one is not refused here: the handler gets a
  // null pointer and decides. The reader lives in this scope because the handler only borrows it
  // for the call.
  std::optional<RequestMultipartParts> parts;
  if (request.body) parts.emplace(*request.body);
  VORN_ASSIGN_OR_RETURN(models::ReviewDto review,
                        handler_->AddReview(parts ? &*parts : nullptr, ctx.stop));
  return api::AddReview200JSONResponse(std::move(review));
}

Result<std::optional<reviews::MultipartReader::Part>> RequestMultipartParts::NextPart() {
  // Dropped before the next part is read, so that after an error or the end of the form ReadPart
  // and SavePart fail instead of giving the previous part again.
  current_.reset();
  VORN_ASSIGN_OR_RETURN(std::optional<http::Part> next, reader_.NextPart());
  // An empty optional in a successful result means the form has ended; a form that cannot be read
  // comes back as an error instead.
  if (!next) return std::optional<Part>();
  // The names are taken before the part moves into current_, as `next` must not be used for them
  // after that.
  Part out{next->FormName(), next->FileName()};
  current_ = std::move(next);
  return std::optional<Part>(std::move(out));
}

// Returns a copy and leaves the part in place, so the same part can be read again or saved
// afterwards.
Result<std::string> RequestMultipartParts::ReadPart() {
  if (!current_) return Fail("no current multipart part");
  return std::string(current_->Data());
}

// Writes the current part to a temporary file and, like ReadPart, keeps the part. A failed write
// returns its error, and the file is handed out as const so that its holders share it without
// changing it.
Result<std::shared_ptr<const TempFile>> RequestMultipartParts::SavePart() {
  if (!current_) return Fail("no current multipart part");
  VORN_ASSIGN_OR_RETURN(std::shared_ptr<TempFile> file,
                        TempFile::Write("vorn-attachment", current_->Data()));
  return std::shared_ptr<const TempFile>(std::move(file));
}

}  // namespace vorn::core::handler
