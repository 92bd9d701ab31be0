#include "internal/core/handler/scenarios/handler.hpp"

#include "internal/context/client.hpp"
#include "internal/context/workflow/engine_test_double.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/core/service/service_test_fixture.hpp"

namespace vorn::core::handler::scenarios {
namespace {

// The routes over a real database with an engine double that refuses deployments.
class ScenarioRoutesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    int64_t me = AddUser("vorn-user");
    core::scenarios::ServiceDeps d;
    d.repo = std::make_shared<repository::scenarios::Repository>(db_);
    d.user_repo = users_repo_;
    d.users = std::make_shared<FunctionUserProvider>([me]() -> Result<model::UserEntity> {
      return model::UserEntity{me, "vorn-user", {}, "{}"};
    });
    d.favorites = [this](const CallContext&) -> Result<std::vector<models::Favorite>> {
      if (favorites_fail_) return Fail("favorites unreadable");
      return std::vector<models::Favorite>{};
    };
    d.client = std::make_shared<context::ScenarioClient>(
        std::make_shared<context::runtime::Store>(), engine_);
    service_ = std::make_shared<core::scenarios::Service>(std::move(d), *logger_);
    handler_ = std::make_unique<Handler>(service_, *logger_);
    app_.SetErrorHandler(http::DefaultErrorHandler);
    handler_->RegisterRoutes(app_);
    engine_->deploy_result = Fail("engine rejected the document");
  }
  std::shared_ptr<context::workflow::EngineTestDouble> engine_ =
      std::make_shared<context::workflow::EngineTestDouble>();
  bool favorites_fail_ = false;
  std::shared_ptr<core::scenarios::Service> service_;
  std::unique_ptr<Handler> handler_;
  http::App app_;
};

// A validated save, rename or move whose deployment fails answers 502 with the deploy error and
// keeps the change; so does an import.
TEST_F(ScenarioRoutesTest, AFailedDeploymentAnswers502AndKeepsTheChange) {
  auto added = Call(app_, "POST", "/core/scenarios/first");
  ASSERT_EQ(added.status, 200) << added.body;
  const std::string bad = R"({"error":"engine rejected the document"})";
  auto saved = Call(app_, "PUT", "/core/scenarios", R"({"id":1,"name":"second"})");
  EXPECT_EQ(saved.status, 502);
  EXPECT_EQ(saved.body, bad);
  EXPECT_TRUE(lines_->Has("deploy scenario", {"engine rejected the document"}));
  EXPECT_NE(Call(app_, "GET", "/core/scenarios/1").body.find(R"("name":"second")"),
            std::string::npos);
  auto renamed = Call(app_, "PATCH", "/core/scenarios/1?scenarioName=third");
  EXPECT_EQ(renamed.status, 502);
  EXPECT_NE(Call(app_, "GET", "/core/scenarios/1").body.find(R"("name":"third")"),
            std::string::npos);

  auto imported =
      Call(app_, "POST", "/core/scenarios/imp/import", R"({"scenario":{"validated":true}})");
  EXPECT_EQ(imported.status, 502);
  EXPECT_EQ(imported.body, bad);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE name = 'imp'"), 1);
  auto not_validated = Call(app_, "POST", "/core/scenarios/plain/import", R"({"scenario":{}})");
  EXPECT_EQ(not_validated.status, 200) << "nothing to deploy";

  engine_->deploy_result = {};
  EXPECT_EQ(Call(app_, "PUT", "/core/scenarios", R"({"id":1})").status, 200);
  EXPECT_EQ(engine_->deployed.back().scenario_name, "third");
}

// A body is one JSON text: one followed by anything but white space is refused and changes
// nothing.
TEST_F(ScenarioRoutesTest, BodiesWithTextAfterTheValueAreRefused) {
  engine_->deploy_result = {};
  ASSERT_EQ(Call(app_, "POST", "/core/scenarios/first").status, 200);
  struct Case {
    const char* method;
    const char* target;
    std::string body;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"PUT", "/core/scenarios", R"({"id":1,"name":"second"} trailing)"},
           {"PUT", "/core/scenarios", R"({"id":1,"name":"second"}{"id":1,"name":"third"})"},
           {"PUT", "/core/scenarios", R"({"id":1,"name":"second"}})"},
           {"POST", "/core/scenarios/imp/import", R"({"scenario":{}}, garbage)"},
       }) {
    auto a = Call(app_, c.method, c.target, c.body);
    EXPECT_EQ(a.status, 400) << c.body;
    EXPECT_EQ(a.body, R"({"error":"invalid body"})") << c.body;
  }
  EXPECT_NE(Call(app_, "GET", "/core/scenarios/1").body.find(R"("name":"first")"),
            std::string::npos);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE name = 'imp'"), 0);
  auto spaced = Call(app_, "PUT", "/core/scenarios", "{\"id\":1,\"name\":\"second\"} \n");
  EXPECT_EQ(spaced.status, 200) << spaced.body;
}

TEST_F(ScenarioRoutesTest, ListFailuresAnswer500AndTheErrorTableHoldsItsOrder) {
  favorites_fail_ = true;
  auto list = Call(app_, "GET", "/core/scenarios");
  EXPECT_EQ(list.status, 500);
  EXPECT_EQ(list.body, R"({"error":"internal error"})");
  EXPECT_TRUE(lines_->Has("get scenarios", {"favorites unreadable"}));

  namespace cs = core::scenarios;
  struct Case {
    Error err;
    int status;
    std::string text;
  } cases[] = {
      {Error::Wrap("lookup", cs::kErrScenarioNotFound), 404, "lookup: scenario not found"},
      {cs::kErrGroupNotFound, 404, "scenario group not found"},
      {cs::kErrGroupAlreadyExists, 409, "scenario group with this name already exists"},
      {Error::WrapWith(cs::kErrValidation, "validation error: name required"), 400,
       "validation error: name required"},
      {cs::kErrScenarioRunning, 400, "scenario cannot be deleted while running"},
      {cs::kErrNotImplemented, 501, "not implemented"},
      {Error::WrapWith(cs::kErrDeploy, "deploy: no"), 502, "no"},
      {Error("disk I/O error"), 500, "internal error"},
  };
  for (const auto& c : cases) {
    HttpAnswer a = ScenarioHTTPError(c.err);
    EXPECT_EQ(a.status, c.status) << c.err.Text();
    EXPECT_EQ(a.text, c.text);
  }
}

// The strict import (the hand-written route answers HTTP requests; the composite still offers it).
TEST_F(ScenarioRoutesTest, StrictImportAnswersTheAreaStatuses) {
  ScenarioStrictHandler none(nullptr);
  auto st = none.ImportScenario({}, {"x", models::ScenarioImportRequest{}});
  ASSERT_TRUE(st.error());
  EXPECT_EQ(st.error()->Text(), "scenarios service is not configured");
  EXPECT_EQ(st.error()->FindCode(), 500);

  auto added = Call(app_, "POST", "/core/scenarios/taken");
  ASSERT_EQ(added.status, 200);
  ScenarioStrictHandler strict(service_);
  st = strict.ImportScenario({}, {"x", std::nullopt});
  ASSERT_TRUE(st.error());
  EXPECT_EQ(st.error()->Text(), "body required");
  EXPECT_EQ(st.error()->FindCode(), 400);
  models::ScenarioImportRequest req;
  req.scenario.emplace();
  st = strict.ImportScenario({}, {"taken", req});
  ASSERT_TRUE(st.error());
  EXPECT_EQ(st.error()->FindCode(), 409);
  EXPECT_EQ(st.error()->Text(), "scenario with this name already exists");
  auto ok = strict.ImportScenario({}, {" fresh ", req});
  EXPECT_FALSE(ok.error());
  EXPECT_TRUE(ok.object());
}

}  // namespace
}  // namespace vorn::core::handler::scenarios
