// The scenario engine as scenario management and the run-context API see it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::contextapi {
struct DeployScenarioRequest;
}

namespace vorn::context::workflow {

// Called by the engine once, when a run it accepted really begins: after every earlier run of the
// scenario has ended and before the run's first step. The caller empties the scenario's run
// context there.
using RunBegins = std::function<void()>;

// The refusal of a start while a run of the scenario is registered and has not ended; its text
// names that run's launch.
inline const Error kErrAlreadyRunning = Error::Sentinel("scenario is already running");

class Engine {
 public:
  virtual ~Engine() = default;
  virtual Status Deploy(const CallContext& ctx, const contextapi::DeployScenarioRequest& req) = 0;
  // Registers a run of the scenario and returns without waiting for it; an error means that no
  // run was registered (and `begins` is never called): kErrAlreadyRunning while one is. The token
  // "." stands for no token.
  virtual Status OnScenarioStarted(const CallContext& ctx, int64_t scenario_id, bool scheduled,
                                   const std::string& token, RunBegins begins) = 0;
  // Cancels the runs the engine holds for the scenario (its own launch, and its runs inside other
  // runs as a sub-scenario); success when it holds none.
  virtual Status OnScenarioStopped(const CallContext& ctx, int64_t scenario_id) = 0;
  // Whether a run of the scenario is registered and has not ended (waiting or executing).
  virtual Result<bool> HasUnfinishedRun(const CallContext& ctx, int64_t scenario_id) = 0;
};

}  // namespace vorn::context::workflow
