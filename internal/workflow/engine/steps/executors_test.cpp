// The steps in the scenario walk: whole runs of the engine whose send-message steps reach the
// Kafka test broker, with sub-processes and sub-scenarios around them.
#include "internal/workflow/engine/steps/executors.hpp"

#include <gtest/gtest.h>

#include "internal/core/service/template/service.hpp"
#include "internal/workflow/engine.hpp"
#include "internal/workflow/engine/steps/kafka_test_support.hpp"
#include "internal/workflow/history/scenario_side_test_fixture.hpp"

namespace vorn::workflow::engine::steps {
namespace {

namespace tk = vorn::testing::kafka;

class ScenarioStepsTest : public history::testing::ScenarioSideTest {
 protected:
  void SetUp() override {
    ScenarioSideTest::SetUp();
    cluster_ = tk::KafkaTestCluster::Start({});
    ASSERT_TRUE(cluster_);
    ASSERT_TRUE(cluster_->CreateTopic({.name = "orders", .partitions = 1}));
    StepServices s;
    s.messages.push_back(testing::LocalKafka(*cluster_));
    s.templates = std::make_shared<core::service::templates::Service>(
        core::service::templates::StoresOver(db_), nullptr, users_);
    s.scenarios = scenarios_;
    s.store = store_;
    s.log = logger_.get();
    auto added = s.templates->AddTemplate("local", "orders", "KAFKA", "t", "", false,
                                          R"({"type":"KAFKA","content":"{}"})");
    ASSERT_TRUE(added) << added.error().Text();
    template_ = added->id;
    Activities acts{scenarios_, history_, logger_.get(), store_, {}};
    AddScenarioSteps(acts.steps, s);
    auto e = ScenarioEngine::New(wf_->db(), std::move(acts), *logger_);
    ASSERT_TRUE(e) << e.error().Text();
    engine_ = *e;
  }
  void TearDown() override {
    engine_.reset();
    ScenarioSideTest::TearDown();
  }

  int64_t Scenario(std::string doc, std::optional<int64_t> user = std::nullopt) {
    auto e = AddScenario(fmt::format("s{}", ++made_), user);
    e.BpmnProcess = std::move(doc);
    EXPECT_TRUE(scenarios_->UpdateScenario(e));
    return e.ID;
  }
  void SetDoc(int64_t id, std::string doc) {
    auto row = scenarios_->FindScenarioByID(id);
    ASSERT_TRUE(row && *row);
    (*row)->BpmnProcess = std::move(doc);
    ASSERT_TRUE(scenarios_->UpdateScenario(**row));
  }
  std::string Send(const std::string& uuid) {
    return fmt::format(
        R"({{"uuid":"{}","type":"SEND_MESSAGE","properties":{{"templateHeaderId":{}}}}})", uuid,
        template_);
  }
  static std::string Sub(const std::string& uuid, int64_t child) {
    return fmt::format(R"({{"uuid":"{}","type":"SUB_SCENARIO","properties":{{"scenarioId":{}}}}})",
                       uuid, child);
  }
  std::vector<std::string> States(int64_t id) {
    auto page = history_->List(ctx_, id, {});
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    if (page) {
      for (const auto& r : page->rows) out.push_back(r.state);
    }
    return out;
  }

  std::unique_ptr<tk::KafkaTestCluster> cluster_;
  std::shared_ptr<context::runtime::Store> store_ = std::make_shared<context::runtime::Store>();
  std::shared_ptr<ScenarioEngine> engine_;
  int64_t template_ = 0;
  int made_ = 0;
};

TEST_F(ScenarioStepsTest, SendsInSubProcessesCountForTheRunAndSubScenariosForThemselves) {
  const int64_t child = Scenario("{\"nodes\":[" + Send("cs") + "]}");
  const int64_t parent = Scenario(
      "{\"nodes\":[" + Send("a") + R"(,{"uuid":"sp","type":"SUB_PROCESS","children":[)" +
      Send("b1") + "," + Send("b2") +
      R"(],"edges":[{"sourceRef":"b1","targetRef":"b2"}]},{"uuid":"empty","type":"SUB_PROCESS"},)" +
      Sub("sub", child) +
      R"(],"edges":[{"sourceRef":"a","targetRef":"sp"},{"sourceRef":"sp","targetRef":"empty"},)"
      R"({"sourceRef":"empty","targetRef":"sub"}]})");
  auto sent =
      engine_->RunScenario(CallContext().WithValue(kParentScheduledKey, true), {parent, false});
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(*sent, 3);
  EXPECT_EQ(cluster_->HighWatermark("orders", 0).value_or(-1), 4);
  EXPECT_EQ(States(parent), std::vector<std::string>{"DONE"});
  EXPECT_EQ(States(child), std::vector<std::string>{"DONE"});  // its own launch row
  auto page = history_->List(ctx_, child, {});
  ASSERT_TRUE(page && !page->rows.empty());
  EXPECT_EQ(page->rows[0].launch_type, "SCHEDULE");  // the parent's launch type
}

TEST_F(ScenarioStepsTest, SubScenarioChainsEndWithAnErrorInsteadOfWaiting) {
  // A chain that comes back to a scenario running further up: refused, not a deadlock.
  const int64_t a = Scenario("{}");
  const int64_t b = Scenario("{\"nodes\":[" + Sub("to-a", a) + "]}");
  SetDoc(a, "{\"nodes\":[" + Sub("to-b", b) + "]}");
  auto ran = engine_->RunScenario({}, {a, false});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().Text(),
            fmt::format("SUB_SCENARIO to-b: run child {}: SUB_SCENARIO to-a: scenario {} is "
                        "already running in this chain",
                        b, a));
  EXPECT_EQ(States(a), std::vector<std::string>{"ERROR"});
  EXPECT_EQ(States(b), std::vector<std::string>{"ERROR"});

  // Another owner's scenario is refused before anything of it runs.
  const int64_t theirs = Scenario("{\"nodes\":[" + Send("x") + "]}", other_);
  const int64_t mine = Scenario("{\"nodes\":[" + Sub("s", theirs) + "]}");
  ran = engine_->RunScenario({}, {mine, false});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().Text(), "SUB_SCENARIO s: child scenario belongs to another user");
  EXPECT_TRUE(States(theirs).empty());

  // 32 levels below a launched scenario run; the 33rd is refused.
  std::vector<int64_t> chain = {Scenario("{\"nodes\":[" + Send("leaf") + "]}")};
  for (int i = 0; i < 33; ++i) {
    chain.push_back(Scenario("{\"nodes\":[" + Sub(fmt::format("l{}", i), chain.back()) + "]}"));
  }
  ran = engine_->RunScenario({}, {chain[32], false});
  ASSERT_TRUE(ran) << ran.error().Text();
  ran = engine_->RunScenario({}, {chain[33], false});
  ASSERT_FALSE(ran.has_value());
  EXPECT_NE(ran.error().Text().find("SUB_SCENARIO l0: nesting deeper than 32 is not allowed"),
            std::string::npos)
      << ran.error().Text();
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
