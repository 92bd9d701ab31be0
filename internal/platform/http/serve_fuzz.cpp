// A whole request through the backend's middleware chain and router, as the server hands it over
// after reading: method, target, headers and body all as the client sent them. The input is
// "METHOD TARGET\n" then "Name: value" lines, an empty line and the body.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
#include "internal/platform/json/json_text.hpp"

namespace {

using namespace vorn::http;

struct Backend {
  App app;
  Backend() {
    LineWriter discard = [](std::string_view) {};
    app.Use(RequestLogger(discard, app.GetErrorHandler()));
    app.Use(HostCheck());
    app.Use(Recovery(discard, app.GetErrorHandler()));
    app.Use(Cors({"vorn://localhost", "http://localhost:21820", "http://127.0.0.1:21820"}));
    app.GET("/health", [](Context& c) { return c.String(200, "OK"); });
    app.GET("/core/items/:name", [](Context& c) {
      std::string body = "{\"name\":" + vorn::json::Quoted(c.Param("name")) + ",\"q\":[";
      for (const auto& v : c.Query().Values("q")) body += vorn::json::Quoted(v) + ",";
      if (body.back() == ',') body.pop_back();
      body += "]}";
      return c.JSON(200, body);
    });
    app.POST("/core/items/:name", [](Context& c) {
      return c.JSON(201, "{\"body\":" + vorn::json::Quoted(c.Req().body) + "}");
    });
    app.GET("/core/fail/*", [](Context& c) -> vorn::Status {
      return vorn::Fail(HttpError(404, "no " + c.Param("*")));
    });
    app.GET("/core/panic", [](Context&) -> vorn::Status { throw std::runtime_error("boom"); });
    app.Use(UserId(nullptr));
  }
};

std::string_view Line(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Backend backend;
  std::string_view rest = vorn::fuzz::Text(data, size);
  std::string_view first = Line(rest);
  Request req;
  size_t blank = first.find(' ');
  req.method = std::string(first.substr(0, blank));
  req.target = blank == std::string_view::npos ? std::string() : std::string(first.substr(blank + 1));
  auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  if (q != std::string::npos) req.raw_query = req.target.substr(q + 1);
  while (!rest.empty()) {
    std::string_view line = Line(rest);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.Add(line.substr(0, colon), std::string(value));
  }
  req.host = req.headers.Get("Host");
  req.remote_addr = "127.0.0.1:40000";
  req.body = std::string(rest);

  Context ctx(std::move(req));
  backend.app.Serve(ctx);
  FUZZ_CHECK(ctx.Committed());
  FUZZ_CHECK(ctx.Resp().status >= 200 && ctx.Resp().status <= 599);
  return 0;
}
