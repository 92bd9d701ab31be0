// The REST step: one saved request of the REST client, checked to belong to the node's
// collection, with the run's variables put into its URL, header values, query parameter values
// and raw body ("%{name}"), sent through the REST request service. A status of 400 or above fails
// the step; otherwise chosen values of the answer's JSON body and headers become run variables.
// Errors read "REST: ...".
#pragma once

#include <cstdint>
#include <memory>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/rest.gen.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::rest {
class RequestService;
}

namespace vorn::workflow::engine::steps {

// What the step needs of the REST request client.
class RestRequests {
 public:
  virtual ~RestRequests() = default;
  // The collection of the saved request (which the current user must be allowed to read).
  virtual Result<int64_t> CollectionOf(const CallContext& ctx, int64_t request_id) = 0;
  // The saved request as a request record, its defaults filled in.
  virtual Result<models::HttpRequestDto> Request(const CallContext& ctx, int64_t request_id) = 0;
  // The exchange; an error when no answer was obtained.
  virtual Result<models::HttpResponseDto> Send(const CallContext& ctx,
                                               const models::HttpRequestDto& request) = 0;
};

// The REST request service in that role.
std::shared_ptr<RestRequests> RestRequestsOver(std::shared_ptr<core::rest::RequestService> svc);

class RestStep {
 public:
  // Without `requests` every call fails with "REST executor is not configured"; without a store
  // the request is sent as stored and nothing is bound. `log` may be null.
  RestStep(std::shared_ptr<RestRequests> requests, std::shared_ptr<context::runtime::Store> store,
           log::Logger* log)
      : requests_(std::move(requests)), store_(std::move(store)), log_(log) {}

  // A header value that holds CR, LF or NUL once the variables are in fails with
  // "REST: header \"<name>\": value holds CR, LF or NUL" before anything is sent.
  Status Execute(const CallContext& ctx, int64_t scenario_id,
                 const models::RestPropertiesDto& props) const;

 private:
  std::shared_ptr<RestRequests> requests_;
  std::shared_ptr<context::runtime::Store> store_;
  log::Logger* log_;
};

// The run variables a successful answer binds: "bindingRules" (a JSON object of dotted body
// paths to variable references; not applied when it or the body is not such an object), then the
// enabled header rules (a header found by name letter case aside, with a non-empty value).
context::runtime::Variables RestResponseBindings(const models::RestPropertiesDto& props,
                                                 const models::HttpResponseDto& response);

}  // namespace vorn::workflow::engine::steps
