// The workflow database's own tables: the launch history of scenarios (one row per launch, written
// when the launch is accepted and completed when its run ends) and the saved versions of scenarios.
// One Repository is shared by the scenario run, the history query, the version service and the
// monitoring views; it holds the handle and never closes it.
//
// Every time written into the two tables is a history time text: UTC, RFC 3339 with a fraction of
// exactly nine digits and "Z" ("2026-03-01T09:15:00.500000000Z"), so that texts compare as their
// instants do, to the nanosecond (a launch at 09:15:00.5 lies after a bound of 09:15:00 and
// ".1" never sorts after ".12"). Answers show the times in the forms of their records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::sql {
class Database;
struct Rows;
}  // namespace vorn::sql

namespace vorn::workflow::history {

inline const Error kErrHistoryNotConfigured =
    Error::Sentinel("scenario history repository is not configured");
inline const Error kErrVersionsNotConfigured =
    Error::Sentinel("scenario version repository is not configured");

inline constexpr std::string_view kStateStarted = "STARTED";
inline constexpr std::string_view kStateDone = "DONE";
inline constexpr std::string_view kStateError = "ERROR";
inline constexpr std::string_view kStateCanceled = "CANCELED";

// The reason of a launch whose run ended with the process that ran it.
inline constexpr std::string_view kReasonAbandoned =
    "run abandoned: the backend ended while it was running";

// The history time text of an instant (see above).
std::string HistoryTimeText(const Time& t);
// A stored time text read back: RFC 3339, the fraction optional.
Result<Time> ParseHistoryTime(std::string_view text);

// Creates both tables and their three indexes when missing, and the launch rows' error_message
// column that older files lack; existing ones stay as they are.
Status Migrate(sql::Database& db);

// One scenario_launch_history row.
struct Row {
  int64_t id = 0;
  int64_t scenario_id = 0;
  std::optional<std::string> scenario_name = {};
  std::string state = {};
  std::optional<std::string> launch_type = {};
  std::string start_time = {};
  std::optional<std::string> end_time = {};
  std::optional<int64_t> duration_ms = {};
  std::string creation_time = {};
  std::optional<std::string> initiator = {};
  std::optional<std::string> error_message = {};  // why a run in "ERROR" failed
};

// One scenario_versions row.
struct ScenarioVersionRow {
  int64_t id = 0;
  int64_t scenario_id = 0;
  std::string scenario_name = {};
  std::string version_name = {};
  std::string creation_time = {};  // empty: the insert takes the current time
  std::optional<std::string> timeout = {};
  int64_t author_id = 0;
  int64_t user_id = 0;
  std::string status = {};
  std::string scenario_creation_time = {};
  std::optional<std::string> bpmn_process = {};
};

// The launch history query of one scenario, each member as the request gave it.
struct HistoryQuery {
  std::optional<int64_t> page = {};
  std::optional<int64_t> per_page = {};
  std::optional<std::string> state = {};
  std::optional<std::string> launch_type = {};
  std::optional<std::string> date_search_type =
      {};  // "LAUNCH" (the default), "PERIOD", "COMPLETION"
  std::optional<Time> start_date = {};
  std::optional<Time> end_date = {};
  std::optional<std::string> sort_by = {};     // "START_TIME" (the default), "DURATION", "END_TIME"
  std::optional<std::string> sort_order = {};  // "ASC", else descending
};

struct HistoryPage {
  std::vector<Row> rows = {};
  int64_t page_count = 1;
};

// What the charts count: launches of the listed scenarios started within the bounds (each
// optional, inclusive), in the state when one is given.
struct ChartFilter {
  std::optional<Time> start = {};
  std::optional<Time> end = {};
  std::optional<std::string> state = {};
};

struct ChartDayBucket {
  std::string day = {};  // year-month-day (UTC)
  int64_t total = 0;
  int64_t unsuccessful = 0;
};

struct ChartMonthBucket {
  std::string month = {};  // year-month (UTC)
  int64_t total = 0;
};

struct Chart3Totals {
  int64_t total = 0;
  int64_t error = 0;
  int64_t run = 0;
};

class Repository {
 public:
  // A null handle makes a repository that is not configured (see the operations). `now` gives the
  // current time.
  explicit Repository(std::shared_ptr<sql::Database> db, std::function<Time()> now = &Time::NowUtc);

  bool Configured() const { return db_ != nullptr; }

  // Records the beginning of a run: state "STARTED", launch type "SCHEDULE" or "USER", the name
  // trimmed (NULL when nothing remains), start and creation time the same text. Gives the launch
  // id.
  Result<int64_t> InsertStart(const CallContext& ctx, int64_t scenario_id, std::string_view name,
                              bool scheduled);
  // Records the end of a run: the state as given, the end time, the whole milliseconds since
  // the start and why it failed (NULL when empty). An id without a row fails with
  // sql::kErrNoRows. Without a handle: nothing, success.
  Status Complete(const CallContext& ctx, int64_t launch_id, std::string_view state,
                  std::string_view error_message = {});
  // Records that the launch's run still goes on now (its last record, should the process end).
  // A row no longer "STARTED" keeps its times.
  Status Touch(const CallContext& ctx, int64_t launch_id);
  // The recovery of launches whose runs ended with the process: every row still "STARTED", except
  // those of `resumed` (runs that go on), is completed as "ERROR" with kReasonAbandoned, ending at
  // its last record (the last Touch, else its start). Gives the rows as completed.
  Result<std::vector<Row>> CompleteAbandoned(const CallContext& ctx,
                                             std::span<const int64_t> resumed = {});

  // The launches of one scenario, filtered, sorted and paged (15 rows a page by default).
  Result<HistoryPage> List(const CallContext& ctx, int64_t scenario_id, const HistoryQuery& q);

  // Per listed scenario that has launches, its latest one (greatest start time, then greatest id).
  Result<std::vector<Row>> ListLatestRunPerScenario(const CallContext& ctx,
                                                    std::span<const int64_t> scenario_ids);
  // Launches per UTC day (with those in state "ERROR") and per UTC month, in ascending order; days
  // and months without launches have no bucket.
  Result<std::vector<ChartDayBucket>> AggregateChart1ByDay(const CallContext& ctx,
                                                           std::span<const int64_t> scenario_ids,
                                                           const ChartFilter& filter);
  Result<std::vector<ChartMonthBucket>> AggregateChart2ByMonth(
      const CallContext& ctx, std::span<const int64_t> scenario_ids, const ChartFilter& filter);
  // All launches, those in state "ERROR" and those still "STARTED".
  Result<Chart3Totals> AggregateChart3Totals(const CallContext& ctx,
                                             std::span<const int64_t> scenario_ids,
                                             const ChartFilter& filter = {});

  // Inserts a version row, sets its id and gives it.
  Result<int64_t> InsertScenarioVersion(const CallContext& ctx, ScenarioVersionRow& row);
  // Every version row of the scenario, highest id first.
  Result<std::vector<ScenarioVersionRow>> ListScenarioVersionsByScenarioID(const CallContext& ctx,
                                                                           int64_t scenario_id);
  // The version row of that id and scenario, or nothing.
  Result<std::optional<ScenarioVersionRow>> GetScenarioVersion(const CallContext& ctx,
                                                               int64_t scenario_id,
                                                               int64_t version_id);

 private:
  Status CompleteAt(int64_t launch_id, const Time& start, const Time& end, std::string_view state,
                    std::string_view error_message);
  Result<sql::Rows> SelectAggregate(std::string_view key, std::string_view errn,
                                    std::span<const int64_t> scenario_ids,
                                    const ChartFilter& filter);

  std::shared_ptr<sql::Database> db_;
  std::function<Time()> now_;
};

}  // namespace vorn::workflow::history
