#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::rest {
namespace {

// Sends from many tasks at once share the connection pool.
TEST(SendConcurrentTest, ManyTasksSendAtOnce) {
  http::App app;
  app.GET("/n", [](http::Context& c) { return c.String(200, c.QueryParam("i").value_or("")); });
  http::ServerOptions o;
  o.port = "0";
  http::Server server(app, o);
  ASSERT_TRUE(server.Listen());
  server.Start();
  std::atomic<int> right{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        PreparedRequest req;
        req.method = "GET";
        std::string tag = std::to_string(t * 100 + i);
        req.url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/n?i=" + tag;
        auto got = Exchange(CallContext(), req);
        if (got && got->status == 200 && got->body == tag) ++right;
      }
    });
  }
  for (auto& t : tasks) t.join();
  EXPECT_EQ(right.load(), 80);
  (void)server.Shutdown(std::chrono::seconds(5));
}

}  // namespace
}  // namespace vorn::core::rest
