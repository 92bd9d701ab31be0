#include "internal/context/runtime/store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::context::runtime {
namespace {

json::Value J(std::string_view text) { return *json::Parse(text); }

std::string Text(const std::optional<Variables>& vars) {
  if (!vars) return "<none>";
  return *json::Encode(*vars);
}

contextapi::HttpRequestDto Draft(std::string url) {
  contextapi::HttpRequestDto d;
  d.url = std::move(url);
  return d;
}

// Each case runs its steps on a fresh store and reads scenario 7's variables afterwards.
TEST(RunContextStoreTest, OperationsOnVariables) {
  struct Case {
    std::string name;
    std::function<void(Store&)> steps;
    std::string vars;  // of scenario 7
  } cases[] = {
      {"never touched", [](Store&) {}, "<none>"},
      {"empty merge creates nothing", [](Store& s) { s.MergeVariables(7, {}); }, "<none>"},
      {"empty update creates the entry", [](Store& s) { s.UpdateContext(7, {}); }, "{}"},
      {"namespaced update then merge",
       [](Store& s) {
         s.UpdateContext(7, {{"a", {{"b", J("1")}, {"c", J("\"x\"")}}}});
         s.MergeVariables(7, {{"a.b", J("2")}});
       },
       R"({"a.b":2,"a.c":"x"})"},
      {"merge is shallow",
       [](Store& s) {
         s.MergeVariables(7, {{"o", J(R"({"x":1,"y":2})")}, {"k", J("true")}});
         s.MergeVariables(7, {{"o", J(R"({"z":[1,null]})")}});
       },
       R"({"k":true,"o":{"z":[1,null]}})"},
      {"start empties variables",
       [](Store& s) {
         s.MergeVariables(7, {{"v", J("1")}});
         s.Start(7);
       },
       "{}"},
      {"stop keeps variables",
       [](Store& s) {
         s.Start(7);
         s.MergeVariables(7, {{"v", J("1.50")}});
         s.Stop(7);
       },
       R"({"v":1.50})"},
      {"stop creates nothing", [](Store& s) { s.Stop(7); }, "<none>"},
      {"delete forgets",
       [](Store& s) {
         s.MergeVariables(7, {{"v", J("1")}});
         s.Delete(7);
       },
       "<none>"},
      {"the last message only",
       [](Store& s) {
         contextapi::ContextFoundMessageDto m;
         m.binding_rules = "first";
         s.ContextMessage(7, m);
         m.binding_rules = "second";
         m.message = contextapi::MessageDto{
             "KAFKA", std::vector<contextapi::Param>{{"k", contextapi::ParamValueDto{"STRING"}}}};
         s.ContextMessage(7, m);
       },
       R"({"__lastContextMessage":{"bindingRules":"second","message":{"brokerType":"KAFKA","params":[{"key":"k","value":{"type":"STRING"}}]}}})"},
      {"other scenarios apart",
       [](Store& s) {
         s.MergeVariables(8, {{"v", J("1")}});
       },
       "<none>"},
  };
  for (const auto& c : cases) {
    Store s;
    c.steps(s);
    EXPECT_EQ(Text(s.GetContextMap(7)), c.vars) << c.name;
  }
}

TEST(RunContextStoreTest, DraftsTasksDeployAndRunningFlag) {
  Store s;
  s.PutRestRequest(12, "t-1", Draft("a"));
  EXPECT_EQ(RestKey(12, "t-1"), "12:t-1");
  auto [got, found] = s.GetRestRequest(12, "t-1");
  EXPECT_TRUE(found);
  EXPECT_EQ(got.url, "a");
  EXPECT_FALSE(s.GetRestRequest(13, "t-1").second);
  EXPECT_FALSE(s.GetRestRequest(12, "t-2").second);
  s.PutRestRequest(12, "t-1", Draft("b"));
  EXPECT_EQ(s.GetRestRequest(12, "t-1").first.url, "b");
  EXPECT_FALSE(s.GetTask(12, "x").second);
  contextapi::BpmTaskDto task;
  task.iterations = 3;
  s.PutTask(12, "u", task);
  EXPECT_EQ(s.GetTask(12, "u").first.iterations, 3);

  // A deploy without an id fails and creates nothing; with one it survives a start.
  auto st = s.Deploy(contextapi::DeployScenarioRequest{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "deploy: scenarioId required");
  EXPECT_FALSE(s.Deploy(std::nullopt));
  EXPECT_FALSE(s.GetContextMap(0));
  contextapi::DeployScenarioRequest req;
  req.scenario_id = 12;
  ASSERT_TRUE(s.Deploy(req));

  EXPECT_FALSE(s.Running(12));
  s.Start(12);
  EXPECT_TRUE(s.Running(12));
  EXPECT_FALSE(s.GetRestRequest(12, "t-1").second) << "a start empties the drafts";
  EXPECT_FALSE(s.GetTask(12, "u").second) << "and the task records";
  s.Stop(12);
  EXPECT_FALSE(s.Running(12));
  s.Delete(12);
  EXPECT_FALSE(s.GetContextMap(12));
  // A merge after a deletion makes a new entry that is not running.
  s.MergeVariables(12, {{"v", J("1")}});
  EXPECT_FALSE(s.Running(12));
}

// Branches of one run merge at the same time: every merge lands whole, none is lost, and the
// readers' copies stay consistent.
TEST(RunContextStoreTest, ParallelMergesAllLand) {
  Store s;
  s.Start(1);
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string n = std::to_string(t) + "." + std::to_string(i);
        s.MergeVariables(1, {{"b" + n, J("1")}, {"shared", J(std::to_string(t))}});
        auto copy = s.GetContextMap(1);
        ASSERT_TRUE(copy);
        ASSERT_TRUE(copy->count("b" + n));
        ASSERT_TRUE(copy->count("shared"));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto vars = s.GetContextMap(1);
  ASSERT_TRUE(vars);
  EXPECT_EQ(vars->size(), static_cast<size_t>(kThreads * kEach + 1));
}

}  // namespace
}  // namespace vorn::context::runtime
