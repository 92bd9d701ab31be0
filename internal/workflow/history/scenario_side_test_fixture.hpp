// Test support for the services over both databases: the main database with the current user
// "vorn-user" and another user, the scenario repository, and a workflow database whose clock the
// test sets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/workflow/history/model/history_test_fixture.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history::testing {

class ScenarioSideTest : public core::ServiceTest {
 protected:
  void SetUp() override {
    core::ServiceTest::SetUp();
    me_ = AddUser("vorn-user");
    other_ = AddUser("other");
    wf_ = std::make_unique<WorkflowDbFile>();
    history_ = std::make_shared<Repository>(wf_->db(), [this] { return now_; });
    scenarios_ = std::make_shared<core::repository::scenarios::Repository>(db_);
    users_ =
        std::make_shared<core::FunctionUserProvider>([this]() -> Result<core::model::UserEntity> {
          if (user_error_) return Fail(*user_error_);
          return core::model::UserEntity{me_, "vorn-user", Time::NowUtc(), "{}"};
        });
  }
  void TearDown() override {
    history_.reset();
    wf_.reset();
    core::ServiceTest::TearDown();
  }

  // A scenario of `user` (the current one by default) created at `created`.
  core::model::scenarios::ScenarioEntity AddScenario(
      const std::string& name, std::optional<int64_t> user = std::nullopt,
      std::string_view created = "2026-01-10T08:00:00.123456789Z") {
    core::model::scenarios::ScenarioEntity e;
    e.Name = name;
    e.UserID = e.AuthorID = user.value_or(me_);
    e.Status = "CREATED";
    e.CreationDate = T(created);
    EXPECT_TRUE(scenarios_->InsertScenario(e));
    return e;
  }
  int64_t Launch(int64_t scenario, std::string_view start, std::string_view end = {},
                 std::string_view state = "DONE", bool scheduled = false) {
    return testing::Launch(*history_, &now_, scenario, start, end, state, scheduled);
  }

  int64_t me_ = 0, other_ = 0;
  std::optional<Error> user_error_;
  Time now_ = Time::NowUtc();
  std::unique_ptr<WorkflowDbFile> wf_;
  std::shared_ptr<Repository> history_;
  std::shared_ptr<core::repository::scenarios::Repository> scenarios_;
  std::shared_ptr<core::FunctionUserProvider> users_;
  CallContext ctx_;
};

}  // namespace vorn::workflow::history::testing
