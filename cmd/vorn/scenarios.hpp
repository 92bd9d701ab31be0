// Start-up of the scenario side: the run-context store shared by everything that runs scenarios,
// the engine, the scenario client, the scenario service with its handlers, and
// the run-context API's handlers.
#pragma once

#include <memory>

#include "internal/context/runtime/store.hpp"
#include "internal/context/server.hpp"
#include "internal/context/workflow/engine.hpp"
#include "internal/core/handler/scenarios/handler.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/scenarios/service.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::sql {
class Database;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::favorite {
class Service;
}

namespace vorn::cmd {

struct ScenarioSide {
  std::shared_ptr<context::runtime::Store> store;
  std::shared_ptr<context::workflow::Engine> engine;
  std::shared_ptr<core::repository::scenarios::Repository> repo;
  std::shared_ptr<core::scenarios::Service> service;
  std::shared_ptr<core::handler::scenarios::Handler> handler;
  std::shared_ptr<core::handler::scenarios::ScenarioStrictHandler> strict_handler;
  std::shared_ptr<context::Server> context_server;
};

// Until a scenario engine is built in, `engine` null stands for one that accepts deploys and
// refuses every start with a clear error. `store` is the run-context store the engine's steps
// share (a new one when null).
ScenarioSide BuildScenarioSide(std::shared_ptr<sql::Database> main_db,
                               std::shared_ptr<core::service::UserProvider> users,
                               std::shared_ptr<core::favorite::Service> favorites,
                               std::shared_ptr<context::workflow::Engine> engine,
                               log::Logger& logger, std::shared_ptr<context::runtime::Store> store);

}  // namespace vorn::cmd
