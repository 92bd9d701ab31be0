#include "internal/core/service/rest/request_service.hpp"

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::rest {
namespace {

// Rebuilds the authorization from its stored text so that it carries its kind's members only.
Status Rehydrate(const std::string& text, models::HttpAuthorization& auth) {
  std::string type = auth.type.str();
  models::HttpAuthorization rebuilt;
  if (type == "BASIC") {
    models::BasicHttpAuthorization read;
    if (auto st = read.UnmarshalJSON(text); !st) return FailWrap("authorization BASIC", st.error());
    models::BasicHttpAuthorization only;
    only.type = "BASIC";
    only.username = read.username;
    only.password = read.password;
    VORN_TRY(rebuilt.FromBasicHttpAuthorization(only));
  } else if (type == "BEARER") {
    models::BearerHttpAuthorization read;
    if (auto st = read.UnmarshalJSON(text); !st)
      return FailWrap("authorization BEARER", st.error());
    models::BearerHttpAuthorization only;
    only.type = "BEARER";
    only.token = read.token;
    VORN_TRY(rebuilt.FromBearerHttpAuthorization(only));
  } else if (type == "AWS_SIGNATURE") {
    models::AWSSignatureHttpAuthorization read;
    if (auto st = read.UnmarshalJSON(text); !st) {
      return FailWrap("authorization AWS_SIGNATURE", st.error());
    }
    models::AWSSignatureHttpAuthorization only;
    only.type = "AWS_SIGNATURE";
    only.access_key = read.access_key;
    only.secret_key = read.secret_key;
    only.region = read.region;
    only.service_name = read.service_name;
    only.session_token = read.session_token;
    VORN_TRY(rebuilt.FromAWSSignatureHttpAuthorization(only));
  } else {
    return {};
  }
  rebuilt.type = type;
  auth = std::move(rebuilt);
  return {};
}

}  // namespace

void ApplyHttpRequestDefaults(models::HttpRequestDto& r) {
  if (!r.http_params) r.http_params.emplace();
  if (!r.headers) r.headers.emplace();
  if (!r.params) r.params.emplace();
  if (!r.authorization || r.authorization->type.empty()) {
    models::HttpAuthorization a;
    (void)a.UnmarshalJSON(R"({"type":"NO_AUTH"})");
    r.authorization = std::move(a);
  }
  if (!r.body || r.body->type.empty()) {
    models::HttpBody b;
    (void)b.UnmarshalJSON(R"({"type":"NONE"})");
    r.body = std::move(b);
  }
  auto& s = r.settings ? *r.settings : r.settings.emplace();
  if (!s.enable_strict_http_parser) s.enable_strict_http_parser = false;
  if (!s.request_timeout) s.request_timeout = 0;
  if (!s.url_encoding_enabled) s.url_encoding_enabled = true;
  auto& redirect = s.redirect ? *s.redirect : s.redirect.emplace();
  if (!redirect.allow_automatically_redirects) redirect.allow_automatically_redirects = true;
  if (!redirect.max_numbers_of_redirect) redirect.max_numbers_of_redirect = 50;
  auto& ssl = s.ssl ? *s.ssl : s.ssl.emplace();
  if (!ssl.ssl_enabled) ssl.ssl_enabled = false;
  if (!ssl.cipher_suites) ssl.cipher_suites.emplace();
  if (!ssl.protocols_disabled) ssl.protocols_disabled.emplace();
  if (!ssl.use_server_cipher_suite) ssl.use_server_cipher_suite = false;
}

RequestService::RequestService(std::shared_ptr<repository::rest::RestRequestRepository> requests,
                               std::shared_ptr<repository::rest::RestResponseRepository> responses,
                               std::shared_ptr<CollectionsService> collections,
                               std::shared_ptr<FoldersService> folders,
                               std::shared_ptr<service::UserProvider> users,
                               params::Service* params, log::Logger& logger)
    : requests_(std::move(requests)),
      responses_(std::move(responses)),
      collections_(std::move(collections)),
      folders_(std::move(folders)),
      users_(std::move(users)),
      params_(params),
      logger_(logger) {}

Result<model::rest::RequestEntity> RequestService::GetRequest(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, requests_->FindByID(id));
  if (!row) return Fail(kErrRequestNotFound);
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, row->collection_id));
  return *row;
}

Result<models::HttpRequestDto> RequestService::GetRequestDTO(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, GetRequest(ctx, id));
  return ToRequestDTO(row, false);
}

Result<std::optional<models::HttpAuthorization>> DecodeAuthorizationColumn(
    const std::string& text) {
  std::optional<models::HttpAuthorization> auth;
  VORN_TRY(DecodeColumn(text, auth, "models.HttpAuthorization"));
  if (auth && !text::TrimSpace(text).empty()) VORN_TRY(Rehydrate(text, *auth));
  return auth;
}

Result<models::HttpRequestDto> DecodeRequestRow(const model::rest::RequestEntity& row) {
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.id = row.id;
  r.name = row.name;
  r.url = row.url;
  r.path = row.path;
  r.internal = row.internal;
  r.method = models::HttpMethod(row.method.String());
  r.updated = row.updated_at;
  VORN_TRY(DecodeColumn(row.http_params, r.http_params, "[]models.HttpParam"));
  VORN_TRY(DecodeColumn(row.headers, r.headers, "[]models.HttpHeader"));
  VORN_TRY(DecodeColumn(row.params, r.params, "[]models.Param"));
  VORN_TRY(DecodeColumn(row.settings, r.settings, "models.HttpRequestSettingsDto"));
  VORN_TRY(DecodeColumn(row.scripts, r.scripts, "models.RestScriptsDto"));
  VORN_TRY(DecodeColumn(row.body, r.body, "models.HttpBody"));
  VORN_ASSIGN_OR_RETURN(r.authorization, DecodeAuthorizationColumn(row.authorization));
  ApplyHttpRequestDefaults(r);
  return r;
}

Result<models::HttpRequestDto> RequestService::ToRequestDTO(const model::rest::RequestEntity& row,
                                                            bool with_saved_responses) {
  VORN_ASSIGN_OR_RETURN(models::HttpRequestDto r, DecodeRequestRow(row));
  if (auto me = users_->GetUser()) {
    models::ShortUserDto author;
    author.id = me->id;
    author.login = me->login;
    r.author = std::move(author);
  }
  if (with_saved_responses) {
    if (auto n = requests_->CountResponses(row.id)) r.has_saved_responses = *n > 0;
  }
  return r;
}

}  // namespace vorn::core::rest
