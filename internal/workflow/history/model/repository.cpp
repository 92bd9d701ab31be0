#include "internal/workflow/history/model/repository.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "internal/common/sqlite_db.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::workflow::history {
namespace {

constexpr int64_t kDefaultHistoryPageSize = 15;

constexpr std::string_view kRowColumns =
    "id, scenario_id, scenario_name, state, launch_type, start_time, end_time, duration_ms, "
    "creation_time, initiator, error_message";

constexpr std::string_view kVersionColumns =
    "id, scenario_id, scenario_name, version_name, creation_time, timeout, author_id, user_id, "
    "status, scenario_creation_time, bpmn_process";

constexpr std::string_view kMigrations[] = {
    "CREATE TABLE IF NOT EXISTS scenario_launch_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " scenario_id INTEGER NOT NULL,"
    " scenario_name TEXT,"
    " state TEXT NOT NULL,"
    " launch_type TEXT,"
    " start_time TEXT NOT NULL,"
    " end_time TEXT,"
    " duration_ms INTEGER,"
    " creation_time TEXT NOT NULL,"
    " initiator TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_scenario_launch_history_scenario_id"
    " ON scenario_launch_history (scenario_id)",
    "CREATE INDEX IF NOT EXISTS idx_scenario_launch_history_start"
    " ON scenario_launch_history (start_time)",
    "CREATE TABLE IF NOT EXISTS scenario_versions ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " scenario_id INTEGER NOT NULL,"
    " scenario_name TEXT NOT NULL,"
    " version_name TEXT NOT NULL,"
    " creation_time TEXT NOT NULL,"
    " timeout TEXT,"
    " author_id INTEGER NOT NULL,"
    " user_id INTEGER NOT NULL,"
    " status TEXT NOT NULL,"
    " scenario_creation_time TEXT NOT NULL,"
    " bpmn_process TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_scenario_versions_scenario_id"
    " ON scenario_versions (scenario_id)",
};

std::optional<std::string> OptText(const sql::Row& row, size_t i) {
  if (row.IsNull(i)) return std::nullopt;
  return row.Text(i);
}

sql::Param TextOrNull(const std::optional<std::string>& s) {
  if (!s || s->empty()) return sql::Null{};
  return *s;
}

Row ReadRow(const sql::Row& r) {
  Row out;
  out.id = r.Int(0);
  out.scenario_id = r.Int(1);
  out.scenario_name = OptText(r, 2);
  out.state = r.Text(3);
  out.launch_type = OptText(r, 4);
  out.start_time = r.Text(5);
  out.end_time = OptText(r, 6);
  if (!r.IsNull(7)) out.duration_ms = r.Int(7);
  out.creation_time = r.Text(8);
  out.initiator = OptText(r, 9);
  out.error_message = OptText(r, 10);
  return out;
}

ScenarioVersionRow ReadVersion(const sql::Row& r) {
  ScenarioVersionRow out;
  out.id = r.Int(0);
  out.scenario_id = r.Int(1);
  out.scenario_name = r.Text(2);
  out.version_name = r.Text(3);
  out.creation_time = r.Text(4);
  out.timeout = OptText(r, 5);
  out.author_id = r.Int(6);
  out.user_id = r.Int(7);
  out.status = r.Text(8);
  out.scenario_creation_time = r.Text(9);
  out.bpmn_process = OptText(r, 10);
  return out;
}

// " IN (?, ?, ...)" with one placeholder per id, the ids appended to `params`.
std::string InList(std::span<const int64_t> ids, std::vector<sql::Param>* params) {
  std::string text = " IN (";
  for (size_t i = 0; i < ids.size(); ++i) {
    text += i == 0 ? "?" : ", ?";
    params->push_back(ids[i]);
  }
  return text + ")";
}

// Whole milliseconds from `from` to `to`, truncated toward zero.
int64_t MillisBetween(const Instant& from, const Instant& to) {
  int64_t nanos = (to.seconds - from.seconds) * 1'000'000'000 + (to.nanos - from.nanos);
  return nanos / 1'000'000;
}

// The date filters of the history query (see List).
void AppendDateFilter(const HistoryQuery& q, std::string* sql, std::vector<sql::Param>* params) {
  if (!q.start_date && !q.end_date) return;
  const std::string type = q.date_search_type.value_or("LAUNCH");
  std::optional<std::string> from, to;
  if (q.start_date) from = HistoryTimeText(*q.start_date);
  if (q.end_date) to = HistoryTimeText(*q.end_date);
  if (type == "PERIOD") {
    // Runs that overlap the interval, those still going on included.
    if (to) {
      *sql += " AND start_time <= ?";
      params->push_back(*to);
    }
    if (from) {
      *sql += " AND (end_time IS NULL OR end_time >= ?)";
      params->push_back(*from);
    }
    return;
  }
  const std::string_view column = type == "COMPLETION" ? "end_time" : "start_time";
  const std::string_view not_null = type == "COMPLETION" ? " AND end_time IS NOT NULL" : "";
  if (from) {
    *sql += fmt::format("{} AND {} >= ?", not_null, column);
    params->push_back(*from);
  }
  if (to) {
    *sql += fmt::format("{} AND {} <= ?", not_null, column);
    params->push_back(*to);
  }
}

// The chart queries' conditions after the id list.
void AppendChartFilter(const ChartFilter& f, std::string* sql, std::vector<sql::Param>* params) {
  if (f.start) {
    *sql += " AND start_time >= ?";
    params->push_back(HistoryTimeText(*f.start));
  }
  if (f.end) {
    *sql += " AND start_time <= ?";
    params->push_back(HistoryTimeText(*f.end));
  }
  if (f.state && !f.state->empty()) {
    *sql += " AND state = ?";
    params->push_back(*f.state);
  }
}

}  // namespace

std::string HistoryTimeText(const Time& t) {
  const CivilDateTime c = t.Utc().Civil();
  return fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:09d}Z", FormatYear(c.year), c.month,
                     c.day, c.hour, c.minute, c.second, c.nanos);
}

Result<Time> ParseHistoryTime(std::string_view text) { return ParseRFC3339(text); }

Status Migrate(sql::Database& db) {
  // A new file's tables in one commit that waits for no disk sync.
  return common::WithoutSyncPerCommit(db, [&]() -> Status {
    for (std::string_view statement : kMigrations) VORN_TRY(db.Exec(statement));
    // Columns that came later than the table (the reason a run failed, the last time a run was
    // seen going on): files made before lack them.
    for (std::string_view column : {"error_message", "last_seen"}) {
      VORN_ASSIGN_OR_RETURN(auto rows, db.Query("SELECT COUNT(*) FROM "
                                                "pragma_table_info('scenario_launch_history') "
                                                "WHERE name = ?",
                                                {std::string(column)}));
      if (!rows.rows.empty() && rows.rows.front().Int(0) > 0) continue;
      VORN_TRY(
          db.Exec(fmt::format("ALTER TABLE scenario_launch_history ADD COLUMN {} TEXT", column)));
    }
    return {};
  });
}

Repository::Repository(std::shared_ptr<sql::Database> db, std::function<Time()> now)
    : db_(std::move(db)), now_(std::move(now)) {}

Result<int64_t> Repository::InsertStart(const CallContext&, int64_t scenario_id,
                                        std::string_view name, bool scheduled) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  const std::string now = HistoryTimeText(now_());
  const std::string_view trimmed = text::TrimSpace(name);
  VORN_ASSIGN_OR_RETURN(
      auto res,
      db_->Exec(
          "INSERT INTO scenario_launch_history (scenario_id, scenario_name, state, "
          "launch_type, start_time, creation_time) VALUES (?, ?, ?, ?, ?, ?)",
          {scenario_id, trimmed.empty() ? sql::Param(sql::Null{}) : std::string(trimmed),
           std::string(kStateStarted), std::string(scheduled ? "SCHEDULE" : "USER"), now, now}));
  return res.last_insert_id;
}

Status Repository::Complete(const CallContext&, int64_t launch_id, std::string_view state,
                            std::string_view error_message) {
  if (!db_) return {};
  VORN_ASSIGN_OR_RETURN(
      auto rows,
      db_->Query("SELECT start_time FROM scenario_launch_history WHERE id = ?", {launch_id}));
  if (rows.rows.empty()) return Fail(sql::kErrNoRows);
  auto start = ParseHistoryTime(rows.rows[0].Text(0));
  if (!start) return FailWrap("parse start_time", start.error());
  return CompleteAt(launch_id, *start, now_(), state, error_message);
}

Status Repository::CompleteAt(int64_t launch_id, const Time& start, const Time& end,
                              std::string_view state, std::string_view error_message) {
  VORN_TRY(db_->Exec(
      "UPDATE scenario_launch_history SET end_time = ?, duration_ms = ?, state = ?, "
      "error_message = ? WHERE id = ?",
      {HistoryTimeText(end), MillisBetween(start.instant, end.instant), std::string(state),
       error_message.empty() ? sql::Param(sql::Null{}) : std::string(error_message), launch_id}));
  return {};
}

Status Repository::Touch(const CallContext&, int64_t launch_id) {
  if (!db_) return {};
  VORN_TRY(db_->Exec("UPDATE scenario_launch_history SET last_seen = ? WHERE id = ? AND state = ?",
                     {HistoryTimeText(now_()), launch_id, std::string(kStateStarted)}));
  return {};
}

Result<std::vector<Row>> Repository::CompleteAbandoned(const CallContext&,
                                                       std::span<const int64_t> resumed) {
  if (!db_) return std::vector<Row>{};
  VORN_ASSIGN_OR_RETURN(
      auto rows,
      db_->Query(fmt::format("SELECT {}, last_seen FROM scenario_launch_history WHERE state = ?",
                             kRowColumns),
                 {std::string(kStateStarted)}));
  std::vector<Row> completed;
  VORN_TRY(db_->Transaction([&]() -> Status {
    for (const auto& r : rows.rows) {
      Row row = ReadRow(r);
      if (std::find(resumed.begin(), resumed.end(), row.id) != resumed.end()) continue;
      auto start = ParseHistoryTime(row.start_time);
      if (!start) return FailWrap("parse start_time", start.error());
      // The run ended with the process, at the last time it was seen going on.
      Time end = *start;
      if (auto seen = OptText(r, 11)) {
        if (auto t = ParseHistoryTime(*seen); t && t->instant >= start->instant) {
          end = *t;
        }
      }
      VORN_TRY(CompleteAt(row.id, *start, end, kStateError, kReasonAbandoned));
      row.state = std::string(kStateError);
      row.end_time = HistoryTimeText(end);
      row.duration_ms = MillisBetween(start->instant, end.instant);
      row.error_message = std::string(kReasonAbandoned);
      completed.push_back(std::move(row));
    }
    return {};
  }));
  return completed;
}

Result<HistoryPage> Repository::List(const CallContext&, int64_t scenario_id,
                                     const HistoryQuery& q) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::string sql =
      fmt::format("SELECT {} FROM scenario_launch_history WHERE scenario_id = ?", kRowColumns);
  std::vector<sql::Param> params = {scenario_id};
  if (q.state) {
    sql += " AND state = ?";
    params.push_back(*q.state);
  }
  if (q.launch_type) {
    sql += " AND launch_type = ?";
    params.push_back(*q.launch_type);
  }
  AppendDateFilter(q, &sql, &params);
  // Only fixed words reach the text: the column and the direction chosen here.
  std::string_view column = "start_time";
  if (q.sort_by == "DURATION") column = "duration_ms";
  if (q.sort_by == "END_TIME") column = "end_time";
  const std::string_view dir = q.sort_order == "ASC" ? "ASC" : "DESC";
  sql += fmt::format(" ORDER BY {} {}, id {}", column, dir, dir);

  VORN_ASSIGN_OR_RETURN(auto rows, db_->Query(sql, params));
  HistoryPage out;
  const auto total = static_cast<int64_t>(rows.rows.size());
  if (total == 0) return out;
  const int64_t page = q.page && *q.page >= 1 ? *q.page : 1;
  const int64_t size = q.per_page && *q.per_page >= 1 ? *q.per_page : kDefaultHistoryPageSize;
  out.page_count = core::utils::PageCount(total, size);
  const core::utils::PageRange range = core::utils::PageOf(total, page, size);
  for (int64_t i = range.start; i < range.start + range.count; ++i) {
    out.rows.push_back(ReadRow(rows.rows[i]));
  }
  return out;
}

Result<std::vector<Row>> Repository::ListLatestRunPerScenario(
    const CallContext&, std::span<const int64_t> scenario_ids) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::vector<Row> out;
  if (scenario_ids.empty()) return out;
  std::vector<sql::Param> params;
  const std::string sql = fmt::format(
      "SELECT {0} FROM (SELECT {0}, ROW_NUMBER() OVER (PARTITION BY scenario_id ORDER BY "
      "start_time DESC, id DESC) AS rn FROM scenario_launch_history WHERE scenario_id{1}) "
      "WHERE rn = 1",
      kRowColumns, InList(scenario_ids, &params));
  VORN_ASSIGN_OR_RETURN(auto rows, db_->Query(sql, params));
  out.reserve(rows.rows.size());
  for (const auto& r : rows.rows) out.push_back(ReadRow(r));
  return out;
}

Result<std::vector<ChartDayBucket>> Repository::AggregateChart1ByDay(
    const CallContext&, std::span<const int64_t> scenario_ids, const ChartFilter& filter) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::vector<ChartDayBucket> out;
  if (scenario_ids.empty()) return out;
  VORN_ASSIGN_OR_RETURN(
      auto rows,
      SelectAggregate("substr(start_time, 1, 10)",
                      "SUM(CASE WHEN state = 'ERROR' THEN 1 ELSE 0 END)", scenario_ids, filter));
  for (const auto& r : rows.rows) out.push_back({r.Text(0), r.Int(1), r.Int(2)});
  return out;
}

Result<std::vector<ChartMonthBucket>> Repository::AggregateChart2ByMonth(
    const CallContext&, std::span<const int64_t> scenario_ids, const ChartFilter& filter) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  std::vector<ChartMonthBucket> out;
  if (scenario_ids.empty()) return out;
  VORN_ASSIGN_OR_RETURN(auto rows, SelectAggregate("substr(start_time, 1, 7)",
                                                   "CAST(NULL AS INTEGER)", scenario_ids, filter));
  for (const auto& r : rows.rows) out.push_back({r.Text(0), r.Int(1)});
  return out;
}

// Launches grouped by `key` (a fixed expression over start_time), ascending: the key, the count
// and `errn`.
Result<sql::Rows> Repository::SelectAggregate(std::string_view key, std::string_view errn,
                                              std::span<const int64_t> scenario_ids,
                                              const ChartFilter& filter) {
  std::vector<sql::Param> params;
  std::string sql = fmt::format(
      "SELECT {0} AS k, COUNT(*) AS total, {1} AS errn FROM scenario_launch_history WHERE "
      "scenario_id{2}",
      key, errn, InList(scenario_ids, &params));
  AppendChartFilter(filter, &sql, &params);
  sql += fmt::format(" GROUP BY {} ORDER BY k", key);
  return db_->Query(sql, params);
}

Result<Chart3Totals> Repository::AggregateChart3Totals(const CallContext&,
                                                       std::span<const int64_t> scenario_ids,
                                                       const ChartFilter& filter) {
  if (!db_) return Fail(kErrHistoryNotConfigured);
  Chart3Totals out;
  if (scenario_ids.empty()) return out;
  std::vector<sql::Param> params;
  std::string sql = fmt::format(
      "SELECT COUNT(*) AS total, COALESCE(SUM(CASE WHEN state = 'ERROR' THEN 1 ELSE 0 END), 0) AS "
      "err, COALESCE(SUM(CASE WHEN state = 'STARTED' THEN 1 ELSE 0 END), 0) AS run FROM "
      "scenario_launch_history WHERE scenario_id{}",
      InList(scenario_ids, &params));
  AppendChartFilter(filter, &sql, &params);
  auto rows = db_->Query(sql, params);
  if (!rows) return FailWrap("chart3 aggregate", rows.error());
  if (rows->rows.empty()) return out;
  const auto& r = rows->rows[0];
  return Chart3Totals{r.Int(0), r.Int(1), r.Int(2)};
}

Result<int64_t> Repository::InsertScenarioVersion(const CallContext&, ScenarioVersionRow& row) {
  if (!db_) return Fail(kErrVersionsNotConfigured);
  if (row.creation_time.empty()) row.creation_time = HistoryTimeText(now_());
  VORN_ASSIGN_OR_RETURN(
      auto res,
      db_->Exec("INSERT INTO scenario_versions (scenario_id, scenario_name, version_name, "
                "creation_time, timeout, author_id, user_id, status, scenario_creation_time, "
                "bpmn_process) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {row.scenario_id, row.scenario_name, row.version_name, row.creation_time,
                 TextOrNull(row.timeout), row.author_id, row.user_id, row.status,
                 row.scenario_creation_time, TextOrNull(row.bpmn_process)}));
  row.id = res.last_insert_id;
  return row.id;
}

Result<std::vector<ScenarioVersionRow>> Repository::ListScenarioVersionsByScenarioID(
    const CallContext&, int64_t scenario_id) {
  if (!db_) return Fail(kErrVersionsNotConfigured);
  VORN_ASSIGN_OR_RETURN(
      auto rows,
      db_->Query(fmt::format("SELECT {} FROM scenario_versions WHERE scenario_id = ? ORDER BY id "
                             "DESC",
                             kVersionColumns),
                 {scenario_id}));
  std::vector<ScenarioVersionRow> out;
  out.reserve(rows.rows.size());
  for (const auto& r : rows.rows) out.push_back(ReadVersion(r));
  return out;
}

Result<std::optional<ScenarioVersionRow>> Repository::GetScenarioVersion(const CallContext&,
                                                                         int64_t scenario_id,
                                                                         int64_t version_id) {
  if (!db_) return Fail(kErrVersionsNotConfigured);
  VORN_ASSIGN_OR_RETURN(
      auto rows,
      db_->Query(fmt::format("SELECT {} FROM scenario_versions WHERE id = ? AND scenario_id = ?",
                             kVersionColumns),
                 {version_id, scenario_id}));
  if (rows.rows.empty()) return std::optional<ScenarioVersionRow>();
  return std::optional<ScenarioVersionRow>(ReadVersion(rows.rows[0]));
}

}  // namespace vorn::workflow::history
