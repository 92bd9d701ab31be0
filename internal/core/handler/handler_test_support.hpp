// Test support for the route handlers: requests served in-process through an App.
#pragma once

#include <string>

#include "internal/platform/http/http.hpp"

namespace vorn::core::handler {

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
};

// A request of `method` for `target` (path and query), nothing else set.
inline http::Request RequestFor(std::string method, const std::string& target) {
  http::Request r;
  r.method = std::move(method);
  r.target = target;
  auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.raw_query = target.substr(q + 1);
  return r;
}

// Serves one request through the app's routes, middleware and error handler. The body of a JSON
// answer is given without its closing line feed.
inline Answer Call(const http::App& app, std::string method, std::string target,
                   std::string body = "") {
  http::Request r = RequestFor(std::move(method), target);
  r.host = "127.0.0.1:21820";
  r.remote_addr = "127.0.0.1:5555";
  if (!body.empty()) r.headers.Set("Content-Type", "application/json");
  r.body = std::move(body);
  http::Context c(std::move(r));
  app.Serve(c);
  Answer a;
  a.status = c.Resp().status;
  a.body = c.Resp().body;
  if (!a.body.empty() && a.body.back() == '\n') a.body.pop_back();
  a.content_type = c.Resp().headers.Get("Content-Type");
  return a;
}

}  // namespace vorn::core::handler
