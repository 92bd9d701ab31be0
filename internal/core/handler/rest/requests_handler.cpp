#include "internal/core/handler/rest/requests_handler.hpp"

#include <fmt/format.h>

#include "internal/core/handler/respond.hpp"
#include "internal/core/handler/rest/route_input.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::rest {
namespace {

namespace cr = core::rest;
constexpr std::string_view kArea = "REST client";

template <class T>
Status Answer(http::Context& c, const T& v) {
  Result<std::string> text = cr::EncodeAny(v);
  if (!text) return ErrorJSON(c, 500, "internal error");
  return c.JSON(200, *text);
}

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

}  // namespace

Status RestRequestsHandler::MapErr(http::Context& c, const Error& e) {
  for (const Error* nf : {&cr::kErrRequestNotFound, &cr::kErrResponseNotFound,
                          &cr::kErrCollectionNotFound, &cr::kErrFolderNotFound}) {
    if (e.Is(*nf)) return ErrorJSON(c, 404, e.Text());
  }
  if (e.Is(cr::kErrDeprecatedRequestVersion)) return ErrorJSON(c, 409, e.Text());
  if (e.Is(cr::kErrInvalidPath) || e.Is(cr::kErrRequestSendFailed)) {
    return ErrorJSON(c, 400, e.Text());
  }
  if (e.Is(cr::kErrNotAllowed)) return ErrorJSON(c, 403, e.Text());
  logger_.Error("rest requests handler error", {log::Err(e)});
  return ErrorJSON(c, 500, "internal error");
}

void RestRequestsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, std::string(kArea), served, "/core/rest");
  auto svc = service_;

#define VORN_ID(var, name)              \
  auto var = ParseInt64(c.Param(name)); \
  if (!var) return ErrorJSON(c, 400, "invalid " name);
#define VORN_OPT_ID(var, name)         \
  auto var = OptionalQueryID(c, name); \
  if (!var) return ErrorJSON(c, 400, var.error().Text());
#define VORN_BODY(var, T) \
  auto var = Body<T>(c);  \
  if (!var) return ErrorJSON(c, 400, "invalid request body");
#define VORN_ANSWER(expr) \
  auto got = (expr);      \
  if (!got) return MapErr(c, got.error());

  g.GET("GetRequests", "/requests/:collectionId", [this, svc](http::Context& c) {
    VORN_ID(id, "collectionId");
    VORN_ANSWER(svc->GetRequests(ContextOf(c), *id, Flag(c, "showInternal")));
    return OkJSON(c, *got);
  });
  g.POST("AddRequest", "/requests/:collectionId", [this, svc](http::Context& c) {
    VORN_ID(id, "collectionId");
    VORN_BODY(body, models::HttpRequestDto);
    VORN_ANSWER(svc->AddRequest(ContextOf(c), *id, c.QueryParam("path").value_or(""),
                                Flag(c, "internal"), *body));
    return Answer(c, *got);
  });
  g.POST("AddRequestV1", "/v1/requests/:collectionId", [this, svc](http::Context& c) {
    VORN_ID(id, "collectionId");
    VORN_OPT_ID(parent, "parentId");
    VORN_BODY(body, models::HttpRequestDto);
    VORN_ANSWER(svc->AddRequestV1(ContextOf(c), *id, *parent, Flag(c, "internal"), *body));
    return Answer(c, *got);
  });
  g.PUT("UpdateRequest", "/requests", [this, svc](http::Context& c) {
    VORN_BODY(body, models::HttpRequestDto);
    VORN_ANSWER(svc->UpdateRequest(ContextOf(c), *body));
    return Answer(c, *got);
  });
  g.GET("GetRequestById", "/request/:id", [this, svc](http::Context& c) {
    VORN_ID(id, "id");
    VORN_ANSWER(svc->GetRequestDTO(ContextOf(c), *id));
    return c.JSON(200, FullView(*got));
  });
  g.PATCH("MoveRequestById", "/request/:id", [this, svc](http::Context& c) {
    VORN_ID(id, "id");
    auto collection = ParseInt64(c.QueryParam("collectionId").value_or(""));
    if (!collection) return ErrorJSON(c, 400, "invalid collectionId");
    VORN_ANSWER(
        svc->MoveRequestByPath(ContextOf(c), *id, *collection, c.QueryParam("path").value_or("")));
    return Answer(c, *got);
  });
  g.PATCH("MoveRequestByIdV1", "/v1/request/:id", [this, svc](http::Context& c) {
    VORN_ID(id, "id");
    auto collection = ParseInt64(c.QueryParam("collectionId").value_or(""));
    if (!collection) return ErrorJSON(c, 400, "invalid collectionId");
    VORN_OPT_ID(parent, "targetParentId");
    VORN_ANSWER(svc->MoveRequestByParent(ContextOf(c), *id, *collection, *parent));
    return Answer(c, *got);
  });
  g.DELETE("DeleteRequestById", "/request/:id", [this, svc](http::Context& c) {
    VORN_ID(id, "id");
    if (auto st = svc->DeleteRequest(ContextOf(c), *id); !st) return MapErr(c, st.error());
    return c.NoContent(200);
  });
  g.POST("SendRequest", "/request", [this, svc](http::Context& c) {
    VORN_BODY(body, models::HttpRequestDto);
    VORN_ANSWER(svc->SendRequest(ContextOf(c), *body));
    return Answer(c, *got);
  });
  g.POST("SendRequestMultiple", "/request/multiple", [this, svc](http::Context& c) {
    auto iterations = ParseInt64(c.QueryParam("iterations").value_or(""));
    if (!iterations) return ErrorJSON(c, 400, "invalid iterations");
    VORN_BODY(body, models::HttpRequestDto);
    VORN_ANSWER(svc->SendRequestMultiple(ContextOf(c), *iterations,
                                         c.QueryParam("delay").value_or(""), *body));
    return OkJSON(c, *got);
  });
  g.POST("CopyRequest", "/request/copy/:requestId", [this, svc](http::Context& c) {
    VORN_ID(id, "requestId");
    vorn::CallContext ctx = ContextOf(c);
    VORN_ANSWER(svc->CopyRequest(ctx, *id));
    if (got->id) (void)svc->DuplicateResponses(ctx, *id, *got->id);
    return c.NoContent(200);
  });
  g.POST("SaveResponse", "/:requestId/response", [this, svc](http::Context& c) {
    VORN_ID(id, "requestId");
    VORN_BODY(body, models::HttpRequestResponseDto);
    VORN_ANSWER(svc->SaveResponse(ContextOf(c), *id, *body));
    return Answer(c, *got);
  });
  g.GET("GetAllResponses", "/:requestId/response", [this, svc](http::Context& c) {
    VORN_ID(id, "requestId");
    VORN_ANSWER(svc->GetAllResponses(ContextOf(c), *id));
    return OkJSON(c, *got);
  });
  g.GET("GetResponse", "/response/:responseId", [this, svc](http::Context& c) {
    VORN_ID(id, "responseId");
    VORN_ANSWER(svc->GetResponse(ContextOf(c), *id));
    return Answer(c, *got);
  });
  g.POST("ExecuteResponseRequest", "/response/:responseId", [this, svc](http::Context& c) {
    VORN_ID(id, "responseId");
    VORN_BODY(body, models::HttpModifiedRequestDto);
    VORN_ANSWER(svc->ExecuteResponseRequest(ContextOf(c), *id, *body));
    return Answer(c, *got);
  });
  g.PUT("UpdateResponse", "/:responseId", [this, svc](http::Context& c) {
    VORN_ID(id, "responseId");
    VORN_BODY(body, models::HttpRequestResponseDto);
    VORN_ANSWER(svc->UpdateResponse(ContextOf(c), *id, *body));
    return Answer(c, *got);
  });
  g.DELETE("DeleteResponse", "/:responseId", [this, svc](http::Context& c) {
    VORN_ID(id, "responseId");
    if (auto st = svc->DeleteResponse(ContextOf(c), *id); !st) return MapErr(c, st.error());
    return c.NoContent(200);
  });
#undef VORN_ID
#undef VORN_OPT_ID
#undef VORN_BODY
#undef VORN_ANSWER
}

}  // namespace vorn::core::handler::rest
