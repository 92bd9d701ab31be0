// The composite behind the whole route table on a real server: every operation that nothing
// implements answers 400 {"message":"unimplemented"} as a plain error (nothing reaches the recovery
// step), and the server goes on serving.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "internal/common/one_request_test_support.hpp"
#include "internal/common/vorn_strict_handler.hpp"
#include "internal/platform/http/middleware.hpp"
#include "pkg/api/server.gen.hpp"
#include "pkg/api/strict.gen.hpp"

namespace vorn::common {
namespace {

using Answer = vorn::testing::OneAnswer;

Answer Send(uint16_t port, const std::string& request) {
  return vorn::testing::SendOneRequest(port, request);
}

std::string Sample(const api::ParamInfo& p) {
  if (p.type == "integer") return "1";
  if (p.type == "boolean") return "true";
  if (p.format == "date-time") return "2024-01-02T03:04:05Z";
  return "x";
}

// A request for `op` with sample path values and its required query parameters, and a multipart
// body, which the operations with a multipart body need and the others leave unread or bind as
// an empty form.
std::string RequestFor(const api::OperationInfo& op) {
  std::string target;
  size_t index = 0;
  std::string_view route = op.route;
  for (size_t pos = 0; pos < route.size();) {
    size_t end = route.find('/', pos + 1);
    if (end == std::string_view::npos) end = route.size();
    std::string_view seg = route.substr(pos, end - pos);
    if (seg.rfind("/:", 0) == 0) {
      target += "/" + Sample(op.params[index++]);
    } else if (seg == "/*") {
      target += "/logo.png";
    } else {
      target += seg;
    }
    pos = end;
  }
  std::string query;
  for (const auto& p : op.params) {
    if (p.in != api::ParamIn::kQuery || !p.required) continue;
    query += (query.empty() ? "?" : "&") + std::string(p.name) + "=" + Sample(p);
  }
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"a.txt\"\r\n\r\nhi\r\n--b--\r\n";
  return std::string(op.method) + " " + target + query +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(VornStrictHandlerTest, EveryUnimplementedOperationAnswersAndTheServerGoesOn) {
  VornStrictHandler composite;  // every slot empty
  auto strict = api::NewStrictHandler(composite, {});
  std::mutex mu;
  std::vector<std::string> log;
  http::App app;
  app.Use(http::Recovery(
      [&](std::string_view line) {
        std::lock_guard lk(mu);
        log.emplace_back(line);
      },
      app.GetErrorHandler()));
  api::RegisterHandlersWithBaseURL(app.Routes(), *strict, "");
  http::ServerOptions opts;
  opts.port = "0";
  http::Server server(app, opts);
  ASSERT_TRUE(server.Listen());
  server.Start();

  int count = 0;
  for (const auto& op : api::kOperations) {
    if (op.served != api::Served::kUnimplemented && op.served != api::Served::kShadowed) continue;
    ++count;
    Answer a = Send(server.Port(), RequestFor(op));
    EXPECT_EQ(a.status, 400) << op.name << " " << op.route;
    EXPECT_EQ(a.body, R"({"message":"unimplemented"})"
                      "\n")
        << op.name << " " << op.route;
  }
  EXPECT_EQ(count, 48);

  // Still serving, and no placeholder went through the recovery step.
  Answer again = Send(
      server.Port(), "GET /core/features HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"message":"unimplemented"})"
                        "\n");
  ASSERT_TRUE(server.Shutdown(std::chrono::seconds(5)));
  std::lock_guard lk(mu);
  EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
}  // namespace vorn::common
