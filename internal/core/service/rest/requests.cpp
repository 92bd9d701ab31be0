// Saved requests and their saved responses.
#include <algorithm>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/common/paths.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::rest {
namespace {

namespace mr = model::rest;

// The member's JSON text: "null" when absent, the fallback when it cannot be encoded.
template <class T>
std::string MustJSON(const std::optional<T>& v, std::string_view fallback) {
  if (!v) return "null";
  auto text = EncodeAny(*v);
  return text ? *text : std::string(fallback);
}

}  // namespace

Result<std::vector<models::HttpRequestDto>> RequestService::GetRequests(const CallContext& ctx,
                                                                        int64_t collection_id,
                                                                        bool show_internal) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, users_->GetUser());
  VORN_ASSIGN_OR_RETURN(auto rows, requests_->FindAllByCollectionID(collection_id));
  std::vector<models::HttpRequestDto> out;
  for (const auto& row : rows) {
    if (row.user_id != me.id || (row.internal && !show_internal)) continue;
    if (auto dto = ToRequestDTO(row, true)) out.push_back(std::move(*dto));
  }
  return out;
}

Result<models::HttpRequestDto> RequestService::AddRequest(const CallContext& ctx,
                                                          int64_t collection_id,
                                                          std::string_view path, bool internal,
                                                          const models::HttpRequestDto& in) {
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  std::string where = path.empty() ? "/" : std::string(path);
  VORN_TRY(folders_->GetFolderByAbsolutePath(ctx, collection_id, where));
  VORN_ASSIGN_OR_RETURN(model::UserEntity me, users_->GetUser());
  mr::RequestEntity row;
  row.name = in.name.value_or("New Request");
  row.author_id = row.user_id = me.id;
  row.url = in.url.value_or("");
  row.method = in.method ? in.method->str() : std::string("GET");
  row.http_params = MustJSON(in.http_params, "[]");
  row.authorization = MustJSON(in.authorization, "{}");
  row.headers = MustJSON(in.headers, "[]");
  row.body = MustJSON(in.body, "{}");
  row.settings = MustJSON(in.settings, "{}");
  row.params = MustJSON(in.params, "[]");
  row.scripts = MustJSON(in.scripts, "{}");
  row.collection_id = collection_id;
  row.path = where;
  row.internal = internal;
  row.updated_at = Time::Now();
  VORN_TRY(requests_->Save(row));
  return ToRequestDTO(row, true);
}

Result<models::HttpRequestDto> RequestService::AddRequestV1(const CallContext& ctx,
                                                            int64_t collection_id,
                                                            std::optional<int64_t> parent_id,
                                                            bool internal,
                                                            const models::HttpRequestDto& in) {
  std::string path = "/";
  if (parent_id) {
    VORN_ASSIGN_OR_RETURN(path, folders_->FolderAbsolutePath(ctx, *parent_id));
  }
  return AddRequest(ctx, collection_id, path, internal, in);
}

Result<models::HttpRequestDto> RequestService::UpdateRequest(const CallContext& ctx,
                                                             const models::HttpRequestDto& in) {
  if (!in.id) return Fail("id is required");
  VORN_ASSIGN_OR_RETURN(mr::RequestEntity row, GetRequest(ctx, *in.id));
  if (in.updated && in.updated->instant < row.updated_at.instant) {
    return Fail(kErrDeprecatedRequestVersion);
  }
  if (in.name) row.name = *in.name;
  if (in.url) row.url = *in.url;
  if (in.method) row.method = in.method->str();
  if (in.http_params) row.http_params = MustJSON(in.http_params, "[]");
  if (in.authorization) row.authorization = MustJSON(in.authorization, "{}");
  if (in.headers) row.headers = MustJSON(in.headers, "[]");
  if (in.body) row.body = MustJSON(in.body, "{}");
  if (in.settings) row.settings = MustJSON(in.settings, "{}");
  if (in.params) row.params = MustJSON(in.params, "[]");
  if (in.scripts) row.scripts = MustJSON(in.scripts, "{}");
  if (in.internal) row.internal = *in.internal;
  if (in.path) row.path = *in.path;
  row.updated_at = Time::Now();
  VORN_TRY(requests_->Save(row));
  return ToRequestDTO(row, true);
}

Result<models::HttpRequestDto> RequestService::MoveRequestByPath(const CallContext& ctx, int64_t id,
                                                                 int64_t collection_id,
                                                                 std::string_view path) {
  VORN_ASSIGN_OR_RETURN(mr::RequestEntity row, GetRequest(ctx, id));
  VORN_TRY(collections_->EnsureCollectionReadAccess(ctx, collection_id));
  std::string where = path.empty() ? "/" : std::string(path);
  VORN_TRY(folders_->GetFolderByAbsolutePath(ctx, collection_id, where));
  if (collection_id != row.collection_id) return Fail(kErrCollectionNotFound);
  row.path = where;
  row.updated_at = Time::Now();
  VORN_TRY(requests_->Save(row));
  return ToRequestDTO(row, true);
}

Result<models::HttpRequestDto> RequestService::MoveRequestByParent(
    const CallContext& ctx, int64_t id, int64_t collection_id, std::optional<int64_t> parent_id) {
  std::string path = "/";
  if (parent_id) {
    VORN_ASSIGN_OR_RETURN(path, folders_->FolderAbsolutePath(ctx, *parent_id));
  }
  return MoveRequestByPath(ctx, id, collection_id, path);
}

Status RequestService::DeleteRequest(const CallContext& ctx, int64_t id) {
  VORN_TRY(GetRequest(ctx, id));
  VORN_TRY(responses_->DeleteByRequestID(id));
  return requests_->DeleteByID(id);
}

Result<models::HttpRequestDto> RequestService::CopyRequest(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(mr::RequestEntity source, GetRequest(ctx, id));
  VORN_ASSIGN_OR_RETURN(auto siblings,
                        requests_->FindAllByCollectionIDAndPath(source.collection_id, source.path));
  std::vector<std::string> taken;
  for (const auto& s : siblings) {
    if (s.user_id == source.user_id) taken.push_back(s.name);
  }
  mr::RequestEntity copy = source;
  copy.id = 0;
  copy.name = UniqueName(source.name, taken);
  copy.updated_at = Time::Now();
  VORN_TRY(requests_->Save(copy));
  return ToRequestDTO(copy, true);
}

Status RequestService::DuplicateResponses(const CallContext&, int64_t source_id,
                                          int64_t target_id) {
  VORN_ASSIGN_OR_RETURN(auto list, responses_->FindAllByRequestID(source_id));
  for (auto r : list) {
    r.id = 0;
    r.request_id = target_id;
    VORN_TRY(responses_->Save(r));
  }
  return {};
}

// Saved responses --------------------------------------------------------------------------------

Result<models::HttpRequestResponseDto> RequestService::ToResponseDTO(
    const mr::RestRequestResponseEntity& row) {
  models::HttpRequestResponseDto out;
  out.type = "RESPONSE";
  out.id = row.id;
  out.name = row.name;
  out.path = row.path;
  models::HttpModifiedRequestDto req;
  req.url = row.url;
  req.method = models::HttpMethod(row.method.String());
  VORN_TRY(DecodeColumn(row.request_params, req.params, "[]models.Param"));
  VORN_TRY(DecodeColumn(row.request_http_params, req.http_params, "[]models.HttpParam"));
  VORN_TRY(DecodeColumn(row.request_headers, req.headers, "[]models.HttpHeader"));
  VORN_TRY(DecodeColumn(row.request_body, req.body, "models.HttpBody"));
  out.request = std::move(req);
  models::HttpResponseDto resp;
  VORN_TRY(DecodeColumn(row.network, resp.network, "models.NetworkMetadataDto"));
  VORN_TRY(DecodeColumn(row.headers, resp.headers, "map[string]string"));
  resp.body = json::Bytes{row.body};
  resp.duration = row.duration;
  resp.status = row.status;
  resp.size = row.size;
  out.response = std::move(resp);
  return out;
}

Result<mr::RestRequestResponseEntity> RequestService::ReadResponse(const CallContext& ctx,
                                                                   int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, responses_->FindByID(id));
  if (!row) return Fail(kErrResponseNotFound);
  VORN_TRY(GetRequest(ctx, row->request_id));
  return *row;
}

Result<models::HttpRequestResponseDto> RequestService::SaveResponse(
    const CallContext& ctx, int64_t request_id, const models::HttpRequestResponseDto& in) {
  VORN_ASSIGN_OR_RETURN(mr::RequestEntity request, GetRequest(ctx, request_id));
  mr::RestRequestResponseEntity row;
  row.request_id = request_id;
  row.name = in.name.value_or("Response");
  const auto* resp = in.response ? &*in.response : nullptr;
  row.network = resp ? MustJSON(resp->network, "{}") : "null";
  row.headers = resp ? MustJSON(resp->headers, "{}") : "null";
  if (resp && resp->body) row.body = resp->body->data;
  row.duration = resp ? resp->duration.value_or(0) : 0;
  row.status = resp ? resp->status.value_or(0) : 0;
  row.size = resp ? resp->size.value_or(0) : 0;
  const auto* req = in.request ? &*in.request : nullptr;
  row.url = req && req->url ? *req->url : request.url;
  row.method = req && req->method ? mr::HTTPMethodDB(req->method->str()) : request.method;
  row.request_params = req ? MustJSON(req->params, "[]") : "null";
  row.request_http_params = req ? MustJSON(req->http_params, "[]") : "null";
  row.request_headers = req ? MustJSON(req->headers, "[]") : "null";
  row.request_body = req ? MustJSON(req->body, "{}") : "null";
  row.authorization = request.authorization;
  row.path = in.path.value_or(request.path);
  VORN_TRY(responses_->Save(row));
  return ToResponseDTO(row);
}

Result<models::HttpRequestResponseDto> RequestService::GetResponse(const CallContext& ctx,
                                                                   int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto row, ReadResponse(ctx, id));
  return ToResponseDTO(row);
}

Result<models::HttpRequestResponseDto> RequestService::UpdateResponse(
    const CallContext& ctx, int64_t id, const models::HttpRequestResponseDto& in) {
  VORN_ASSIGN_OR_RETURN(auto row, ReadResponse(ctx, id));
  if (in.id && *in.id != id) return Fail("id in body does not match responseId in path");
  if (in.name) row.name = *in.name;
  if (in.response) {
    const auto& r = *in.response;
    row.network = MustJSON(r.network, row.network);
    row.headers = MustJSON(r.headers, row.headers);
    row.body = r.body ? r.body->data : "";
    row.duration = r.duration.value_or(0);
    row.status = r.status.value_or(0);
    row.size = r.size.value_or(0);
  }
  if (in.request) {
    const auto& q = *in.request;
    if (q.url) row.url = *q.url;
    if (q.method) row.method = q.method->str();
    row.request_params = MustJSON(q.params, row.request_params);
    row.request_http_params = MustJSON(q.http_params, row.request_http_params);
    row.request_headers = MustJSON(q.headers, row.request_headers);
    row.request_body = MustJSON(q.body, row.request_body);
  }
  if (in.path) row.path = *in.path;
  VORN_TRY(responses_->Save(row));
  return ToResponseDTO(row);
}

Status RequestService::DeleteResponse(const CallContext& ctx, int64_t id) {
  VORN_TRY(ReadResponse(ctx, id));
  return responses_->DeleteByID(id);
}

Result<std::vector<models::HttpAllRequestResponseDto>> RequestService::GetAllResponses(
    const CallContext& ctx, int64_t request_id) {
  VORN_TRY(GetRequest(ctx, request_id));
  VORN_ASSIGN_OR_RETURN(auto rows, responses_->FindAllByRequestID(request_id));
  std::vector<models::HttpAllRequestResponseDto> out;
  for (const auto& r : rows) out.push_back({r.id, r.name});
  return out;
}

Result<models::HttpExecutedRequestResponseDto> RequestService::ExecuteResponseRequest(
    const CallContext& ctx, int64_t id, const models::HttpModifiedRequestDto& changed) {
  VORN_ASSIGN_OR_RETURN(auto row, ReadResponse(ctx, id));
  models::HttpRequestDto send;
  send.type = "REQUEST";
  send.id = changed.id;
  send.name = changed.name;
  send.url = changed.url;
  send.params = changed.params;
  send.http_params = changed.http_params;
  send.body = changed.body;
  send.headers = changed.headers;
  send.method = models::HttpMethod(row.method.String());
  VORN_ASSIGN_OR_RETURN(models::HttpResponseDto got, SendRequest(ctx, send));
  models::HttpExecutedRequestResponseDto out;
  out.request = std::move(send);
  out.response = std::move(got);
  return out;
}

}  // namespace vorn::core::rest
