#include "internal/core/handler/scenarios/handler.hpp"

#include "internal/common/composite.gen.hpp"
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
    // The generated route table over the composite, as the service serves it.
    composite_.scenario_handler = std::make_shared<Handler>(service_, *logger_);
    strict_ = api::NewStrictHandler(composite_, {});
    app_.SetErrorHandler(http::DefaultErrorHandler);
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    engine_->deploy_result = Fail("engine rejected the document");
  }
  std::shared_ptr<context::workflow::EngineTestDouble> engine_ =
      std::make_shared<context::workflow::EngineTestDouble>();
  bool favorites_fail_ = false;
  std::shared_ptr<core::scenarios::Service> service_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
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

// An import answers the area's statuses: a body is required, a taken name is 409, the name is
// taken without its surrounding spaces.
TEST_F(ScenarioRoutesTest, ImportAnswersTheAreaStatuses) {
  engine_->deploy_result = {};
  ASSERT_EQ(Call(app_, "POST", "/core/scenarios/taken").status, 200);
  const std::string req = R"({"scenario":{}})";
  struct Case {
    const char* target;
    std::string body;
    int status;
    std::string answer;  // the whole body, or a part of it after "~"
  } cases[] = {
      {"/core/scenarios/x/import", "", 400, R"({"error":"invalid body"})"},
      {"/core/scenarios/taken/import", req, 409,
       R"({"error":"scenario with this name already exists"})"},
      {"/core/scenarios/%20fresh%20/import", req, 200, R"(~"name":"fresh")"},
  };
  for (const Case& c : cases) {
    auto a = Call(app_, "POST", c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.target << ": " << a.body;
    if (c.answer.front() == '~') {
      EXPECT_NE(a.body.find(c.answer.substr(1)), std::string::npos) << c.target << ": " << a.body;
    } else {
      EXPECT_EQ(a.body, c.answer) << c.target;
    }
  }
}

// A body is read before the query's texts are judged: "null" is refused like an empty body, and
// a share with an empty shareResources and an unreadable body is refused for its body.
TEST_F(ScenarioRoutesTest, BodiesAreReadBeforeTheQuerysTexts) {
  engine_->deploy_result = {};
  ASSERT_EQ(Call(app_, "POST", "/core/scenarios/first").status, 200);
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    const char* answer;
  } cases[] = {
      {"PUT", "/core/scenarios", "null", R"({"error":"invalid body"})"},
      {"POST", "/core/scenarios/imp/import", "null", R"({"error":"invalid body"})"},
      {"POST", "/core/scenarios/share/1?shareResources=true", "null",
       R"({"error":"invalid body"})"},
      {"POST", "/core/scenarios/share/1?shareResources=", "{", R"({"error":"invalid body"})"},
      {"POST", "/core/scenarios/share/1?shareResources=", "{}",
       R"({"error":"shareResources is required"})"},
  };
  for (const Case& c : cases) {
    auto a = Call(app_, c.method, c.target, c.body);
    EXPECT_EQ(a.status, 400) << c.target;
    EXPECT_EQ(a.body, c.answer) << c.target;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE name = 'imp'"), 0);
}

}  // namespace
}  // namespace vorn::core::handler::scenarios
