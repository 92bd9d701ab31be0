// Start-up of the workflow database's side of scenario management: the launch history list, the
// version service and the monitoring service, handed to the scenario service.
#pragma once

#include <memory>

#include "cmd/vorn/scenarios.hpp"

namespace vorn::workflow::history {
class Repository;
}

namespace vorn::cmd {

void InstallScenarioHistory(const ScenarioSide& side,
                            std::shared_ptr<workflow::history::Repository> history,
                            std::shared_ptr<core::service::UserProvider> users);

}  // namespace vorn::cmd
