#include "internal/context/server.hpp"

#include <gtest/gtest.h>

#include "internal/context/workflow/engine_test_double.hpp"
#include "internal/core/handler/handler_test_support.hpp"

namespace vorn::context {
namespace {

// The run-context handlers over the store and an engine double, served in-process.
class ContextServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>(store_, engine_,
                                       [this](int64_t id) -> Result<bool> { return id != 666; });
    app_.SetErrorHandler(http::DefaultErrorHandler);
    contextapi::RegisterHandlersWithBaseURL(app_, *server_, "");
  }
  core::handler::Answer Post(std::string target, std::vector<std::string> headers = {}) {
    http::Request r;
    r.method = "POST";
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    for (const auto& h : headers) {
      auto colon = h.find(':');
      r.headers.Add(h.substr(0, colon), h.substr(colon + 2));
    }
    http::Context c(std::move(r));
    app_.Serve(c);
    return {c.Resp().status, c.Resp().body, ""};
  }

  std::shared_ptr<runtime::Store> store_ = std::make_shared<runtime::Store>();
  std::shared_ptr<workflow::EngineTestDouble> engine_ =
      std::make_shared<workflow::EngineTestDouble>();
  std::unique_ptr<Server> server_;
  http::App app_;
};

TEST_F(ContextServerTest, StartPassesTokenAndFlagAndEmptiesTheRunWhenItBegins) {
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    std::string token;
    bool scheduled;
  } cases[] = {
      {"/context/scenarios/7", {}, ".", false},
      {"/context/scenarios/7?scheduled=true", {"Authorization: "}, ".", true},
      {"/context/scenarios/7", {"authorization: Bearer abc"}, "Bearer abc", false},
  };
  for (const auto& c : cases) {
    store_->MergeVariables(7, {{"v", json::Value::Int(1)}});
    auto a = Post(c.target, c.headers);
    EXPECT_EQ(a.status, 200) << a.body;
    ASSERT_FALSE(engine_->starts.empty());
    EXPECT_EQ(engine_->starts.back().token, c.token) << c.target;
    EXPECT_EQ(engine_->starts.back().scheduled, c.scheduled) << c.target;
    EXPECT_EQ(store_->GetContextMap(7)->size(), c.token == "." && !c.scheduled ? 0u : 1u)
        << "the first start begins at once, the later ones wait behind it";
  }
  engine_->FinishRun(7);
  EXPECT_TRUE(store_->GetContextMap(7)->empty());

  auto foreign = Post("/context/scenarios/666");
  EXPECT_EQ(foreign.body, "{\"message\":\"scenario not found\"}\n");
  EXPECT_EQ(engine_->starts.size(), 3u) << "another user's scenario never reaches the engine";
}

TEST_F(ContextServerTest, EngineErrorsReachTheClientAsMessages) {
  engine_->start_result = Fail("start refused");
  engine_->stop_result = Fail("cancel failed");
  engine_->deploy_result = Fail("deploy refused");
  EXPECT_EQ(Post("/context/scenarios/8").body, "{\"message\":\"start refused\"}\n");
  EXPECT_EQ(Post("/context/scenarios/stop/8").body, "{\"message\":\"cancel failed\"}\n");
  EXPECT_FALSE(store_->Running(8));
  EXPECT_EQ(Post("/context/scenarios/stop/666").body, "{\"message\":\"scenario not found\"}\n");
  EXPECT_EQ(engine_->stops, std::vector<int64_t>{8});
}

}  // namespace
}  // namespace vorn::context
