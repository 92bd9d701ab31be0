#include "internal/core/handler/rest/requests_handler.hpp"

#include <fmt/format.h>

#include "internal/core/handler/rest/route_input.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::handler::rest {
namespace {

namespace cr = core::rest;

template <class T>
std::string Or(const std::optional<T>& v, std::string_view absent) {
  if (!v) return std::string(absent);
  Result<std::string> text = cr::EncodeAny(*v);
  return text ? *text : std::string(absent);
}

std::string Quote(std::string_view s) { return *json::Encode(std::string(s)); }

std::string SettingsView(const std::optional<models::HttpRequestSettingsDto>& s) {
  models::HttpRequestSettingsDto d = s.value_or(models::HttpRequestSettingsDto{});
  auto b = [](const std::optional<bool>& v, bool dflt) {
    return v.value_or(dflt) ? "true" : "false";
  };
  models::SSLSettingsDto ssl = d.ssl.value_or(models::SSLSettingsDto{});
  models::RedirectSettingsDto redirect = d.redirect.value_or(models::RedirectSettingsDto{});
  return fmt::format(
      R"({{"ssl":{{"SSLEnabled":{},"useServerCipherSuite":{},"protocolsDisabled":{},"cipherSuites":{}}},)"
      R"("redirect":{{"allowAutomaticallyRedirects":{},"maxNumbersOfRedirect":{}}},)"
      R"("urlEncodingEnabled":{},"requestTimeout":{},"enableStrictHttpParser":{}}})",
      b(ssl.ssl_enabled, false), b(ssl.use_server_cipher_suite, false),
      Or(ssl.protocols_disabled, "[]"), Or(ssl.cipher_suites, "[]"),
      b(redirect.allow_automatically_redirects, true),
      redirect.max_numbers_of_redirect.value_or(50), b(d.url_encoding_enabled, true),
      d.request_timeout.value_or(0), b(d.enable_strict_http_parser, false));
}

// Every member written, in the order the interface reads them.
std::string FullView(const models::HttpRequestDto& r) {
  std::string out = "{";
  out += "\"type\":" + Quote(r.type.str());
  out += ",\"path\":" + (r.path ? Quote(*r.path) : "null");
  out += ",\"id\":" + (r.id ? std::to_string(*r.id) : "null");
  out += ",\"name\":" + (r.name ? Quote(*r.name) : "null");
  out += ",\"author\":" + Or(r.author, "null");
  out += ",\"url\":" + Quote(r.url.value_or(""));
  out += ",\"method\":" + Quote(r.method ? r.method->str() : "GET");
  out += ",\"httpParams\":" + Or(r.http_params, "[]");
  out += ",\"authorization\":" + Or(r.authorization, R"({"type":"NO_AUTH"})");
  out += ",\"headers\":" + Or(r.headers, "[]");
  out += ",\"body\":" + Or(r.body, R"({"type":"NONE"})");
  out += ",\"settings\":" + SettingsView(r.settings);
  out += std::string(",\"internal\":") + (r.internal.value_or(false) ? "true" : "false");
  out += ",\"params\":" + Or(r.params, "[]");
  out += ",\"updated\":" + (r.updated ? Quote(FormatRFC3339(*r.updated, true)) : "null");
  out += ",\"hasSavedResponses\":null,\"scripts\":null}";
  return out;
}

Failure RequestFailure(log::Logger& lg, const Error& e) {
  for (const Error* nf : {&cr::kErrRequestNotFound, &cr::kErrResponseNotFound,
                          &cr::kErrCollectionNotFound, &cr::kErrFolderNotFound}) {
    if (e.Is(*nf)) return {404, e.Text()};
  }
  if (e.Is(cr::kErrDeprecatedRequestVersion)) return {409, e.Text()};
  if (e.Is(cr::kErrInvalidPath) || e.Is(cr::kErrRequestSendFailed)) return {400, e.Text()};
  if (e.Is(cr::kErrNotAllowed)) return {403, e.Text()};
  lg.Error("rest requests handler error", {log::Err(e)});
  return {500, "internal error"};
}

}  // namespace

template <class Ok, class R, class T>
api::Reply<R> RestRequestsHandler::ReplyOf(Result<T> got,
                                           api::Reply<R> (*failed)(int, std::string)) {
  if (!got) return Answer(failed, RequestFailure(logger_, got.error()));
  if constexpr (std::is_same_v<T, void>) {
    return Ok();
  } else {
    return Ok(std::move(*got));
  }
}

// Saved requests.

api::Reply<api::GetRequestsResponseObject> RestRequestsHandler::GetRequests(
    const api::CallContext& ctx, api::GetRequestsRequestObject r) {
  return ReplyOf<api::GetRequests200JSONResponse>(
      service_->GetRequests(ContextOf(ctx), r.collection_id, Flag(r.params.show_internal)),
      api::GetRequestsErrorAnswer);
}

api::Reply<api::AddRequestResponseObject> RestRequestsHandler::AddRequest(
    const api::CallContext& ctx, api::AddRequestRequestObject r) {
  return ReplyOf<api::AddRequest200JSONResponse>(
      service_->AddRequest(ContextOf(ctx), r.collection_id, r.params.path.value_or(""),
                           Flag(r.params.internal), BodyOf(r.body)),
      api::AddRequestErrorAnswer);
}

api::Reply<api::AddRequestV1ResponseObject> RestRequestsHandler::AddRequestV1(
    const api::CallContext& ctx, api::AddRequestV1RequestObject r) {
  return ReplyOf<api::AddRequestV1200JSONResponse>(
      service_->AddRequestV1(ContextOf(ctx), r.collection_id, r.params.parent_id,
                             Flag(r.params.internal), BodyOf(r.body)),
      api::AddRequestV1ErrorAnswer);
}

api::Reply<api::UpdateRequestResponseObject> RestRequestsHandler::UpdateRequest(
    const api::CallContext& ctx, api::UpdateRequestRequestObject r) {
  return ReplyOf<api::UpdateRequest200JSONResponse>(
      service_->UpdateRequest(ContextOf(ctx), BodyOf(r.body)), api::UpdateRequestErrorAnswer);
}

api::Reply<api::GetRequestByIdResponseObject> RestRequestsHandler::GetRequestById(
    const api::CallContext& ctx, api::GetRequestByIdRequestObject r) {
  auto got = service_->GetRequestDTO(ContextOf(ctx), r.id);
  if (!got) return Answer(api::GetRequestByIdErrorAnswer, RequestFailure(logger_, got.error()));
  return api::GetRequestById200JSONResponse(FullView(*got));
}

api::Reply<api::MoveRequestByIdResponseObject> RestRequestsHandler::MoveRequestById(
    const api::CallContext& ctx, api::MoveRequestByIdRequestObject r) {
  return ReplyOf<api::MoveRequestById200JSONResponse>(
      service_->MoveRequestByPath(ContextOf(ctx), r.id, r.params.collection_id,
                                  r.params.path.value_or("")),
      api::MoveRequestByIdErrorAnswer);
}

api::Reply<api::MoveRequestByIdV1ResponseObject> RestRequestsHandler::MoveRequestByIdV1(
    const api::CallContext& ctx, api::MoveRequestByIdV1RequestObject r) {
  return ReplyOf<api::MoveRequestByIdV1200JSONResponse>(
      service_->MoveRequestByParent(ContextOf(ctx), r.id, r.params.collection_id,
                                    r.params.target_parent_id),
      api::MoveRequestByIdV1ErrorAnswer);
}

api::Reply<api::DeleteRequestByIdResponseObject> RestRequestsHandler::DeleteRequestById(
    const api::CallContext& ctx, api::DeleteRequestByIdRequestObject r) {
  return ReplyOf<api::DeleteRequestById200Response>(service_->DeleteRequest(ContextOf(ctx), r.id),
                                                    api::DeleteRequestByIdErrorAnswer);
}

api::Reply<api::CopyRequestResponseObject> RestRequestsHandler::CopyRequest(
    const api::CallContext& call, api::CopyRequestRequestObject r) {
  vorn::CallContext ctx = ContextOf(call);
  auto got = service_->CopyRequest(ctx, r.request_id);
  if (!got) return Answer(api::CopyRequestErrorAnswer, RequestFailure(logger_, got.error()));
  if (got->id) (void)service_->DuplicateResponses(ctx, r.request_id, *got->id);
  return api::CopyRequest200Response();
}

// Sending.

api::Reply<api::SendRequestResponseObject> RestRequestsHandler::SendRequest(
    const api::CallContext& ctx, api::SendRequestRequestObject r) {
  return ReplyOf<api::SendRequest200JSONResponse>(
      service_->SendRequest(ContextOf(ctx), BodyOf(r.body)), api::SendRequestErrorAnswer);
}

api::Reply<api::SendRequestMultipleResponseObject> RestRequestsHandler::SendRequestMultiple(
    const api::CallContext& ctx, api::SendRequestMultipleRequestObject r) {
  return ReplyOf<api::SendRequestMultiple200JSONResponse>(
      service_->SendRequestMultiple(ContextOf(ctx), r.params.iterations,
                                    r.params.delay.value_or(""), BodyOf(r.body)),
      api::SendRequestMultipleErrorAnswer);
}

// Saved responses.

api::Reply<api::SaveResponseResponseObject> RestRequestsHandler::SaveResponse(
    const api::CallContext& ctx, api::SaveResponseRequestObject r) {
  return ReplyOf<api::SaveResponse200JSONResponse>(
      service_->SaveResponse(ContextOf(ctx), r.request_id, BodyOf(r.body)),
      api::SaveResponseErrorAnswer);
}

api::Reply<api::GetAllResponsesResponseObject> RestRequestsHandler::GetAllResponses(
    const api::CallContext& ctx, api::GetAllResponsesRequestObject r) {
  return ReplyOf<api::GetAllResponses200JSONResponse>(
      service_->GetAllResponses(ContextOf(ctx), r.request_id), api::GetAllResponsesErrorAnswer);
}

api::Reply<api::GetResponseResponseObject> RestRequestsHandler::GetResponse(
    const api::CallContext& ctx, api::GetResponseRequestObject r) {
  return ReplyOf<api::GetResponse200JSONResponse>(
      service_->GetResponse(ContextOf(ctx), r.response_id), api::GetResponseErrorAnswer);
}

api::Reply<api::ExecuteResponseRequestResponseObject> RestRequestsHandler::ExecuteResponseRequest(
    const api::CallContext& ctx, api::ExecuteResponseRequestRequestObject r) {
  return ReplyOf<api::ExecuteResponseRequest200JSONResponse>(
      service_->ExecuteResponseRequest(ContextOf(ctx), r.response_id, BodyOf(r.body)),
      api::ExecuteResponseRequestErrorAnswer);
}

api::Reply<api::UpdateResponseResponseObject> RestRequestsHandler::UpdateResponse(
    const api::CallContext& ctx, api::UpdateResponseRequestObject r) {
  return ReplyOf<api::UpdateResponse200JSONResponse>(
      service_->UpdateResponse(ContextOf(ctx), r.response_id, BodyOf(r.body)),
      api::UpdateResponseErrorAnswer);
}

api::Reply<api::DeleteResponseResponseObject> RestRequestsHandler::DeleteResponse(
    const api::CallContext& ctx, api::DeleteResponseRequestObject r) {
  return ReplyOf<api::DeleteResponse200Response>(
      service_->DeleteResponse(ContextOf(ctx), r.response_id), api::DeleteResponseErrorAnswer);
}

}  // namespace vorn::core::handler::rest
