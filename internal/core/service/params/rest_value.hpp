// REST-valued parameters: a saved request is sent through the REST client's runner and a value is
// taken from its JSON answer by a JSONPath.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/jsonpath/jsonpath.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::core::params {

// What REST-valued parameters need of the REST request client. Both operations receive the
// context of the parameter being generated, whose request stack names the saved requests that
// are being sent further up the chain; SendRequest fills the request's own parameters with that
// same context. Implementations are safe for concurrent use.
class RestParamRunner {
 public:
  virtual ~RestParamRunner() = default;
  // The saved request with that id, or "request not found", an access error or a storage error.
  virtual Result<models::HttpRequestDto> GetRequestDTO(const CallContext& ctx,
                                                       int64_t request_id) = 0;
  // Sends the request; an answer with an error status is still an answer.
  virtual Result<models::HttpResponseDto> SendRequest(const CallContext& ctx,
                                                      const models::HttpRequestDto& request) = 0;
};

// The saved-request ids being sent along one chain of calls.
inline const ContextKey<std::vector<int64_t>> kRestRequestStackKey{"restRequestStack"};

// A context whose stack is the caller's with `id` appended; the caller's is left as it is.
CallContext WithPushedRestRequestID(const CallContext& ctx, int64_t id);
bool RestStackContains(const CallContext& ctx, int64_t id);

// Whether the first header named Content-Type (letter case aside) is application/json, with or
// without parameters.
bool HeaderIsJSONContentType(const std::map<std::string, std::string>& headers);

// A number as the value formatter writes a 64-bit float: the shortest digits that read back as
// the same value, plain for decimal exponents from -4 to 5 (42, 0.0001, 123456), else with an
// exponent of at least two digits (1e+06, 1.234567e+06, 1e-05).
std::string FormatNumber(double d);

// Texts larger than this are not produced from a JSONPath result.
inline constexpr size_t kMaxResultText = 16 << 20;

// The text of what a JSONPath found: null nothing, a text itself, numbers by FormatNumber, true
// and false, arrays as "[a 1]" and objects as "map[k:v k2:v2]" by ascending name, their elements
// written by the same rules.
Result<std::string> JSONPathResultToString(const jsonpath::Selection& found);
std::string NodeText(const jsonpath::Node& n);

}  // namespace vorn::core::params
