// One HTTP exchange over libcurl: a prepared request in, status, headers, body, timing and the
// answering address out. Connections are pooled process-wide; proxies come from the standard
// environment variables, certificates are checked against the system trust store, gzip answers
// are decoded, no cookies are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::rest {

// Bodies larger than this are kept cut at this size.
inline constexpr size_t kMaxResponseBody = 32u << 20;
// Request bodies larger than this are refused.
inline constexpr size_t kMaxRequestBody = 32u << 20;
// Set on an answer whose body was cut at kMaxResponseBody.
inline constexpr const char* kTruncatedHeader = "X-Vorn-Body-Truncated";

struct PreparedRequest {
  std::string method;
  std::string url;
  // Names in canonical form, in sending order; several of one name are all sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // Whole-exchange limit; none when absent.
  std::optional<std::chrono::milliseconds> timeout;
  bool follow_redirects = true;
  // Bodies longer than this are cut here and marked with kTruncatedHeader.
  size_t max_body = kMaxResponseBody;
  // Certificates of these authorities are trusted in place of the system's store (tests only).
  std::string ca_file;
};

struct ExchangeResult {
  int64_t status = 0;
  std::map<std::string, std::string> headers;  // canonical name -> values joined by ", "
  std::string body;
  bool truncated = false;
  std::chrono::milliseconds duration{0};
  std::string remote_address;  // host of the final URL, ":port" when the URL names one
};

// Fails with the client's cause: no connection, time limit (also one that passes inside the
// body), TLS, a body cut short ("the answer's body was cut short: ..."), too many redirects
// ("stopped after 10 redirects"), or "context canceled" once the context's stop token fires.
Result<ExchangeResult> Exchange(const CallContext& ctx, const PreparedRequest& request);

// "content-type" -> "Content-Type"; a name with a character header names may not hold is kept.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace vorn::core::rest
