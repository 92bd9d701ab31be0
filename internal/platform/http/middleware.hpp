// The frame's middleware: request log, Host check, session check, recovery, CORS and the "userId"
// value.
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

// Refuses, 401, every request that does not present `secret` in the session cookie
// (http/session.hpp), whatever its path or method, the WebSocket upgrade included. A CORS preflight
// (OPTIONS with Origin and Access-Control-Request-Method) passes: a browser never sends cookies
// with one, and it runs no handler. The comparison takes the same time whatever the cookie holds.
// An empty `secret` lets every request pass (a backend started without one: tests, `make backend`).
MiddlewareFunc SessionCheck(std::string secret);
// True when one of the request's Cookie headers carries `secret` as the session cookie.
bool PresentsSession(const Request& r, std::string_view secret);

// Catches an unhandled failure inside the request, writes "[PANIC RECOVER] %v %s" with the stack,
// and answers it through `on_error`.
MiddlewareFunc Recovery(LineWriter out, ErrorHandler on_error);

// CORS for the allowed origins only, with credentials (the session cookie; no exposed headers, no
// cache age). Every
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
