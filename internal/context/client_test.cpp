#include "internal/context/client.hpp"

#include <gtest/gtest.h>

#include "internal/context/workflow/engine_test_double.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::context {
namespace {

class ScenarioClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<runtime::Store> store_ = std::make_shared<runtime::Store>();
  std::shared_ptr<workflow::EngineTestDouble> engine_ =
      std::make_shared<workflow::EngineTestDouble>();
  ScenarioClient client_{store_, engine_};
  CallContext ctx_;

  void SetVar(int64_t id, std::string value) {
    store_->MergeVariables(id, {{"v", *json::Parse(value)}});
  }
  std::string Vars(int64_t id) {
    auto m = store_->GetContextMap(id);
    return m ? *json::Encode(*m) : "<none>";
  }
};

TEST_F(ScenarioClientTest, DeployCarriesIdNameAndTheDocumentAsTheRunContextRecord) {
  models::ScenarioDto none;
  auto st = client_.DeployScenario(ctx_, none);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "scenario id required");
  EXPECT_TRUE(engine_->deployed.empty());

  models::ScenarioDto s;
  s.id = 5;
  s.name = "five";
  ASSERT_TRUE(client_.DeployScenario(ctx_, s));
  ASSERT_EQ(engine_->deployed.size(), 1u);
  EXPECT_FALSE(engine_->deployed[0].process) << "no document, no process";

  ASSERT_TRUE(json::Decode(
      R"({"nodes":[{"uuid":"a","type":"REST","position":{"x":1},
          "properties":{"type":"REST","url":"http://x"},"children":[{"uuid":"b"}]}]})",
      s.schema.emplace()));
  ASSERT_TRUE(client_.DeployScenario(ctx_, s));
  const auto& req = engine_->deployed.back();
  EXPECT_EQ(req.scenario_id, 5);
  EXPECT_EQ(req.scenario_name, "five");
  EXPECT_FALSE(req.user_id);
  ASSERT_TRUE(req.process);
  EXPECT_EQ(
      *json::Encode(*req.process),
      R"({"nodes":[{"children":[{"uuid":"b"}],"properties":{"type":"REST"},"type":"REST","uuid":"a"}]})");

  // Every member the run-context records hold, in each part of the document; the error
  // definition's members matched as JSON reading matches them.
  ASSERT_TRUE(json::Decode(
      R"({"nodes":[{"uuid":"g","type":"EXCLUSIVE_GATEWAY","name":"n","description":"d",
          "iterations":2,"timeout":"PT1S","sourceRefs":["a"],"targetRefs":["b"],"dimension":{"w":1},
          "defaultFlow":{"sourceRef":"g","targetRef":"b"},"edges":[{"id":"e0","targetRef":"y"}]}],
        "edges":[{"id":"e1","name":"dropped","sourceRef":"a","targetRef":"b","type":"GATEWAY",
          "conditionExpression":"x == 1","script":{"format":"js","script":"1"}}],
        "boundaryEvents":[{"id":"be","name":"b","attachedRef":"a","targetRef":"c","type":"ERROR",
          "errorDefinition":{"ERRORREF":"err","id":"d1","errorCodeVariable":null,"extra":1}}],
        "errors":[{"id":"err","name":"E","errorCode":"500","errorMessage":"m"}]})",
      s.schema.emplace()));
  ASSERT_TRUE(client_.DeployScenario(ctx_, s));
  EXPECT_EQ(
      *json::Encode(*engine_->deployed.back().process),
      R"({"boundaryEvents":[{"attachedRef":"a","errorDefinition":{"errorRef":"err","id":"d1"},)"
      R"("id":"be","name":"b","targetRef":"c","type":"ERROR"}],)"
      R"("edges":[{"conditionExpression":"x == 1","id":"e1","script":{"format":"js",)"
      R"("script":"1"},"sourceRef":"a","targetRef":"b","type":"GATEWAY"}],)"
      R"("errors":[{"errorCode":"500","errorMessage":"m","id":"err","name":"E"}],)"
      R"("nodes":[{"defaultFlow":{"sourceRef":"g","targetRef":"b"},"description":"d",)"
      R"("edges":[{"id":"e0","targetRef":"y"}],"iterations":2,"name":"n",)"
      R"("sourceRefs":["a"],"targetRefs":["b"],"timeout":"PT1S","type":"EXCLUSIVE_GATEWAY",)"
      R"("uuid":"g"}]})");

  ASSERT_TRUE(json::Decode(R"({"boundaryEvents":[{"errorDefinition":{"errorRef":5}}]})",
                           s.schema.emplace()));
  const size_t deployed = engine_->deployed.size();
  EXPECT_FALSE(client_.DeployScenario(ctx_, s)) << "the record holds no number there";
  EXPECT_EQ(engine_->deployed.size(), deployed);
}

// The run context is emptied when the run begins: at once when nothing of the scenario runs, only
// after the executing run when one does, and never when the engine registers no run.
TEST_F(ScenarioClientTest, StartEmptiesTheRunContextWhenTheRunBegins) {
  SetVar(1, "1");
  ASSERT_TRUE(client_.StartScenario(ctx_, 1, false, "."));
  EXPECT_EQ(Vars(1), "{}");
  EXPECT_TRUE(store_->Running(1));

  SetVar(1, "2");  // the executing run writes
  ASSERT_TRUE(client_.StartScenario(ctx_, 1, true, "tok"));
  EXPECT_EQ(Vars(1), R"({"v":2})") << "a second start must not wipe the executing run's variables";
  EXPECT_TRUE(*client_.HasUnfinishedRun(ctx_, 1));
  engine_->FinishRun(1);
  EXPECT_EQ(Vars(1), "{}") << "the waiting run begins with an empty context";
  engine_->FinishRun(1);
  EXPECT_FALSE(*client_.HasUnfinishedRun(ctx_, 1));
  EXPECT_EQ(engine_->starts.back().token, "tok");
  EXPECT_TRUE(engine_->starts.back().scheduled);

  SetVar(2, "3");
  engine_->start_result = Fail("engine down");
  auto st = client_.StartScenario(ctx_, 2, false, ".");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "engine down");
  EXPECT_EQ(Vars(2), R"({"v":3})") << "no run began, nothing is reset";
  EXPECT_FALSE(store_->Running(2));
}

TEST_F(ScenarioClientTest, StopClearsTheFlagKeepsVariablesAndCreatesNothing) {
  ASSERT_TRUE(client_.StopScenario(ctx_, 9));
  EXPECT_EQ(Vars(9), "<none>");
  EXPECT_EQ(engine_->stops, std::vector<int64_t>{9});
  ASSERT_TRUE(client_.StartScenario(ctx_, 3, false, "."));
  SetVar(3, "true");
  engine_->stop_result = Fail("cancel failed");
  auto st = client_.StopScenario(ctx_, 3);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "cancel failed");
  EXPECT_FALSE(store_->Running(3));
  EXPECT_EQ(Vars(3), R"({"v":true})");
}

}  // namespace
}  // namespace vorn::context
