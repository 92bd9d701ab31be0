// The requests service of the REST request client: saved requests and their saved responses,
// and the sending of requests. It is also the runner of REST-valued user parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/rest/entities.hpp"
#include "internal/core/service/params/rest_value.hpp"
#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::repository::rest {
class RestRequestRepository;
class RestResponseRepository;
}  // namespace vorn::core::repository::rest

namespace vorn::core::rest {

class CollectionsService;
class FoldersService;

// A multiple send repeats at most this many times.
inline constexpr int64_t kMaxIterations = 1000;
// The most a multiple send holds of its answers' bodies and headers in all: the last answers
// that fit are kept whole, each earlier one as its summary (status, size, duration), its body
// left out and its headers replaced by kBodyDroppedHeader (this bound, in bytes).
inline constexpr size_t kMaxMultipleSendBytes = limits::kMaxAnswerBytes;
inline constexpr const char* kBodyDroppedHeader = "X-Vorn-Body-Dropped";

// Fills what a stored request leaves out: empty lists, {"type":"NO_AUTH"}, {"type":"NONE"} and
// the default settings, member by member.
void ApplyHttpRequestDefaults(models::HttpRequestDto& request);

// A stored authorization text as its record, rebuilt so that it carries its kind's members only;
// nothing for an empty text or "null". Fails with "authorization BASIC: %w" and the like.
Result<std::optional<models::HttpAuthorization>> DecodeAuthorizationColumn(const std::string& text);

// The request record of a stored row: columns decoded, the authorization completed from its
// stored text, the defaults applied; no author and no saved-responses mark.
Result<models::HttpRequestDto> DecodeRequestRow(const model::rest::RequestEntity& row);

// The URL as it may be logged: no user information, and the values of query parameters whose
// names look like secrets (token, key, secret, password, auth, signature, session ...) masked.
std::string RedactURL(std::string_view url);

class RequestService : public params::RestParamRunner {
 public:
  RequestService(std::shared_ptr<repository::rest::RestRequestRepository> requests,
                 std::shared_ptr<repository::rest::RestResponseRepository> responses,
                 std::shared_ptr<CollectionsService> collections,
                 std::shared_ptr<FoldersService> folders,
                 std::shared_ptr<service::UserProvider> users, params::Service* params,
                 log::Logger& logger);

  // Sending ---------------------------------------------------------------------------------------
  Result<models::HttpResponseDto> SendRequest(const CallContext& ctx,
                                              const models::HttpRequestDto& request) override;
  Result<std::vector<models::HttpResponseDto>> SendRequestMultiple(
      const CallContext& ctx, int64_t iterations, std::string_view delay,
      const models::HttpRequestDto& request);

  // Saved requests -------------------------------------------------------------------------------
  Result<model::rest::RequestEntity> GetRequest(const CallContext& ctx, int64_t id);
  Result<models::HttpRequestDto> GetRequestDTO(const CallContext& ctx, int64_t id) override;
  Result<std::vector<models::HttpRequestDto>> GetRequests(const CallContext& ctx,
                                                          int64_t collection_id,
                                                          bool show_internal);
  Result<models::HttpRequestDto> AddRequest(const CallContext& ctx, int64_t collection_id,
                                            std::string_view path, bool internal,
                                            const models::HttpRequestDto& request);
  Result<models::HttpRequestDto> AddRequestV1(const CallContext& ctx, int64_t collection_id,
                                              std::optional<int64_t> parent_id, bool internal,
                                              const models::HttpRequestDto& request);
  Result<models::HttpRequestDto> UpdateRequest(const CallContext& ctx,
                                               const models::HttpRequestDto& request);
  Result<models::HttpRequestDto> MoveRequestByPath(const CallContext& ctx, int64_t id,
                                                   int64_t collection_id, std::string_view path);
  Result<models::HttpRequestDto> MoveRequestByParent(const CallContext& ctx, int64_t id,
                                                     int64_t collection_id,
                                                     std::optional<int64_t> parent_id);
  // Removes the request and its saved responses.
  Status DeleteRequest(const CallContext& ctx, int64_t id);
  Result<models::HttpRequestDto> CopyRequest(const CallContext& ctx, int64_t id);
  Status DuplicateResponses(const CallContext& ctx, int64_t source_id, int64_t target_id);

  // Saved responses ------------------------------------------------------------------------------
  Result<models::HttpRequestResponseDto> SaveResponse(const CallContext& ctx, int64_t request_id,
                                                      const models::HttpRequestResponseDto& in);
  Result<models::HttpRequestResponseDto> GetResponse(const CallContext& ctx, int64_t id);
  Result<models::HttpRequestResponseDto> UpdateResponse(const CallContext& ctx, int64_t id,
                                                        const models::HttpRequestResponseDto& in);
  Status DeleteResponse(const CallContext& ctx, int64_t id);
  Result<std::vector<models::HttpAllRequestResponseDto>> GetAllResponses(const CallContext& ctx,
                                                                         int64_t request_id);
  Result<models::HttpExecutedRequestResponseDto> ExecuteResponseRequest(
      const CallContext& ctx, int64_t id, const models::HttpModifiedRequestDto& changed);

 private:
  Result<models::HttpRequestDto> ToRequestDTO(const model::rest::RequestEntity& row,
                                              bool with_saved_responses);

  Result<models::HttpRequestResponseDto> ToResponseDTO(
      const model::rest::RestRequestResponseEntity& row);
  Result<model::rest::RestRequestResponseEntity> ReadResponse(const CallContext& ctx, int64_t id);

  std::shared_ptr<repository::rest::RestRequestRepository> requests_;
  std::shared_ptr<repository::rest::RestResponseRepository> responses_;
  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<FoldersService> folders_;
  std::shared_ptr<service::UserProvider> users_;
  params::Service* params_;
  log::Logger& logger_;
};

}  // namespace vorn::core::rest
