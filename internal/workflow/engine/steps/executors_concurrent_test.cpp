// The steps in concurrent branches of one run: parallel branches that each send a template to
// the Kafka test broker, read it back and run the same sub-scenario, which runs one at a time.
#include <gtest/gtest.h>

#include "internal/core/service/template/service.hpp"
#include "internal/workflow/engine.hpp"
#include "internal/workflow/engine/steps/executors.hpp"
#include "internal/workflow/engine/steps/kafka_test_support.hpp"
#include "internal/workflow/history/scenario_side_test_fixture.hpp"

namespace vorn::workflow::engine::steps {
namespace {

class ScenarioStepsConcurrentTest : public history::testing::ScenarioSideTest {};

TEST_F(ScenarioStepsConcurrentTest, ParallelBranchesSendReadAndRunOneChild) {
  auto cluster = vorn::testing::kafka::KafkaTestCluster::Start({});
  ASSERT_TRUE(cluster);
  ASSERT_TRUE(cluster->CreateTopic({.name = "orders", .partitions = 1}));
  auto store = std::make_shared<context::runtime::Store>();
  StepServices s;
  s.messages.push_back(testing::LocalKafka(*cluster));
  s.templates = std::make_shared<core::service::templates::Service>(
      core::service::templates::StoresOver(db_), nullptr, users_);
  s.scenarios = scenarios_;
  s.store = store;
  std::vector<int64_t> templates;
  for (const char* branch : {"a", "b"}) {
    auto t = s.templates->AddTemplate(
        "local", "orders", "KAFKA", branch, "", false,
        fmt::format(
            R"({{"type":"KAFKA","headers":{{"branch":"{}"}},"content":"{{\"v\":\"{}\"}}"}})",
            branch, branch));
    ASSERT_TRUE(t) << t.error().Text();
    templates.push_back(t->id);
  }
  Activities acts{scenarios_, history_, logger_.get(), store, {}};
  AddScenarioSteps(acts.steps, s);
  auto engine = ScenarioEngine::New(wf_->db(), std::move(acts), *logger_);
  ASSERT_TRUE(engine) << engine.error().Text();

  auto child = AddScenario("child");
  child.BpmnProcess = R"({"nodes":[{"uuid":"t","type":"TIMER","properties":{"duration":"PT0S"}}]})";
  ASSERT_TRUE(scenarios_->UpdateScenario(child));
  auto branch = [&](const std::string& b, int64_t tmpl) {
    return fmt::format(
        R"({{"uuid":"send-{0}","type":"SEND_MESSAGE","properties":{{"templateHeaderId":{1}}}}},)"
        R"({{"uuid":"sp-{0}","type":"SUB_PROCESS","children":[{{"uuid":"read-{0}","type":"READ_MESSAGE",)"
        R"("properties":{{"timeout":20,"headerRegex":"\"branch\":\"{0}\"","bindingRules":"{{\"v\":\"%{{got_{0}}}\"}}",)"
        R"("queueSelector":{{"brokerType":"KAFKA","brokerName":"local","topicName":"orders"}}}}}}]}},)"
        R"({{"uuid":"sub-{0}","type":"SUB_SCENARIO","properties":{{"scenarioId":{2}}}}})",
        b, tmpl, child.ID);
  };
  auto parent = AddScenario("parent");
  parent.BpmnProcess =
      R"({"nodes":[{"uuid":"f","type":"PARALLEL_GATEWAY"},)" + branch("a", templates[0]) + "," +
      branch("b", templates[1]) +
      R"(,{"uuid":"j","type":"PARALLEL_GATEWAY"}],"edges":[)"
      R"({"sourceRef":"f","targetRef":"send-a"},{"sourceRef":"send-a","targetRef":"sp-a"},)"
      R"({"sourceRef":"sp-a","targetRef":"sub-a"},{"sourceRef":"sub-a","targetRef":"j"},)"
      R"({"sourceRef":"f","targetRef":"send-b"},{"sourceRef":"send-b","targetRef":"sp-b"},)"
      R"({"sourceRef":"sp-b","targetRef":"sub-b"},{"sourceRef":"sub-b","targetRef":"j"}]})";
  ASSERT_TRUE(scenarios_->UpdateScenario(parent));

  auto sent = (*engine)->RunScenario({}, {parent.ID, false});
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(*sent, 2);
  auto vars = store->GetContextMap(parent.ID);
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->at("got_a").text(), "a");
  EXPECT_EQ(vars->at("got_b").text(), "b");
  auto rows = history_->List(ctx_, child.ID, {});
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows.size(), 2u);  // once per branch, one after the other
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
