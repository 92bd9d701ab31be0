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

// Fills what a stored request leaves out: empty lists, {"type":"NO_AUTH"}, {"type":"NONE"} and
// the default settings, member by member.
void ApplyHttpRequestDefaults(models::HttpRequestDto& request);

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

 private:
  Result<models::HttpRequestDto> ToRequestDTO(const model::rest::RequestEntity& row,
                                              bool with_saved_responses);

  std::shared_ptr<repository::rest::RestRequestRepository> requests_;
  std::shared_ptr<repository::rest::RestResponseRepository> responses_;
  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<FoldersService> folders_;
  std::shared_ptr<service::UserProvider> users_;
  params::Service* params_;
  log::Logger& logger_;
};

}  // namespace vorn::core::rest
