// Running the SQL step's bound statement against the user's database: open, ping, then a query
// (all rows read) or a statement (rows affected). The handle is closed before returning, whatever
// the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/sql/service.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/workflow/engine/steps/sql_statement.hpp"

namespace vorn::workflow::engine::steps {

struct SqlRunLimits {
  std::chrono::milliseconds total{60000};  // all database work of the step
  std::chrono::milliseconds ping{5000};    // the ping, within the total
  core::service::sql::HeldRowsLimit held;  // the rows a query may keep
  bool keep_rows = true;                   // false: a query's rows are only counted
};

// "timeout" of the step's properties: seconds when positive, else 60 seconds.
std::chrono::milliseconds SqlStepTimeout(std::optional<int64_t> timeout_seconds);

struct SqlRunResult {
  bool query = false;                            // run as a query (IsQuerySQL of the text)
  std::vector<core::service::sql::SqlRow> rows;  // a query's rows, in the database's order
  int64_t row_count = 0;                         // a query's rows, kept or not
  int64_t rows_affected = 0;                     // a statement's count
};

// Failures: "bind: <cause>" (values past kMaxBoundBytes, before the database is reached),
// "open db: <cause>", "ping: <cause>", "query: <cause>", "scan: <cause>" (among them
// "scan: query result too large: ..." for rows past `limits.held`, whose reading stops there),
// "exec: <cause>", each with the line to log.
tl::expected<SqlRunResult, SqlStepFailure> RunSqlStatement(
    const core::service::credentials::DSN& dsn, const BoundStatement& statement,
    const core::service::credentials::ReservedFiles& reserved, SqlRunLimits limits,
    std::stop_token stop = {});

}  // namespace vorn::workflow::engine::steps
