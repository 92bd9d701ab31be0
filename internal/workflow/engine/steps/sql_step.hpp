// The SQL step: one SQL text run against the database of saved credentials that belong to the
// scenario's owner or are shared with that owner. Run variables reach the database only as bound
// parameters (sql_statement.hpp); a query's rows go into one run variable; a statement's count of
// affected rows is logged. Errors read "SEND_SQL <node uuid>: ...".
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>

#include "internal/context/runtime/store.hpp"
#include "internal/core/repository/credentials/repository.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/engine/steps/sql_run.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {

struct SqlStepDeps {
  std::shared_ptr<core::repository::credentials::Repository> creds;
  std::shared_ptr<core::repository::scenarios::Repository> scenarios;
  std::shared_ptr<context::runtime::Store> store;
  log::Logger* log = nullptr;                          // none: nothing is logged
  core::service::credentials::ReservedFiles reserved;  // the backend's own files, never opened
  std::chrono::milliseconds ping_limit{5000};
};

class SqlStep {
 public:
  explicit SqlStep(SqlStepDeps deps) : deps_(std::move(deps)) {}

  // Without credentials repository or store every call fails with
  // "SEND_SQL: executor is not configured". `tell_done`: whether the statement's completion is
  // logged (a run limits its per-step lines); failures and warnings always are.
  Status Execute(std::stop_token stop, int64_t scenario_id, std::string_view node_uuid,
                 const models::SendSqlPropertiesDto& props, bool tell_done = true) const;

 private:
  SqlStepDeps deps_;
};

}  // namespace vorn::workflow::engine::steps
