#include "internal/core/handler/params_handler.hpp"

#include <gtest/gtest.h>

#include "internal/common/composite.gen.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/service_test_fixture.hpp"

namespace vorn::core::handler {
namespace {

class ParamsRoutesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    user_id_ = AddUser("vorn-user");
    repo_ = std::make_shared<repository::UserParametersRepository>(db_);
    auto users = std::make_shared<FunctionUserProvider>([this]() -> Result<model::UserEntity> {
      if (fail_) return Fail("failed to find user by login: database is locked");
      return **users_repo_->FindByID(user_id_);
    });
    service_ = std::make_unique<params::Service>(repo_, users, *logger_);
    handler_ = std::make_shared<ParamsHandler>(*service_, *logger_);
    // The generated route table over the composite, then the area's route, as the service
    // serves them.
    composite_.params_handler = handler_;
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    handler_->RegisterRoutes(app_);
  }

  int64_t user_id_ = 0;
  bool fail_ = false;
  std::shared_ptr<repository::UserParametersRepository> repo_;
  std::unique_ptr<params::Service> service_;
  std::shared_ptr<ParamsHandler> handler_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  http::App app_;
};

TEST_F(ParamsRoutesTest, SaveAndRead) {
  auto none = Call(app_, "GET", "/core/parameters");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "[]");

  auto saved = Call(
      app_, "POST", "/core/parameters",
      R"([{"key":"a","value":{"type":"RANDOM_LONG", "from": 1}},)"
      R"({"key":"b"},{"key":"c","value":null}])");
  EXPECT_EQ(saved.status, 200);
  const std::string list =
      R"([{"key":"a","value":{"type":"RANDOM_LONG","from":1}},)"
      R"({"key":"b"},{"key":"c","value":null}])";
  EXPECT_EQ(saved.body, list);
  EXPECT_EQ(Call(app_, "GET", "/core/parameters").body, list);

  EXPECT_EQ(Call(app_, "POST", "/core/parameters", "null").body, "[]");
  EXPECT_EQ(Call(app_, "GET", "/core/parameters").body, "[]");
  EXPECT_EQ(Call(app_, "POST", "/core/parameters", "[]").body, "[]");
}

TEST_F(ParamsRoutesTest, Refusals) {
  ASSERT_EQ(Call(app_, "POST", "/core/parameters", R"([{"key":"keep"}])").status, 200);
  for (const char* body : {"", R"({"key":"a"})", "[1]", R"([{"key":5}])", "[{", "\"x\""}) {
    auto a = Call(app_, "POST", "/core/parameters", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.body, R"({"error":"invalid request body"})") << body;
  }
  auto dup = Call(app_, "POST", "/core/parameters", R"([{"key":"Id"},{"key":"ID"}])");
  EXPECT_EQ(dup.status, 400);
  EXPECT_EQ(dup.body, R"({"error":"duplicate parameter key: ID"})");
  EXPECT_EQ(Call(app_, "GET", "/core/parameters").body, R"([{"key":"keep"}])");
  EXPECT_EQ(Call(app_, "POST", "/core/parameters", R"([{"key":"a"},{"key":"a "}])").status, 200);

  fail_ = true;
  auto get = Call(app_, "GET", "/core/parameters");
  EXPECT_EQ(get.status, 500);
  EXPECT_EQ(get.body, R"({"error":"internal error"})");
  EXPECT_TRUE(lines_->Has("failed to get user parameters", {"database is locked"}));
  auto post = Call(app_, "POST", "/core/parameters", "[]");
  EXPECT_EQ(post.status, 500);
  EXPECT_EQ(post.body, R"({"error":"internal error"})");
  EXPECT_TRUE(lines_->Has("failed to set user parameters"));
}

}  // namespace
}  // namespace vorn::core::handler
