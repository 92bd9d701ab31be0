// The scenario engine: a scenario launch becomes one instance of the durable orchestrator,
// "scenario-" followed by the scenario id, whose one activity, RunScenario, walks the scenario
// graph. At most one unfinished instance per scenario: a second start while one is unfinished is
// refused (naming the launch that runs). A launch is in the launch history before it is answered.
// A stop cancels the instance and the scenario's runs inside other runs; an executing run gets its
// stop token fired and ends "CANCELED" at the next node or inside a waiting step. A stop of a
// finished or absent run is a success. A run writes its start, its end and its failure to the log,
// and at most a few per-step lines a second.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "internal/context/workflow/engine.hpp"
#include "internal/workflow/durable/orchestrator.hpp"
#include "internal/workflow/step_executor.hpp"

namespace vorn::json {
class Value;
}
namespace vorn::log {
class Logger;
}
namespace vorn::sql {
class Database;
}
namespace vorn::core::repository::scenarios {
class Repository;
}
namespace vorn::workflow::history {
class Repository;
}
namespace vorn::context::runtime {
class Store;
}

namespace vorn::workflow {

class BranchPool;

// The input of a run as its instance stores it.
std::string EncodeRunInput(const ScenarioRunInput& in);
Result<ScenarioRunInput> DecodeRunInput(std::string_view text);

// The workflow-instance id of a scenario.
std::string InstanceID(int64_t scenario_id);

// What a run needs.
struct Activities {
  std::shared_ptr<core::repository::scenarios::Repository> repo;
  // Without it no launch history is written.
  std::shared_ptr<history::Repository> runs;
  log::Logger* log = nullptr;
  // The run variables that gateway conditions read; without it they see none.
  std::shared_ptr<context::runtime::Store> store;
  // The steps by node type; the timer step is the engine's own unless given here.
  StepExecutors steps;
  // Told of each run that ends in "ERROR" (after its launch row is completed): the scenario, its
  // name and why the run failed.
  std::function<void(int64_t scenario_id, const std::string& name, const std::string& reason)>
      on_failure;
};

class ScenarioEngine : public context::workflow::Engine, public ScenarioRunner {
 public:
  // Works in the workflow database behind `db`.
  static Result<std::shared_ptr<ScenarioEngine>> New(std::shared_ptr<sql::Database> db,
                                                     Activities activities, log::Logger& log,
                                                     durable::Options opts = {});
  ~ScenarioEngine() override;

  // Completes what an earlier process left unfinished (its instances abandoned, its launch rows
  // "ERROR"), then starts the worker.
  Status Start();
  // Stops the worker: executing runs are stopped and joined.
  void Stop();

  Status Deploy(const CallContext& ctx, const contextapi::DeployScenarioRequest& req) override;
  Status OnScenarioStarted(const CallContext& ctx, int64_t scenario_id, bool scheduled,
                           const std::string& token, context::workflow::RunBegins begins) override;
  Status OnScenarioStopped(const CallContext& ctx, int64_t scenario_id) override;
  Result<bool> HasUnfinishedRun(const CallContext& ctx, int64_t scenario_id) override;

  // The activity: one run of a scenario. Gives the number of messages it sent.
  Result<int64_t> RunScenario(const CallContext& ctx, const ScenarioRunInput& in);
  Result<int64_t> RunNested(const CallContext& ctx, const ScenarioRunInput& in,
                            const NestedRun& nested) override;

 private:
  struct RunLocks;
  class Run;
  class Walker;
  // The run's variables as gateway conditions see them.
  std::map<std::string, json::Value> EvalVars(int64_t scenario_id) const;
  // A run under the scenario's run lock; `nested` for a run inside another one.
  Result<int64_t> Execute(const CallContext& given, const ScenarioRunInput& in,
                          const NestedRun* nested);
  ScenarioEngine(std::unique_ptr<durable::Orchestrator> orch, Activities activities,
                 log::Logger& log);

  std::unique_ptr<durable::Orchestrator> orch_;
  Activities acts_;
  log::Logger& log_;
  std::unique_ptr<RunLocks> locks_;
  std::unique_ptr<BranchPool> branches_;  // the threads of forks' branches, of every run

  // A launch accepted whose run has not begun: its beginning and its launch row (0: none). A stop
  // before the run begins completes the row and marks it.
  struct Accepted {
    context::workflow::RunBegins begins;
    int64_t launch = 0;
    bool stopped = false;
  };
  // Whether a run of `from`, through the runs each one waits for or runs nested, waits for `to`.
  bool Reaches(int64_t from, int64_t to) const;

  std::mutex mu_;                                    // guards the maps below
  std::map<int64_t, durable::InstanceHandle> runs_;  // the instance last started per scenario
  std::map<int64_t, Accepted> accepted_;             // the launch accepted and not begun
  std::map<int64_t, int64_t> launches_;              // the launch row last accepted per scenario
  std::map<int64_t, int> executing_;                 // runs inside RunScenario
  std::multimap<int64_t, std::stop_source*> nested_;  // the stops of nested runs per scenario
  std::multimap<int64_t, int64_t> waits_;  // scenario whose run waits for (or runs) another
};

}  // namespace vorn::workflow
