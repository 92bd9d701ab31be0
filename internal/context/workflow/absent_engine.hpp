// The engine the backend runs with while no scenario engine is built in: deploys are accepted,
// starts are refused with a clear error, nothing ever runs.
#pragma once

#include "internal/context/workflow/engine.hpp"

namespace vorn::context::workflow {

inline const Error kErrEngineUnavailable =
    Error::Sentinel("scenario engine is not available: scenarios cannot be run yet");

class AbsentEngine : public Engine {
 public:
  Status Deploy(const CallContext&, const contextapi::DeployScenarioRequest&) override {
    return {};
  }
  Status OnScenarioStarted(const CallContext&, int64_t, bool, const std::string&,
                           RunBegins) override {
    return Fail(kErrEngineUnavailable);
  }
  Status OnScenarioStopped(const CallContext&, int64_t) override { return {}; }
  Result<bool> HasUnfinishedRun(const CallContext&, int64_t) override { return false; }
};

}  // namespace vorn::context::workflow
