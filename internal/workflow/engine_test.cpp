#include "internal/workflow/engine.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/threads_test_support.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/core/repository/credentials/repository.hpp"
#include "internal/workflow/branch_pool.hpp"
#include "internal/workflow/engine/script_step.hpp"
#include "internal/workflow/engine/steps/executors.hpp"
#include "internal/workflow/gateway/graph.hpp"
#include "internal/workflow/history/scenario_side_test_fixture.hpp"

namespace vorn::workflow {
namespace {

using namespace std::chrono_literals;

class ScenarioEngineTest : public history::testing::ScenarioSideTest {
 protected:
  void SetUp() override {
    ScenarioSideTest::SetUp();
    Restart({});
  }
  // A new engine over the same databases, with these step executors.
  void Restart(StepExecutors steps) {
    if (engine_) engine_->Stop();
    auto e = ScenarioEngine::New(wf_->db(),
                                 {scenarios_, history_, logger_.get(), store_, std::move(steps),
                                  [this](int64_t id, const std::string& name, const std::string& why) {
                                    std::lock_guard lk(failures_mu_);
                                    failures_.push_back(fmt::format("{} {}: {}", id, name, why));
                                  }},
                                 *logger_, {.poll_interval = 20ms});
    ASSERT_TRUE(e) << e.error().Text();
    engine_ = *e;
    ASSERT_TRUE(engine_->Start());
  }
  void TearDown() override {
    engine_->Stop();
    engine_.reset();
    ScenarioSideTest::TearDown();
  }

  int64_t Scenario(std::optional<std::string> doc) {
    core::model::scenarios::ScenarioEntity e;
    e.Name = fmt::format("  flow {}  ", ++scenarios_made_);
    e.UserID = e.AuthorID = me_;
    e.Status = "CREATED";
    e.CreationDate = Time::NowUtc();
    e.BpmnProcess = std::move(doc);
    EXPECT_TRUE(scenarios_->InsertScenario(e));
    return e.ID;
  }

  // The states of the scenario's launch rows once its run has ended, newest first.
  std::vector<std::string> States(int64_t id) {
    for (int i = 0; i < 500; ++i) {
      auto unfinished = engine_->HasUnfinishedRun(ctx_, id);
      if (unfinished && !*unfinished) break;
      std::this_thread::sleep_for(10ms);
    }
    auto page = history_->List(ctx_, id, {});
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    for (const auto& r : page->rows) out.push_back(r.state);
    return out;
  }

  // Waits until the scenario has `n` launch rows (its run has begun).
  void WaitForRows(int64_t id, size_t n) {
    for (int i = 0; i < 500; ++i) {
      auto page = history_->List(ctx_, id, {});
      if (page && page->rows.size() >= n) return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "scenario " << id << " has fewer than " << n << " launch rows";
  }

  Status Start(int64_t id, bool scheduled = false, std::atomic<int>* begun = nullptr) {
    return engine_->OnScenarioStarted(ctx_, id, scheduled, ".", [begun] {
      if (begun != nullptr) ++*begun;
    });
  }

  // Runs the scenario as a whole run on a thread of its own and stops it once it has begun.
  Result<int64_t> RunAndStop(int64_t id) {
    std::stop_source stop;
    Result<int64_t> r = 0;
    std::thread run([&] { r = engine_->RunScenario(CallContext(stop.get_token()), {id, false}); });
    WaitForRows(id, 1);
    stop.request_stop();
    run.join();
    return r;
  }

  // The error the scenario's last run ended with.
  std::string RunError(int64_t id) {
    auto rows = wf_->db()->Query(
        "SELECT error FROM workflow_instances WHERE instance_id = ? ORDER BY execution DESC",
        {InstanceID(id)});
    EXPECT_TRUE(rows && !rows->rows.empty());
    return rows && !rows->rows.empty() ? rows->rows[0].Text(0) : "";
  }

  std::vector<std::string> Failures() {
    std::lock_guard lk(failures_mu_);
    return failures_;
  }

  std::shared_ptr<context::runtime::Store> store_ = std::make_shared<context::runtime::Store>();
  std::shared_ptr<ScenarioEngine> engine_;
  int scenarios_made_ = 0;
  std::mutex failures_mu_;
  std::vector<std::string> failures_;  // "<scenario id> <name>: <reason>" of each failed run
};

constexpr const char* kTimerHour = R"({"nodes": [
  {"uuid": "s", "type": "START"},
  {"uuid": "t", "type": "TIMER", "properties": {"duration": "PT1H"}}],
  "edges": [{"sourceRef": "s", "targetRef": "t"}]})";

TEST_F(ScenarioEngineTest, ARunWalksItsGraphAndCompletesItsLaunchRow) {
  const int64_t id = Scenario(R"({"nodes": [
    {"uuid": " s ", "type": "START"},
    {"uuid": "t", "type": "TIMER", "properties": {"duration": "PT0S"}},
    {"uuid": "p", "type": "PAUSE"}],
    "edges": [{"sourceRef": "s", "targetRef": "t "}, {"sourceRef": "t", "targetRef": "p"}]})");
  std::atomic<int> begun = 0;
  ASSERT_TRUE(Start(id, true, &begun));
  EXPECT_EQ(States(id), std::vector<std::string>{"DONE"});
  EXPECT_EQ(begun, 1);
  auto page = history_->List(ctx_, id, {});
  ASSERT_TRUE(page && !page->rows.empty());
  EXPECT_EQ(page->rows[0].launch_type, "SCHEDULE");
  EXPECT_EQ(page->rows[0].scenario_name, "flow 1");

  // No document at all: nothing runs and the row ends "DONE".
  const int64_t empty = Scenario(std::nullopt);
  ASSERT_TRUE(Start(empty));
  EXPECT_EQ(States(empty), std::vector<std::string>{"DONE"});
}

TEST_F(ScenarioEngineTest, FailuresEndTheRunWithAnErrorRow) {
  const struct {
    const char* doc;
  } cases[] = {
      // an edge to a node that does not exist
      {R"({"nodes": [{"uuid": "a", "type": "START"}], "edges": [{"sourceRef": "a", "targetRef": "x"}]})"},
      // a step with two outgoing edges
      {R"({"nodes": [{"uuid": "a", "type": "START"}, {"uuid": "b"}, {"uuid": "c"}],
          "edges": [{"sourceRef": "a", "targetRef": "b"}, {"sourceRef": "a", "targetRef": "c"}]})"},
      // a timer without a duration
      {R"({"nodes": [{"uuid": "t", "type": "TIMER", "properties": {}}]})"},
      // a document that is no JSON
      {"{nodes"},
  };
  for (const auto& c : cases) {
    const int64_t id = Scenario(c.doc);
    ASSERT_TRUE(Start(id));
    EXPECT_EQ(States(id), std::vector<std::string>{"ERROR"}) << c.doc;
  }
}

TEST_F(ScenarioEngineTest, AFailedRunTellsWhyInItsLaunchRowTheLogAndToTheUsers) {
  const engine::ScriptRunner scripts({.time_limit = 200ms});
  StepExecutors steps;
  steps["SCRIPT"] = engine::ScriptStepExecutor(
      std::make_shared<engine::ScriptExecutor>(store_.get(), &scripts));
  engine::steps::StepServices services;
  services.sql = {std::make_shared<core::repository::credentials::Repository>(db_), scenarios_,
                  store_, logger_.get()};
  services.scenarios = scenarios_;
  services.store = store_;
  engine::steps::AddScenarioSteps(steps, services);
  Restart(std::move(steps));

  const struct {
    const char* doc;
    const char* reason;
  } cases[] = {
      {R"({"nodes": [{"uuid": "s", "type": "START"}, {"uuid": "g1", "type": "EXCLUSIVE_GATEWAY"},
          {"uuid": "a", "type": "PAUSE"}, {"uuid": "b", "type": "PAUSE"}],
          "edges": [{"sourceRef": "s", "targetRef": "g1"},
            {"sourceRef": "g1", "targetRef": "a", "conditionExpression": "x == 1"},
            {"sourceRef": "g1", "targetRef": "b", "conditionExpression": "x == 2"}]})",
       "EXCLUSIVE_GATEWAY g1: unknown parameter x"},
      {R"({"nodes": [{"uuid": "s1", "type": "START"}, {"uuid": "a", "type": "PAUSE"},
          {"uuid": "b", "type": "PAUSE"}],
          "edges": [{"sourceRef": "s1", "targetRef": "a"}, {"sourceRef": "s1", "targetRef": "b"}]})",
       "node s1: 2 outgoing edges require a fork gateway (e.g. PARALLEL_GATEWAY)"},
      {R"({"nodes": [{"uuid": "js", "type": "SCRIPT", "properties": {"script": "for (;;) {}"}}]})",
       "SCRIPT: script ran longer than its time limit of 200 ms"},
      {R"({"nodes": [{"uuid": "q1", "type": "SEND_SQL",
          "properties": {"connectionCredentialsId": 999, "sql": "SELECT 1"}}]})",
       "SEND_SQL q1: connection credentials 999 not found"},
  };
  std::vector<std::string> told;
  for (const auto& c : cases) {
    const int64_t id = Scenario(c.doc);
    ASSERT_TRUE(Start(id));
    EXPECT_EQ(States(id), std::vector<std::string>{"ERROR"}) << c.reason;
    auto page = history_->List(ctx_, id, {});
    ASSERT_TRUE(page && page->rows.size() == 1);
    EXPECT_EQ(page->rows[0].error_message, c.reason);
    EXPECT_TRUE(lines_->Has("scenario run failed",
                            {fmt::format(R"("scenarioId":{})", id),
                             fmt::format(R"("runId":{})", page->rows[0].id),
                             fmt::format(R"("scenarioName":"flow {}")", scenarios_made_), c.reason}))
        << lines_->All();
    told.push_back(fmt::format("{} flow {}: {}", id, scenarios_made_, c.reason));
  }
  EXPECT_EQ(Failures(), told);

  // A run that ends well, and one that is stopped, have no reason and tell nobody.
  const int64_t done = Scenario(R"({"nodes": [{"uuid": "a", "type": "START"}]})");
  ASSERT_TRUE(Start(done));
  EXPECT_EQ(States(done), std::vector<std::string>{"DONE"});
  const int64_t stopped = Scenario(kTimerHour);
  ASSERT_TRUE(Start(stopped));
  WaitForRows(stopped, 1);
  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, stopped));
  EXPECT_EQ(States(stopped), std::vector<std::string>{"CANCELED"});
  for (int64_t id : {done, stopped}) {
    auto page = history_->List(ctx_, id, {});
    ASSERT_TRUE(page && page->rows.size() == 1);
    EXPECT_EQ(page->rows[0].error_message, std::nullopt);
  }
  EXPECT_EQ(Failures(), told);
}

TEST_F(ScenarioEngineTest, OneUnfinishedRunPerScenarioAndStopCancelsIt) {
  const int64_t id = Scenario(kTimerHour);
  ASSERT_TRUE(Start(id));
  auto again = Start(id);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(context::workflow::kErrAlreadyRunning)) << again.error().Text();
  // The launch is in the history as soon as it is accepted, and the refusal names it.
  auto accepted = history_->List(ctx_, id, {});
  ASSERT_TRUE(accepted && accepted->rows.size() == 1);
  EXPECT_EQ(again.error().Text(),
            fmt::format("scenario is already running (launch {})", accepted->rows[0].id));
  WaitForRows(id, 1);
  auto unfinished = engine_->HasUnfinishedRun(ctx_, id);
  ASSERT_TRUE(unfinished);
  EXPECT_TRUE(*unfinished);

  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  EXPECT_EQ(States(id), std::vector<std::string>{"CANCELED"});
  // Stops of a finished run, of a run never started: success.
  EXPECT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  EXPECT_TRUE(engine_->OnScenarioStopped(ctx_, 424242));
  // The scenario can be started again.
  ASSERT_TRUE(Start(id));
  WaitForRows(id, 2);
  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  EXPECT_EQ(States(id), (std::vector<std::string>{"CANCELED", "CANCELED"}));
  // The stop of a run that ended by itself is a success too.
  const int64_t quick = Scenario(R"({"nodes": [{"uuid": "a", "type": "START"}]})");
  ASSERT_TRUE(Start(quick));
  EXPECT_EQ(States(quick), std::vector<std::string>{"DONE"});
  EXPECT_TRUE(engine_->OnScenarioStopped(ctx_, quick));
}

TEST_F(ScenarioEngineTest, ALongPathRunsWithoutDeepeningTheStack) {
  std::string doc = R"({"nodes": [)";
  std::string edges;
  constexpr int kNodes = 10000;
  for (int i = 0; i < kNodes; ++i) {
    doc += fmt::format(R"({}{{"uuid": "n{}", "type": "PAUSE"}})", i ? "," : "", i);
    if (i > 0)
      edges += fmt::format(R"({}{{"sourceRef": "n{}", "targetRef": "n{}"}})", i > 1 ? "," : "",
                           i - 1, i);
  }
  doc += R"(], "edges": [)" + edges + "]}";
  const int64_t id = Scenario(doc);
  ASSERT_TRUE(Start(id));
  for (int i = 0; i < 6000; ++i) {
    auto page = history_->List(ctx_, id, {});
    if (page && !page->rows.empty() && page->rows[0].state != "STARTED") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(States(id), std::vector<std::string>{"DONE"});
}

TEST_F(ScenarioEngineTest, RunsOfDifferentScenariosGoOnTogether) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(Scenario(kTimerHour));
  for (int64_t id : ids) ASSERT_TRUE(Start(id));
  // All five wait in their timers at the same time.
  for (int64_t id : ids) WaitForRows(id, 1);
  for (int64_t id : ids) {
    auto page = history_->List(ctx_, id, {});
    ASSERT_TRUE(page && page->rows.size() == 1);
    EXPECT_EQ(page->rows[0].state, "STARTED");
  }
  for (int64_t id : ids) ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  for (int64_t id : ids) EXPECT_EQ(States(id), std::vector<std::string>{"CANCELED"});
}

// s -> g; g -> a when route is "a" (a waits an hour), g -> b when it is "b".
constexpr const char* kChoice = R"({"nodes": [
  {"uuid": "s", "type": "START"},
  {"uuid": "g", "type": "EXCLUSIVE_GATEWAY"},
  {"uuid": "a", "type": "TIMER", "properties": {"duration": "PT1H"}},
  {"uuid": "b", "type": "PAUSE"}],
  "edges": [{"sourceRef": "s", "targetRef": "g"},
            {"sourceRef": "g", "targetRef": "a", "conditionExpression": "route == \"a\""},
            {"sourceRef": "g", "targetRef": "b", "conditionExpression": "%{route} == \"b\""}]})";

TEST_F(ScenarioEngineTest, AnExclusiveGatewayFollowsTheEdgeItsConditionsChoose) {
  const int64_t id = Scenario(kChoice);
  store_->MergeVariables(id, {{"route", json::Value::String("b")}});
  ASSERT_TRUE(Start(id));
  EXPECT_EQ(States(id), std::vector<std::string>{"DONE"});

  store_->MergeVariables(id, {{"route", json::Value::String("c")}});
  ASSERT_TRUE(Start(id));
  EXPECT_EQ(States(id), (std::vector<std::string>{"ERROR", "DONE"}));
  EXPECT_EQ(RunError(id),
            "EXCLUSIVE_GATEWAY g: no branch matched (set conditionExpression on edges or "
            "defaultFlow on the gateway)");

  const int64_t unknown = Scenario(kChoice);  // no run variables at all
  ASSERT_TRUE(Start(unknown));
  EXPECT_EQ(States(unknown), std::vector<std::string>{"ERROR"});
  EXPECT_EQ(RunError(unknown), "EXCLUSIVE_GATEWAY g: unknown parameter route");
}

TEST_F(ScenarioEngineTest, AnEndlessGatewayLoopIsStoppedBetweenNodes) {
  // g -> p -> g for ever: the walk keeps no stack per pass and sees the stop.
  const int64_t id = Scenario(R"({"nodes": [
    {"uuid": "s", "type": "START"},
    {"uuid": "g", "type": "EXCLUSIVE_GATEWAY"},
    {"uuid": "p", "type": "PAUSE"},
    {"uuid": "e", "type": "PAUSE"}],
    "edges": [{"sourceRef": "s", "targetRef": "g"},
              {"sourceRef": "g", "targetRef": "p", "conditionExpression": "true"},
              {"sourceRef": "g", "targetRef": "e", "conditionExpression": "false"},
              {"sourceRef": "p", "targetRef": "g"}]})");
  ASSERT_TRUE(Start(id));
  WaitForRows(id, 1);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  EXPECT_EQ(States(id), std::vector<std::string>{"CANCELED"});
}

TEST_F(ScenarioEngineTest, AtStartUpTheLaunchRowsOfRunsLeftByAnEndedProcessEndInError) {
  // What a process killed in the middle of a run leaves: its instance running, its row started.
  engine_->Stop();
  const int64_t id = Scenario(kTimerHour);
  auto launch = history_->InsertStart(ctx_, id, "flow", false);
  ASSERT_TRUE(launch);
  ASSERT_TRUE(wf_->db()->Exec(
      "INSERT INTO workflow_instances (instance_id, activity, input, state, attempts, created_at) "
      "VALUES (?, 'RunScenario', ?, 'RUNNING', 1, 'x')",
      {InstanceID(id), EncodeRunInput({id, false})}));

  auto e =
      ScenarioEngine::New(wf_->db(),
                          {scenarios_,
                           history_,
                           logger_.get(),
                           store_,
                           {},
                           [this](int64_t id, const std::string& name, const std::string& why) {
                             std::lock_guard lk(failures_mu_);
                             failures_.push_back(fmt::format("{} {}: {}", id, name, why));
                           }},
                          *logger_);
  ASSERT_TRUE(e);
  engine_ = *e;
  ASSERT_TRUE(engine_->Start());
  EXPECT_EQ(States(id), std::vector<std::string>{"ERROR"});  // not run again, not left started
  auto page = history_->List(ctx_, id, {});
  ASSERT_TRUE(page && page->rows.size() == 1);
  EXPECT_EQ(page->rows[0].error_message, std::string(history::kReasonAbandoned));
  // Told as any failed run is, and logged so.
  EXPECT_EQ(Failures(),
            std::vector<std::string>{fmt::format("{} flow: {}", id, history::kReasonAbandoned)});
  EXPECT_TRUE(lines_->Has("scenario run failed", {fmt::format(R"("runId":{})", *launch)}));
  auto unfinished = engine_->HasUnfinishedRun(ctx_, id);
  ASSERT_TRUE(unfinished);
  EXPECT_FALSE(*unfinished);
}

// Runs `fn` on a thread whose stack is 256 KiB: a walk that grew its stack with each node passed
// would overflow it within a few thousand passes.
template <class F>
void OnSmallStack(F fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t t;
  auto body = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, body, &fn), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(ScenarioEngineTest, AGatewayLoopOfAHundredThousandPassesRunsInFlatStackAndEndsAtAStop) {
  // c counts its passes in the run variable n; g sends the walk back to c until n reaches the
  // limit in "max" (or for ever without it).
  std::atomic<int64_t> passes = 0;
  StepExecutors steps;
  steps["REST"] = [&](const Step& s) -> Result<StepResult> {
    store_->MergeVariables(s.scenario_id, {{"n", json::Value::Int(++passes)}});
    return StepResult{};
  };
  Restart(std::move(steps));
  const std::string doc = R"({"nodes": [
    {"uuid": "s", "type": "START"},
    {"uuid": "c", "type": "REST", "properties": {}},
    {"uuid": "g", "type": "EXCLUSIVE_GATEWAY"},
    {"uuid": "end", "type": "PAUSE"}],
    "edges": [{"sourceRef": "s", "targetRef": "c"}, {"sourceRef": "c", "targetRef": "g"},
              {"sourceRef": "g", "targetRef": "c", "conditionExpression": "(max ?? n + 1) > n"},
              {"sourceRef": "g", "targetRef": "end"}]})";

  const int64_t bounded = Scenario(doc);
  store_->MergeVariables(bounded, {{"max", json::Value::Int(100000)}});
  Result<int64_t> r = 0;
  OnSmallStack([&] { r = engine_->RunScenario(ctx_, {bounded, false}); });
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(passes, 100000);

  // Without a limit only a stop ends it, between two nodes.
  passes = 0;
  const int64_t endless = Scenario(doc);
  store_->MergeVariables(endless, {{"other", json::Value::Int(1)}});
  std::stop_source stop;
  std::thread stopper([&] {
    while (passes < 1000) std::this_thread::sleep_for(1ms);
    stop.request_stop();
  });
  OnSmallStack([&] { r = engine_->RunScenario(CallContext(stop.get_token()), {endless, false}); });
  stopper.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled)) << r.error().Text();
  EXPECT_GE(passes, 1000);
}

// A loop of many passes writes a bounded number of per-step lines (at the debug level the
// backend writes by default too); the run's start and end are written, the end telling how many
// step lines were left out.
TEST_F(ScenarioEngineTest, ALoopingRunWritesABoundedLog) {
  // The backend's logger: debug and console, which writes every record it is given.
  auto lines = std::make_shared<core::LineCapture>();
  log::Logger console(log::Level::kDebug, log::Logger::Format::kConsole, lines);
  // The engine's own timer, then c, which counts the passes in n, until n reaches max.
  std::atomic<int64_t> passes = 0;
  StepExecutors steps;
  steps["REST"] = [&](const Step& s) -> Result<StepResult> {
    store_->MergeVariables(s.scenario_id, {{"n", json::Value::Int(++passes)}});
    return StepResult{};
  };
  auto engine = ScenarioEngine::New(
      wf_->db(), {scenarios_, history_, &console, store_, std::move(steps)}, console);
  ASSERT_TRUE(engine) << engine.error().Text();
  const int64_t id = Scenario(R"({"nodes": [
    {"uuid": "s", "type": "START"},
    {"uuid": "t", "type": "TIMER", "properties": {"duration": "PT0S"}},
    {"uuid": "c", "type": "REST", "properties": {}},
    {"uuid": "g", "type": "EXCLUSIVE_GATEWAY"},
    {"uuid": "end", "type": "PAUSE"}],
    "edges": [{"sourceRef": "s", "targetRef": "t"}, {"sourceRef": "t", "targetRef": "c"},
              {"sourceRef": "c", "targetRef": "g"},
              {"sourceRef": "g", "targetRef": "t", "conditionExpression": "(max ?? n + 1) > n"},
              {"sourceRef": "g", "targetRef": "end"}]})");
  store_->MergeVariables(id, {{"max", json::Value::Int(5000)}});
  const auto t0 = std::chrono::steady_clock::now();
  auto r = (*engine)->RunScenario(ctx_, {id, false});
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(passes, 5000);
  const std::string log = lines->All();
  size_t count = 0;  // records: a warning's stack takes more lines
  for (size_t at = log.find("\tINFO\t"); at != std::string::npos;
       at = log.find("\tINFO\t", at + 1)) {
    ++count;
  }
  EXPECT_LT(count, 25u * (seconds.count() + 2)) << log.substr(0, 2000);
  EXPECT_NE(log.find("RunScenario BPMN graph"), std::string::npos) << log.substr(0, 2000);
  const size_t end = log.find("scenario run ended");
  ASSERT_NE(end, std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  const std::string last = log.substr(end, log.find('\n', end) - end);
  EXPECT_NE(last.find("DONE"), std::string::npos) << last;
  EXPECT_NE(last.find("stepLinesLeftOut"), std::string::npos) << last;
}

// Sub-scenarios across runs: two runs whose scenarios call each other end with the reason, and a
// stop of a scenario running inside another run stops it there, its parent failing with the reason.
TEST_F(ScenarioEngineTest, SubScenarioRunsEndInsteadOfWaitingForEachOtherAndStopWhenStopped) {
  StepExecutors steps;
  engine::steps::StepServices services;
  services.scenarios = scenarios_;
  services.store = store_;
  engine::steps::AddScenarioSteps(steps, services);
  Restart(std::move(steps));
  auto calls = [](int64_t child, const char* wait) {
    return fmt::format(R"({{"nodes": [
      {{"uuid": "t", "type": "TIMER", "properties": {{"duration": "{}"}}}},
      {{"uuid": "s", "type": "SUB_SCENARIO", "properties": {{"scenarioId": {}}}}}],
      "edges": [{{"sourceRef": "t", "targetRef": "s"}}]}})",
                       wait, child);
  };
  const int64_t a = Scenario(std::nullopt), b = Scenario(calls(a, "PT1S"));
  auto row = scenarios_->FindScenarioByID(a);
  ASSERT_TRUE(row && *row);
  (*row)->BpmnProcess = calls(b, "PT1S");
  ASSERT_TRUE(scenarios_->UpdateScenario(**row));
  ASSERT_TRUE(Start(a));
  ASSERT_TRUE(Start(b));
  const auto of_a = States(a), of_b = States(b);
  EXPECT_TRUE(std::find(of_a.begin(), of_a.end(), "STARTED") == of_a.end());
  EXPECT_TRUE(std::find(of_b.begin(), of_b.end(), "STARTED") == of_b.end());
  std::string reasons;
  for (int64_t id : {a, b}) {
    auto page = history_->List(ctx_, id, {});
    ASSERT_TRUE(page);
    for (const auto& r : page->rows) reasons += r.error_message.value_or("") + "\n";
  }
  EXPECT_NE(reasons.find("is held by another run that waits for this one"), std::string::npos)
      << reasons;

  const int64_t child = Scenario(kTimerHour), parent = Scenario(calls(child, "PT0S"));
  ASSERT_TRUE(Start(parent));
  WaitForRows(child, 1);
  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, child));
  EXPECT_EQ(States(parent), std::vector<std::string>{"ERROR"});
  EXPECT_EQ(States(child), std::vector<std::string>{"CANCELED"});
  EXPECT_EQ(history_->List(ctx_, parent, {})->rows[0].error_message,
            fmt::format("SUB_SCENARIO s: child scenario {} was stopped", child));
}

TEST_F(ScenarioEngineTest, StepsRunThroughTheExecutorOfTheirNodeType) {
  std::vector<std::string> calls;  // node id and what the step saw
  std::mutex mu;
  auto record = [&](std::string what) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(what));
  };
  StepExecutors steps;
  steps["REST"] = [&](const Step& s) -> Result<StepResult> {
    record(fmt::format("{} {} {}", s.node_id, s.type, s.properties->Find("requestId")->text()));
    return StepResult{};
  };
  steps["SEND_MESSAGE"] = [&](const Step& s) -> Result<StepResult> {
    record(std::string(s.node_id));
    if (s.properties->Find("fail") != nullptr) return Fail("broker gone");
    return StepResult{.sent = 1};
  };
  steps["SUB_PROCESS"] = [&](const Step& s) -> Result<StepResult> {
    record(fmt::format("{} raw {}", s.node_id, s.run.RawDocument().size()));
    VORN_TRY(s.run.WalkSubProcess(s.ctx, *gateway::Graph::SubProcess(s.node)));
    return StepResult{};
  };
  Restart(std::move(steps));

  const std::string doc = R"({"nodes": [
    {"uuid": "r", "type": "REST", "properties": {"requestId": "7"}},
    {"uuid": "m1", "type": "SEND_MESSAGE", "properties": {}},
    {"uuid": "sp", "type": "SUB_PROCESS", "children": [
       {"uuid": "m2", "type": "SEND_MESSAGE", "properties": {}},
       {"uuid": "m3", "type": "SEND_MESSAGE", "properties": {}}],
     "edges": [{"sourceRef": "m2", "targetRef": "m3"}]},
    {"uuid": "end", "type": "PAUSE"}],
    "edges": [{"sourceRef": "r", "targetRef": "m1"}, {"sourceRef": "m1", "targetRef": "sp"},
              {"sourceRef": "sp", "targetRef": "end"}]})";
  const int64_t id = Scenario(doc);
  auto sent = engine_->RunScenario(ctx_, {id, false});
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(*sent, 3);  // the sub-process's messages count for the run
  EXPECT_EQ(calls, (std::vector<std::string>{"r REST 7", "m1", fmt::format("sp raw {}", doc.size()),
                                             "m2", "m3"}));

  const struct {
    const char* doc;
    const char* error;
  } failures[] = {
      {R"({"nodes": [{"uuid": "m", "type": "SEND_MESSAGE", "properties": {"fail": 1}}]})",
       "broker gone"},
      {R"({"nodes": [{"uuid": "m", "type": "SEND_MESSAGE", "properties": null}]})",
       "SEND_MESSAGE node m: properties required"},
      {R"({"nodes": [{"uuid": "q", "type": "SEND_SQL", "properties": {}}]})",
       "SEND_SQL executor is not configured"},
      {R"({"nodes": [{"uuid": "sp", "type": "SUB_PROCESS",
          "children": [{"uuid": "c"}], "edges": [{"sourceRef": "c", "targetRef": "out"}]},
          {"uuid": "out"}]})",
       "BPMN node out not found in scenario {}"},
  };
  for (const auto& f : failures) {
    const int64_t fid = Scenario(f.doc);
    auto r = engine_->RunScenario(ctx_, {fid, false});
    ASSERT_FALSE(r) << f.doc;
    EXPECT_EQ(r.error().Text(), fmt::format(fmt::runtime(f.error), fid));
  }

  // A sub-process's steps see the run's stop.
  const int64_t waits = Scenario(R"({"nodes": [{"uuid": "sp", "type": "SUB_PROCESS", "children": [
      {"uuid": "t", "type": "TIMER", "properties": {"duration": "PT1H"}}]}]})");
  auto r = RunAndStop(waits);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled)) << r.error().Text();
}

}  // namespace
}  // namespace vorn::workflow

namespace vorn::workflow {
namespace {

// Runs of graphs with every gateway kind. "REST" nodes are recorded in the order they run; their
// properties make them fail ({"fail": text}), add one to a run variable ({"inc": name}), or wait
// until a second node with the same "meet" runs at the same time (they fail after 5 s alone).
class GatewayRunTest : public ScenarioEngineTest {
 protected:
  void SetUp() override {
    ScenarioEngineTest::SetUp();
    Restart(Steps(scripts_));
  }

  StepExecutors Steps(const engine::ScriptRunner& scripts) {
    StepExecutors steps;
    steps["REST"] = [this](const Step& s) -> Result<StepResult> {
      std::unique_lock lk(mu_);
      calls_.push_back(std::string(s.node_id));
      if (const auto* f = s.properties->Find("fail")) return Fail(f->text());
      if (const auto* v = s.properties->Find("inc")) {
        auto vars = store_->GetContextMap(s.scenario_id);
        const json::Value* old = vars ? &(*vars)[v->text()] : nullptr;
        const int64_t n = old != nullptr && old->is_number() ? std::stoll(old->text()) : 0;
        store_->MergeVariables(s.scenario_id, {{v->text(), json::Value::Int(n + 1)}});
      }
      if (const auto* m = s.properties->Find("meet")) {
        ++met_[m->text()];
        cv_.notify_all();
        if (!cv_.wait_for(lk, 5s, [&] { return met_[m->text()] >= 2; })) return Fail("alone");
      }
      return StepResult{};
    };
    steps["SCRIPT"] = engine::ScriptStepExecutor(
        std::make_shared<engine::ScriptExecutor>(store_.get(), &scripts));
    return steps;
  }

  // Runs the graph as a whole run; gives the nodes run, in order, and the run's error ("" for
  // none).
  std::pair<std::vector<std::string>, std::string> Run(const std::string& doc) {
    {
      std::lock_guard lk(mu_);
      calls_.clear();
      met_.clear();
    }
    const int64_t id = Scenario(doc);
    store_->Start(id);
    auto r = engine_->RunScenario(ctx_, {id, false});
    std::lock_guard lk(mu_);
    return {calls_, r ? "" : r.error().Text()};
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
  std::map<std::string, int> met_;
  const engine::ScriptRunner scripts_;  // the 60 s default
  const engine::ScriptRunner short_scripts_{{.time_limit = 300ms}};
};

// A document from nodes "id:TYPE" or "id:TYPE:{properties}" and edges "from>to" or
// "from>to?condition".
std::string Doc(std::vector<std::string> nodes, std::vector<std::string> edges) {
  std::string out = R"({"nodes": [)";
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    const size_t c1 = n.find(':'), c2 = n.find(':', c1 + 1);
    const std::string type = n.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
    out += fmt::format(R"({}{{"uuid": "{}", "type": "{}", "properties": {}}})", i ? "," : "",
                       n.substr(0, c1), type, c2 == std::string::npos ? "{}" : n.substr(c2 + 1));
  }
  out += R"(], "edges": [)";
  for (size_t i = 0; i < edges.size(); ++i) {
    const auto& e = edges[i];
    const size_t gt = e.find('>'), q = e.find('?');
    out += fmt::format(R"({}{{"sourceRef": "{}", "targetRef": "{}")", i ? "," : "", e.substr(0, gt),
                       e.substr(gt + 1, q == std::string::npos ? q : q - gt - 1));
    if (q != std::string::npos)
      out += fmt::format(R"(, "conditionExpression": "{}")", e.substr(q + 1));
    out += "}";
  }
  return out + "]}";
}

using Calls = std::vector<std::string>;

TEST_F(GatewayRunTest, ForksJoinsMergesAndChoices) {
  const struct {
    const char* name;
    std::string doc;
    Calls calls;  // in order; a sorted run of nodes between "|" marks runs concurrently
    std::string error;
  } cases[] = {
      {"parallel fork and join: both branches at once, the step after the join once",
       Doc({"s:START", "f:PARALLEL_GATEWAY", R"(a:REST:{"meet": "ab"})", R"(b:REST:{"meet": "ab"})",
            "j:PARALLEL_GATEWAY", "after:REST"},
           {"s>f", "f>a", "f>b", "a>j", "b>j", "j>after"}),
       {"|", "a", "b", "|", "after"},
       ""},
      {"a join that forks again",
       Doc({"f:PARALLEL_GATEWAY", "a:REST", "b:REST", "j:PARALLEL_GATEWAY",
            R"(c:REST:{"meet": "cd"})", R"(d:REST:{"meet": "cd"})"},
           {"f>a", "f>b", "a>j", "b>j", "j>c", "j>d"}),
       {"|", "a", "b", "c", "d", "|"},
       ""},
      {"exclusive: a lone edge is followed whatever its condition",
       Doc({"x:EXCLUSIVE_GATEWAY", "a:REST"}, {"x>a?false"}),
       {"a"},
       ""},
      {"exclusive merge: each arriving path goes on",
       Doc({"f:PARALLEL_GATEWAY", "a:REST", "b:REST", "m:EXCLUSIVE_GATEWAY", "after:REST"},
           {"f>a", "f>b", "a>m", "b>m", "m>after"}),
       {"|", "a", "after", "after", "b", "|"},
       ""},
      {"inclusive: one of three chosen, the join waits for it alone",
       Doc({"i:INCLUSIVE_GATEWAY", "a:REST", "b:REST", "c:REST", "j:INCLUSIVE_GATEWAY",
            "after:REST"},
           {"i>a?false", "i>b?1 == 1", "i>c?false", "a>j", "b>j", "c>j", "j>after"}),
       {"b", "after"},
       ""},
      {"inclusive: two of three chosen, the step after the join once",
       Doc({"i:INCLUSIVE_GATEWAY", R"(a:REST:{"meet": "ac"})", "b:REST", R"(c:REST:{"meet": "ac"})",
            "j:INCLUSIVE_GATEWAY", "after:REST"},
           {"i>a", "i>b?false", "i>c?true", "a>j", "b>j", "c>j", "j>after"}),
       {"|", "a", "c", "|", "after"},
       ""},
      {"nested inclusive forks pair with their own joins",
       // o chooses two of three (x and y); x leads to the inner fork n, which chooses all three;
       // the inner join expects three, the outer one two.
       Doc({"o:INCLUSIVE_GATEWAY", "x:REST", "y:REST", "z:REST", "n:INCLUSIVE_GATEWAY", "n1:REST",
            "n2:REST", "n3:REST", "nj:INCLUSIVE_GATEWAY", "inner:REST", "oj:INCLUSIVE_GATEWAY",
            "after:REST"},
           {"o>x", "o>y", "o>z?false", "x>n", "n>n1", "n>n2", "n>n3", "n1>nj", "n2>nj", "n3>nj",
            "nj>inner", "inner>oj", "y>oj", "z>oj", "oj>after"}),
       {"|", "inner", "n1", "n2", "n3", "x", "y", "|", "after"},
       ""},
      {"a loop that passes a join a second time goes through it at once",
       Doc({"f:PARALLEL_GATEWAY", "a:REST", "b:REST", "j:PARALLEL_GATEWAY",
            R"(c:REST:{"inc": "n"})", "x:EXCLUSIVE_GATEWAY", "end:REST"},
           {"f>a", "f>b", "a>j", "b>j", "j>c", "c>x", "x>a?n < 2", "x>end"}),
       {"|", "a", "b", "|", "c", "a", "c", "end"},
       ""},
      {"a failing branch fails the fork and stops its sibling's timer",
       Doc({"f:PARALLEL_GATEWAY", R"(a:REST:{"fail": "broker gone"})",
            R"(t:TIMER:{"duration": "PT1H"})", "j:PARALLEL_GATEWAY", "after:REST"},
           {"f>a", "f>t", "a>j", "t>j", "j>after"}),
       {"a"},
       "broker gone"},
      {"a script's variables choose the way; scripts run on the branches' own threads",
       Doc({"f:PARALLEL_GATEWAY", R"j(s1:SCRIPT:{"script": "execution.setVariable('a', 1)"})j",
            R"j(s2:SCRIPT:{"script": "execution.setVariable('b', 'two')"})j", "j:PARALLEL_GATEWAY",
            "x:EXCLUSIVE_GATEWAY", "no:REST", "yes:REST"},
           {"f>s1", "f>s2", "s1>j", "s2>j", "j>x", "x>no?a == 2",
            R"(x>yes?b == \"two\" && a == 1)"}),
       {"yes"},
       ""},
      {"a script error fails the run",
       Doc({R"j(s:SCRIPT:{"script": "throw new Error('bad input')"})j", "after:REST"}, {"s>after"}),
       {},
       "SCRIPT: Error: bad input at script:1:7"},
      {"properties that are not the step's record",
       Doc({R"(s:SCRIPT:{"script": 5})", "after:REST"}, {"s>after"}),
       {},
       "SCRIPT node s: error reading 'script': json: cannot unmarshal number into Go value of "
       "type string"},
      {"a choice error names the gateway",
       Doc({"i:INCLUSIVE_GATEWAY", "a:REST", "b:REST"}, {"i>a?false", "i>b?false"}),
       {},
       "INCLUSIVE_GATEWAY i: no branch matched (set conditionExpression on edges or defaultFlow "
       "on the gateway)"},
      {"after a join the choice error names it plainly",
       Doc({"f:PARALLEL_GATEWAY", "a:REST", "b:REST", "j:INCLUSIVE_GATEWAY", "c:REST", "d:REST"},
           {"f>a", "f>b", "a>j", "b>j", "j>c?nope", "j>d?false"}),
       {"|", "a", "b", "|"},
       "gateway j: unknown parameter nope"},
  };
  for (const auto& c : cases) {
    auto [calls, error] = Run(c.doc);
    // Nodes between two "|" run in concurrent branches, in any order: compared sorted.
    Calls want;
    std::optional<size_t> from;
    for (const auto& n : c.calls) {
      if (n != "|") {
        want.push_back(n);
      } else if (!from) {
        from = want.size();
      } else {
        if (calls.size() >= want.size())
          std::sort(calls.begin() + *from, calls.begin() + want.size());
        std::sort(want.begin() + *from, want.end());
        from.reset();
      }
    }
    EXPECT_EQ(calls, want) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST_F(GatewayRunTest, AJoinThatCanNoLongerBeCompletedFailsTheRun) {
  const struct {
    const char* name;
    std::string doc;
    std::string error;
  } cases[] = {
      {"a path an exclusive choice did not take",
       Doc({"x:EXCLUSIVE_GATEWAY", "a:REST", "b:REST", "j:PARALLEL_GATEWAY", "after:REST"},
           {"x>a?true", "x>b?false", "a>j", "b>j", "j>after"}),
       "PARALLEL_GATEWAY j: 1 of 2 branches arrived at the join and no other can arrive"},
      {"a sibling that ends before the join",
       Doc({"f:PARALLEL_GATEWAY", "a:REST", R"(t:TIMER:{"duration": "PT0S"})", "j:PARALLEL_GATEWAY",
            "never:REST"},
           {"f>a", "f>t", "a>j", "ghost>never", "never>j"}),
       "PARALLEL_GATEWAY j: 1 of 2 branches arrived at the join and no other can arrive"},
      {"two entry nodes meeting at a join (entries run one after the other)",
       Doc({"a:REST", "b:REST", "j:INCLUSIVE_GATEWAY"}, {"a>j", "b>j"}),
       "INCLUSIVE_GATEWAY j: 1 of 2 branches arrived at the join and no other can arrive"},
      {"an inclusive join waiting for a branch its fork started that went elsewhere",
       Doc({"i:INCLUSIVE_GATEWAY", "a:REST", "b:REST", "j:INCLUSIVE_GATEWAY", "other:REST"},
           {"i>a", "i>b", "a>j", "b>other", "x>j"}),
       "INCLUSIVE_GATEWAY j: 1 of 2 branches arrived at the join and no other can arrive"},
  };
  for (const auto& c : cases) {
    auto [calls, error] = Run(c.doc);
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// A fork's branches run on the engine's bounded branch threads: a fork of 5,000 branches fails
// before any branch starts, and one of 200 that meet at their join runs with no thread beyond the
// pool's.
TEST_F(GatewayRunTest, ForksRunOnBoundedBranchThreads) {
  auto fork = [](int n, const std::string& props) {
    std::vector<std::string> nodes{"f:PARALLEL_GATEWAY", "j:PARALLEL_GATEWAY", "after:REST"};
    std::vector<std::string> edges{"j>after"};
    for (int i = 0; i < n; ++i) {
      nodes.push_back("b" + std::to_string(i) + ":REST:" + props);
      edges.push_back("f>b" + std::to_string(i));
      edges.push_back("b" + std::to_string(i) + ">j");
    }
    return Doc(nodes, edges);
  };
  const size_t threads_before = vorn::testing::ThreadsOfThisProcess();
  auto [none, error] = Run(fork(5000, "{}"));
  EXPECT_EQ(error, "fork of 5000 branches: at most 257 run at once");
  EXPECT_TRUE(none.empty());
  EXPECT_LE(vorn::testing::ThreadsNow(), threads_before + 1);
  auto [calls, joined] = Run(fork(200, R"({"meet": "all"})"));
  EXPECT_EQ(joined, "");
  EXPECT_EQ(calls.size(), 201u);
  EXPECT_EQ(calls.back(), "after");
  EXPECT_LE(vorn::testing::ThreadsNow(), threads_before + kMaxBranchThreads + 1);
}

TEST_F(GatewayRunTest, AStopEndsBranchesWaitingAtAJoinAndInSteps) {
  const int64_t id =
      Scenario(Doc({"f:PARALLEL_GATEWAY", "a:REST", R"(t:TIMER:{"duration": "PT1H"})",
                    "j:PARALLEL_GATEWAY", "after:REST"},
                   {"f>a", "f>t", "a>j", "t>j", "j>after"}));
  ASSERT_TRUE(Start(id));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lk(mu_);
      if (!calls_.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(engine_->OnScenarioStopped(ctx_, id));
  EXPECT_EQ(States(id), std::vector<std::string>{"CANCELED"});
  std::lock_guard lk(mu_);
  EXPECT_EQ(calls_, Calls{"a"});
}

TEST_F(GatewayRunTest, AScriptIsEndedByAStopOrItsTimeLimit) {
  const std::string forever = Doc({"f:PARALLEL_GATEWAY", R"(s:SCRIPT:{"script": "for (;;) {}"})",
                                   R"(t:TIMER:{"duration": "PT1H"})"},
                                  {"f>s", "f>t"});
  // A stop ends it long before its limit of a minute; the run is cancelled.
  const int64_t id = Scenario(forever);
  auto r = RunAndStop(id);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled)) << r.error().Text();
  auto page = history_->List(ctx_, id, {});
  ASSERT_TRUE(page && page->rows.size() == 1);
  EXPECT_EQ(page->rows[0].state, "CANCELED");

  Restart(Steps(short_scripts_));
  auto [calls, error] = Run(forever);
  EXPECT_EQ(error, "SCRIPT: script ran longer than its time limit of 300 ms");
}

}  // namespace
}  // namespace vorn::workflow
