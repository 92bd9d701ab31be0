// The frame's middleware: request log, Host check, recovery, CORS and the "userId" value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/http/http.hpp"

namespace vorn::http {

using LineWriter = std::function<void(std::string_view line)>;
// Writes to standard output, one whole line per call.
LineWriter StdoutWriter();

// One JSON line per request (none for "/health"); an error from the inner chain is answered by
// `on_error` first, so the status is known, and not passed further out.
MiddlewareFunc RequestLogger(LineWriter out, ErrorHandler on_error);

// Refuses requests whose Host is not a loopback name (localhost, 127.0.0.0/8, ::1), so that a web
// page on another site cannot reach the backend through a rebound DNS name.
MiddlewareFunc HostCheck();
bool IsLoopbackHost(std::string_view host_header);

// Catches an unhandled failure inside the request, writes "[PANIC RECOVER] %v %s" with the stack,
// and answers it through `on_error`.
MiddlewareFunc Recovery(LineWriter out, ErrorHandler on_error);

// CORS for the allowed origins only (no credentials, no exposed headers, no cache age). Every
// "OPTIONS" request is a preflight answered 204.
// A foreign web page cannot act through the backend: before any handler runs, a request of any
// method is refused when its Origin is present and not allowed, or when its Sec-Fetch-Site says
// "cross-site" or "same-site" and its Origin is not allowed.
MiddlewareFunc Cors(std::vector<std::string> allowed_origins);
// The rule above; `origin_allowed`: the request's Origin is one of the allowed ones.
bool ForeignRequest(const Request& r, bool origin_allowed);

// Sets "userId" to the current user's id, "1" when it cannot be found. Requests for the paths in
// `not_for` (the health probe, the version record) never use it and skip the lookup.
using CurrentUserId = std::function<Result<int64_t>()>;
MiddlewareFunc UserId(CurrentUserId lookup, std::vector<std::string> not_for = {});

}  // namespace vorn::http
