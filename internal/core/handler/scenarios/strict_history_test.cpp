// The statuses and texts the scenario strict handler gives the history, version, monitoring and
// chart errors (answered by the server as 400 {"message": text}).
#include <gtest/gtest.h>

#include "internal/context/client.hpp"
#include "internal/context/workflow/engine_test_double.hpp"
#include "internal/core/handler/scenarios/handler.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/workflow/history/list/launch_history.hpp"
#include "internal/workflow/history/model/history_test_fixture.hpp"
#include "internal/workflow/history/model/repository.hpp"
#include "internal/workflow/history/monitoring/service.hpp"
#include "internal/workflow/history/version/service.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::scenarios {
namespace {

namespace wh = workflow::history;

class ScenarioStrictErrorsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    const int64_t me = AddUser("vorn-user");
    users_ = std::make_shared<FunctionUserProvider>([me]() -> Result<model::UserEntity> {
      return model::UserEntity{me, "vorn-user", {}, "{}"};
    });
    repo_ = std::make_shared<repository::scenarios::Repository>(db_);
    core::scenarios::ServiceDeps d;
    d.repo = repo_;
    d.user_repo = users_repo_;
    d.users = users_;
    d.favorites = [](const CallContext&) { return Result<std::vector<models::Favorite>>(); };
    d.client = std::make_shared<context::ScenarioClient>(
        std::make_shared<context::runtime::Store>(),
        std::make_shared<context::workflow::EngineTestDouble>());
    service_ = std::make_shared<core::scenarios::Service>(std::move(d), *logger_);
    model::scenarios::ScenarioEntity s;
    s.Name = "mine";
    s.UserID = s.AuthorID = me;
    s.Status = "CREATED";
    ASSERT_TRUE(repo_->InsertScenario(s));
    mine_ = s.ID;
  }
  // Hands the service the workflow side over `history`.
  void Install(std::shared_ptr<wh::Repository> history) {
    service_->SetLaunchHistory(std::make_shared<wh::LaunchHistoryList>(history));
    service_->SetVersionService(std::make_shared<wh::version::Service>(repo_, history, users_));
    service_->SetMonitoring(std::make_shared<wh::monitoring::Service>(repo_, users_, history));
  }

  std::shared_ptr<FunctionUserProvider> users_;
  std::shared_ptr<repository::scenarios::Repository> repo_;
  std::shared_ptr<core::scenarios::Service> service_;
  int64_t mine_ = 0;
  api::CallContext ctx_;
};

// "status text" of a reply's error, "ok" without one.
template <class R>
std::string Answer(const api::Reply<R>& r) {
  if (!r.error()) return "ok";
  return std::to_string(r.error()->FindCode()) + " " + r.error()->Text();
}

TEST_F(ScenarioStrictErrorsTest, WithoutTheService) {
  ScenarioStrictHandler none(nullptr);
  const std::string want = "500 scenarios service is not configured";
  EXPECT_EQ(Answer(none.GetScenarioHistory(ctx_, {})), want);
  EXPECT_EQ(Answer(none.GetScenarioVersions(ctx_, {})), want);
  EXPECT_EQ(Answer(none.CreateVersion(ctx_, {})), want);
  EXPECT_EQ(Answer(none.GetScenarioVersion(ctx_, {})), want);
  EXPECT_EQ(Answer(none.ChangeVersion(ctx_, {})), want);
  EXPECT_EQ(Answer(none.GetScenariosChart1(ctx_, {})), want);
  EXPECT_EQ(Answer(none.GetScenariosChart2(ctx_, {})), want);
  EXPECT_EQ(Answer(none.GetScenariosChart3(ctx_, {})), want);
}

TEST_F(ScenarioStrictErrorsTest, ErrorsAndTheirStatuses) {
  ScenarioStrictHandler h(service_);
  // No workflow side handed in yet: versions are not implemented, the rest is a server error.
  api::CreateVersionRequestObject create{mine_, {"v"}};
  EXPECT_EQ(Answer(h.CreateVersion(ctx_, create)), "501 not implemented");
  EXPECT_EQ(Answer(h.GetScenarioHistory(ctx_, {mine_, {}})), "500 internal error");
  EXPECT_EQ(Answer(h.GetScenariosChart3(ctx_, {})), "500 internal error");

  wh::testing::WorkflowDbFile file;
  Install(std::make_shared<wh::Repository>(file.db()));
  EXPECT_EQ(Answer(h.CreateVersion(ctx_, create)), "ok");
  EXPECT_EQ(Answer(h.CreateVersion(ctx_, {mine_, {" "}})), "400 validation error");
  EXPECT_EQ(Answer(h.GetScenarioVersions(ctx_, {mine_ + 1, {}})), "404 scenario not found");
  EXPECT_EQ(Answer(h.GetScenarioVersion(ctx_, {mine_, 99})), "404 scenario version not found");
  EXPECT_EQ(Answer(h.GetScenarioHistory(ctx_, {mine_ + 1, {}})), "404 scenario not found");
  api::GetScenariosChart1RequestObject theirs;
  theirs.body.emplace().initiator = 12345;
  EXPECT_EQ(Answer(h.GetScenariosChart1(ctx_, theirs)), "403 forbidden");
  api::GetScenariosChart2RequestObject unreadable;
  unreadable.body.emplace().start_time = "later";
  EXPECT_EQ(Answer(h.GetScenariosChart2(ctx_, unreadable)), "400 validation error: chart time");

  // A database that fails: a server error, whatever the operation.
  file.db()->Close();
  EXPECT_EQ(Answer(h.GetScenarioVersions(ctx_, {mine_, {}})), "500 internal error");
  EXPECT_EQ(Answer(h.GetScenarioHistory(ctx_, {mine_, {}})), "500 internal error");
  EXPECT_EQ(Answer(h.GetScenariosChart1(ctx_, {})), "500 internal error");
  EXPECT_EQ(Answer(h.GetScenariosChart3(ctx_, {})), "500 internal error");
}

}  // namespace
}  // namespace vorn::core::handler::scenarios
