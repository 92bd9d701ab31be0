// Start-up of the scenario steps that reach the other areas: the send-message and read-message
// steps over each broker kind's part of them (built by its descriptor from its registered adapter),
// the REST step over the REST request service, the SQL step over the
// saved credentials, and the sub-process and sub-scenario steps.
#pragma once

#include <memory>

#include "internal/core/brokers/kind.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/workflow/step_executor.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::brokers {
class AdapterRegistry;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::rest {
class RequestService;
}
namespace vorn::core::service::templates {
class Service;
}
namespace vorn::core::repository::credentials {
class Repository;
}
namespace vorn::core::repository::scenarios {
class Repository;
}
namespace vorn::context::runtime {
class Store;
}

namespace vorn::cmd {

struct ScenarioStepSources {
  const core::brokers::AdapterRegistry* adapters = nullptr;
  core::brokers::KindContext kinds;  // what the kinds' adapters were built from
  std::shared_ptr<core::service::templates::Service> templates;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::rest::RequestService> rest;
  std::shared_ptr<core::repository::credentials::Repository> credentials;
  core::service::credentials::ReservedFiles reserved;
  std::shared_ptr<core::repository::scenarios::Repository> scenarios;
  std::shared_ptr<context::runtime::Store> store;
  log::Logger* log = nullptr;
};

workflow::StepExecutors BuildScenarioSteps(const ScenarioStepSources& src);

}  // namespace vorn::cmd
