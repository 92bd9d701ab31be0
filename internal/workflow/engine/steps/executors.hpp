// The scenario walk's steps that reach the other areas, as executors of the walk's table: the
// send-message, REST, SQL and read-message steps, the sub-process (its inner graph walked inside
// the run) and the sub-scenario step.
#pragma once

#include <memory>

#include "internal/workflow/engine/steps/message_services.hpp"
#include "internal/workflow/engine/steps/rest_step.hpp"
#include "internal/workflow/engine/steps/sql_step.hpp"
#include "internal/workflow/step_executor.hpp"

namespace vorn::core::service::templates {
class Service;
}

namespace vorn::workflow::engine::steps {

struct StepServices {
  MessageServices messages;  // the read-message step's reads, the send-message step's sends
  std::shared_ptr<core::service::templates::Service> templates;
  ParamsResolver params;  // the templates' own parameters
  std::shared_ptr<RestRequests> rest;
  SqlStepDeps sql;
  std::shared_ptr<core::repository::scenarios::Repository> scenarios;
  std::shared_ptr<context::runtime::Store> store;
  log::Logger* log = nullptr;  // none: nothing is logged
};

// Puts "SEND_MESSAGE", "REST", "SEND_SQL", "READ_MESSAGE", "SUB_PROCESS" and "SUB_SCENARIO" into
// the table. A step whose collaborators are missing fails as "not configured" when it runs.
void AddScenarioSteps(StepExecutors& table, const StepServices& services);

}  // namespace vorn::workflow::engine::steps
