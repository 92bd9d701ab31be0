// The scenario client: how scenario management deploys, starts and stops scenarios. Each call
// records the step in the run-context store and tells the engine.
#pragma once

#include <memory>

#include "internal/context/runtime/store.hpp"
#include "internal/context/workflow/engine.hpp"
#include "internal/core/service/scenarios/service.hpp"

namespace vorn::context {

// The run-context deploy request for a scenario record: its id (required: "scenario id
// required"), its name, and its document re-read as the run-context process record.
Result<contextapi::DeployScenarioRequest> DeployRequestFromModel(
    const models::ScenarioDto* scenario);

class ScenarioClient : public core::scenarios::ContextScenarioClient {
 public:
  ScenarioClient(std::shared_ptr<runtime::Store> store, std::shared_ptr<workflow::Engine> engine)
      : store_(std::move(store)), workflow_(std::move(engine)) {}

  Status DeployScenario(const CallContext& ctx, const models::ScenarioDto& scenario) override;
  // The run's variables, drafts and task records are emptied when the run the engine registered
  // really begins, never under a run of the scenario that is still executing.
  Status StartScenario(const CallContext& ctx, int64_t scenario_id, bool scheduled,
                       const std::string& token) override;
  Status StopScenario(const CallContext& ctx, int64_t scenario_id) override;
  Result<bool> HasUnfinishedRun(const CallContext& ctx, int64_t scenario_id) override;

 private:
  std::shared_ptr<runtime::Store> store_;
  std::shared_ptr<workflow::Engine> workflow_;
};

// What starts a run on the engine and empties the run context when the run begins: shared by the
// scenario client and the run-context API.
Status BeginRun(runtime::Store& store, workflow::Engine& engine, const CallContext& ctx,
                int64_t scenario_id, bool scheduled, const std::string& token);

}  // namespace vorn::context
