#include "internal/workflow/engine/steps/sub_scenario.hpp"

#include <gtest/gtest.h>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {
namespace {

class SubScenarioTest : public core::repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    ASSERT_TRUE(db_->Exec("INSERT INTO users (login) VALUES ('owner'), ('other')"));
    deps_.store = std::make_shared<context::runtime::Store>();
    deps_.scenarios = std::make_shared<core::repository::scenarios::Repository>(db_);
    parent_ = Insert("parent", 1);
    child_ = Insert("child", 1);
    theirs_ = Insert("theirs", 2);
    // The child run: records what it was given and sets sum = x + 1, or fails when asked.
    deps_.runner = &runner_;
    runner_.run = [this](const CallContext& ctx, int64_t id, bool scheduled) -> Result<int64_t> {
      calls_.push_back(
          {id, scheduled, ctx.Value(kSubScenarioDepth) ? *ctx.Value(kSubScenarioDepth) : 0,
           ctx.Value(kScenarioChain) ? *ctx.Value(kScenarioChain) : std::vector<int64_t>{}});
      auto vars = deps_.store->GetContextMap(id).value_or(context::runtime::Variables{});
      child_seen_ = vars.size();
      if (fail_) return Fail("SCRIPT: boom");
      if (auto x = vars.find("x"); x != vars.end()) {
        deps_.store->MergeVariables(id,
                                    {{"sum", json::Value::Int(std::stoll(x->second.text()) + 1)}});
      }
      return 3;
    };
  }
  int64_t Insert(std::string name, int64_t user) {
    core::model::scenarios::ScenarioEntity s;
    s.Name = std::move(name);
    s.UserID = s.AuthorID = user;
    s.Status = "CREATED";
    EXPECT_TRUE(deps_.scenarios->InsertScenario(s));
    return s.ID;
  }
  json::Value Node(std::string props) {
    return *json::Parse(R"({"uuid":"sub","type":"SUB_SCENARIO","properties":)" + props + "}");
  }
  std::string Var(int64_t id, const std::string& name) {
    auto v = deps_.store->GetContextMap(id);
    return v && v->contains(name) ? json::Serialize(v->at(name)) : "<none>";
  }

  struct Call {
    int64_t id;
    bool scheduled;
    int depth;
    std::vector<int64_t> chain;
  };
  struct Runner : ScenarioRunner {
    std::function<Result<int64_t>(const CallContext&, int64_t, bool)> run;
    Result<int64_t> RunNested(const CallContext& ctx, const ScenarioRunInput& in,
                              const NestedRun& nested) override {
      EXPECT_GT(nested.parent, 0);
      if (nested.begins) nested.begins();
      auto r = run(ctx, in.scenario_id, in.scheduled);
      if (r && nested.succeeded) nested.succeeded();
      return r;
    }
  } runner_;
  SubScenarioDeps deps_;
  int64_t parent_ = 0, child_ = 0, theirs_ = 0;
  std::vector<Call> calls_;
  size_t child_seen_ = 0;
  bool fail_ = false;
};

TEST_F(SubScenarioTest, VariablesGoInAndOutThroughTheMaps) {
  deps_.store->Start(parent_);
  deps_.store->MergeVariables(parent_,
                              {{"y", json::Value::Int(5)}, {"total", json::Value::Int(0)}});
  deps_.store->MergeVariables(child_, {{"stale", json::Value::Int(1)}});
  const std::string props =
      fmt::format(R"({{"scenarioId":{},"inputVariables":{{"x":"y","nope":"absent"}},)"
                  R"("outputVariables":{{"total":"sum","kept":"absent"}}}})",
                  child_);
  const CallContext ctx = CallContext().WithValue(kParentScheduledKey, true);
  ASSERT_TRUE(RunSubScenario(ctx, parent_, Node(props), deps_));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].id, child_);
  EXPECT_TRUE(calls_[0].scheduled);  // the parent's launch type
  EXPECT_EQ(calls_[0].depth, 1);
  EXPECT_EQ(calls_[0].chain, std::vector<int64_t>{parent_});
  EXPECT_EQ(child_seen_, 1u);  // x alone: the child's context was emptied first
  EXPECT_EQ(Var(parent_, "total"), "6");
  EXPECT_EQ(Var(parent_, "kept"), "<none>");

  // A failing child copies nothing back.
  fail_ = true;
  deps_.store->MergeVariables(parent_, {{"y", json::Value::Int(10)}});
  auto st = RunSubScenario({}, parent_, Node(props), deps_);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), fmt::format("SUB_SCENARIO sub: run child {}: SCRIPT: boom", child_));
  EXPECT_EQ(Var(parent_, "total"), "6");
}

TEST_F(SubScenarioTest, RefusalsComeBeforeAnythingOfTheChildIsTouched) {
  auto with = [](int depth, std::vector<int64_t> chain) {
    return CallContext().WithValue(kSubScenarioDepth, depth).WithValue(kScenarioChain, chain);
  };
  const std::string child = fmt::format(R"({{"scenarioId":{}}})", child_);
  const struct {
    CallContext ctx;
    std::string props;
    std::string want;
  } cases[] = {
      {{}, "null", "SUB_SCENARIO sub: properties required"},
      {{}, "{}", "SUB_SCENARIO sub: scenarioId is required"},
      {{}, R"({"scenarioId":"x"})", "SUB_SCENARIO sub: "},
      {{},
       fmt::format(R"({{"scenarioId":{}}})", parent_),
       "SUB_SCENARIO sub: scenarioId must differ from current scenario"},
      // A chain that comes back to a scenario running further up (A runs B runs A).
      {with(1, {child_}), child,
       fmt::format("SUB_SCENARIO sub: scenario {} is already running in this chain", child_)},
      {with(32, {}), child, "SUB_SCENARIO sub: nesting deeper than 32 is not allowed"},
      {{}, R"({"scenarioId":999})", "SUB_SCENARIO sub: child scenario 999 not found"},
      {{},
       fmt::format(R"({{"scenarioId":{}}})", theirs_),
       "SUB_SCENARIO sub: child scenario belongs to another user"},
  };
  deps_.store->MergeVariables(child_, {{"stale", json::Value::Int(1)}});
  for (const auto& c : cases) {
    auto st = RunSubScenario(c.ctx, parent_, Node(c.props), deps_);
    ASSERT_FALSE(st.has_value()) << c.want;
    EXPECT_EQ(st.error().Text().substr(0, c.want.size()), c.want);
  }
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(Var(child_, "stale"), "1");

  // Depth 31 is the deepest that still runs a child, one level below.
  ASSERT_TRUE(RunSubScenario(with(31, {}), parent_, Node(child), deps_));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].depth, 32);
  EXPECT_EQ(RunSubScenario({}, parent_, Node(child), {}).error().Text(),
            "SUB_SCENARIO: context store is not configured");
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
