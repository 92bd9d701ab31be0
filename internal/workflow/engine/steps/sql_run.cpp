#include "internal/workflow/engine/steps/sql_run.hpp"

#include <limits>
#include <utility>

namespace vorn::workflow::engine::steps {

std::chrono::milliseconds SqlStepTimeout(std::optional<int64_t> timeout_seconds) {
  if (!timeout_seconds || *timeout_seconds <= 0) return std::chrono::seconds(60);
  return std::chrono::seconds(*timeout_seconds);
}

tl::expected<SqlRunResult, SqlStepFailure> RunSqlStatement(
    const core::service::credentials::DSN& dsn, const BoundStatement& statement,
    const core::service::credentials::ReservedFiles& reserved, SqlRunLimits limits,
    std::stop_token stop) {
  auto fail = [](std::string log, std::string_view what, const Error& cause) {
    return tl::unexpected<SqlStepFailure>(SqlStepFailure{std::move(log), Error::Wrap(what, cause)});
  };
  if (statement.error) return fail("SEND_SQL: bind failed", "bind", *statement.error);
  userdb::Deadline deadline = userdb::Deadline::In(limits.total, std::move(stop));
  auto opened = core::service::credentials::OpenUserDatabase(dsn, reserved);
  if (!opened) return fail("SEND_SQL: open db failed", "open db", opened.error());
  std::unique_ptr<userdb::Database> db = std::move(*opened);
  struct Closer {
    userdb::Database& db;
    ~Closer() { db.Close(); }
  } closer{*db};

  if (auto st = db->Ping(deadline.Within(limits.ping)); !st) {
    return fail("SEND_SQL: ping failed", "ping", st.error());
  }
  SqlRunResult out;
  out.query = core::service::sql::IsQuerySQL(statement.text);
  if (out.query) {
    auto rows = db->Query(statement.text, statement.params, deadline);
    if (!rows) return fail("SEND_SQL: query failed", "query", rows.error());
    auto scanned = core::service::sql::ScanPage(
        **rows, 0, limits.keep_rows ? std::numeric_limits<int64_t>::max() : 0, limits.held);
    (*rows)->Close();
    if (scanned.error) return fail("SEND_SQL: scan rows failed", "scan", *scanned.error);
    if (scanned.rows) out.rows = std::move(*scanned.rows);
    out.row_count = scanned.total;
    return out;
  }
  auto affected = db->Exec(statement.text, statement.params, deadline);
  if (!affected) return fail("SEND_SQL: exec failed", "exec", affected.error());
  out.rows_affected = *affected;
  return out;
}

}  // namespace vorn::workflow::engine::steps
