#include "internal/core/handler/workspace_operations.hpp"

#include <string>
#include <utility>
#include <vector>

#include "internal/platform/http/http.hpp"

namespace vorn::core::handler {
namespace {

template <class Params>
actions::handler::ActionsParams ActionsParamsOf(Params& q) {
  actions::handler::ActionsParams p;
  p.search = std::move(q.search);
  p.oldest_first = q.oldest_first;
  p.page = q.page;
  p.per_page = q.per_page;
  if (q.types) {
    std::vector<std::string> types;
    types.reserve(q.types->size());
    for (const auto& t : *q.types) types.push_back(t.str());
    p.types = std::move(types);
  }
  p.from_date = std::move(q.from_date);
  p.to_date = std::move(q.to_date);
  return p;
}

CallContext ServiceContext(const api::CallContext& ctx) { return CallContext(ctx.stop); }

// The strict layer binds a required body before the operation runs; this guards a call that
// comes another way.
template <class T>
Result<const T*> Body(const std::optional<T>& body) {
  if (!body) return Fail(http::HttpError(400, "request body is required"));
  return &*body;
}

}  // namespace

api::Reply<api::GetActionsResponseObject> ActionsOperations::GetActions(
    const api::CallContext& ctx, api::GetActionsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(actions::handler::ActionsPage page,
                        handler_.GetActions(ServiceContext(ctx), ActionsParamsOf(request.params)));
  api::GetActions200JSONResponse out;
  out.actions = std::move(page.actions);
  out.page_count = page.page_count;
  return out;
}

api::Reply<api::GetAllActionsResponseObject> ActionsOperations::GetAllActions(
    const api::CallContext& ctx, api::GetAllActionsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(actions::handler::ActionsPage page,
                        handler_.GetAllActions(ServiceContext(ctx), ActionsParamsOf(request.params),
                                               request.body));
  api::GetAllActions200JSONResponse out;
  out.actions = std::move(page.actions);
  out.page_count = page.page_count;
  return out;
}

api::Reply<api::CreateDbCredentialsResponseObject> CredentialsOperations::CreateDbCredentials(
    const api::CallContext&, api::CreateDbCredentialsRequestObject request) {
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
  VORN_ASSIGN_OR_RETURN(models::ConnectionCredentialsInfoDto info,
                        handler_->VerifyDbCredentials(request.credentials_id, ctx.stop));
  return api::VerifyDbCredentials200JSONResponse(std::move(info));
}

api::Reply<api::ExecuteSqlAndGetResultResponseObject> SqlOperations::ExecuteSqlAndGetResult(
    const api::CallContext& ctx, api::ExecuteSqlAndGetResultRequestObject request) {
  VORN_ASSIGN_OR_RETURN(const models::ExecuteSqlRequest* body, Body(request.body));
  VORN_ASSIGN_OR_RETURN(models::SqlResultResponse r,
                        handler_->ExecuteSqlAndGetResult(request.params.page,
                                                         request.params.per_page, *body, ctx.stop));
  api::ExecuteSqlAndGetResult200JSONResponse out;
  out.error = std::move(r.error);
  out.meta = std::move(r.meta);
  out.page_count = r.page_count;
  out.rows = std::move(r.rows);
  out.total_rows = r.total_rows;
  return out;
}

api::Reply<api::AddReviewResponseObject> FeedbackOperations::AddReview(
    const api::CallContext& ctx, api::AddReviewRequestObject request) {
  std::optional<RequestMultipartParts> parts;
  if (request.body) parts.emplace(*request.body);
  VORN_ASSIGN_OR_RETURN(models::ReviewDto review,
                        handler_->AddReview(parts ? &*parts : nullptr, ctx.stop));
  return api::AddReview200JSONResponse(std::move(review));
}

Result<std::optional<reviews::MultipartReader::Part>> RequestMultipartParts::NextPart() {
  current_.reset();
  VORN_ASSIGN_OR_RETURN(std::optional<http::Part> next, reader_.NextPart());
  if (!next) return std::optional<Part>();
  Part out{next->FormName(), next->FileName()};
  current_ = std::move(next);
  return std::optional<Part>(std::move(out));
}

Result<std::string> RequestMultipartParts::ReadPart() {
  if (!current_) return Fail("no current multipart part");
  return std::string(current_->Data());
}

}  // namespace vorn::core::handler
