// The workspace services of templates, database credentials with the SQL console, and feedback:
// built once at start-up over the main database and kept for the process lifetime.
#pragma once

#include <memory>

#include "internal/common/composite.gen.hpp"
#include "internal/core/handler/credentials/handler.hpp"
#include "internal/core/handler/reviews/handler.hpp"
#include "internal/core/handler/sql/handler.hpp"
#include "internal/core/handler/templates_handler.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/credentials/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/sql/service.hpp"
#include "internal/core/service/template/service.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::cmd {

struct WorkspaceServices {
  std::shared_ptr<core::service::templates::Service> templates;
  std::shared_ptr<core::service::credentials::Service> credentials;
  std::shared_ptr<core::service::sql::Service> sql;
  // The saved credentials and the backend's own files that no connection opens (the console's
  // and the scenario SQL step's).
  std::shared_ptr<core::repository::credentials::Repository> credentials_repo;
  core::service::credentials::ReservedFiles reserved;
  std::shared_ptr<core::handler::TemplatesHandler> templates_handler;
  // The strict-path handlers: the composite strict handler holds them.
  std::shared_ptr<core::handler::credentials::Handler> credentials_handler;
  std::shared_ptr<core::handler::sql::SQLHandler> sql_handler;
  std::shared_ptr<core::handler::reviews::Handler> feedback_handler;
};

// `brokers` and `audit` may be null until the broker registry and the audit log are built.
WorkspaceServices BuildWorkspaceServices(std::shared_ptr<sql::Database> db,
                                         const config::Store& cfg, log::Logger& logger,
                                         std::shared_ptr<core::service::UserProvider> user,
                                         std::shared_ptr<core::service::BrokersProvider> brokers,
                                         std::shared_ptr<core::service::Auditor> audit);

// Fills the composite's slots of the database credentials, the SQL console and feedback with the
// workspace's handlers, and the audit log's slot with the operations over `actions`.
void InstallWorkspaceOperations(const WorkspaceServices& ws,
                                std::shared_ptr<core::actions::Service> actions,
                                common::VornStrictHandler& composite);

// The current user as the user service finds it: the row with the login "vorn-user".
std::shared_ptr<core::service::UserProvider> CurrentUserByLogin(std::shared_ptr<sql::Database> db);

}  // namespace vorn::cmd
