#include "internal/core/repository/scenarios/repository.hpp"

#include "internal/core/repository/row_scan.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository::scenarios {
namespace {

constexpr std::string_view kScenarioColumns =
    "id, name, user_id, author_id, group_id, timeout, status, validated, creation_date, "
    "bpmn_process, version_id, start_variables";
constexpr std::string_view kGroupColumns = "id, user_id, name, created_at, updated_at";

template <class T>
sql::Param Nullable(const std::optional<T>& v) {
  if (!v) return sql::Null{};
  return *v;
}

Result<ScenarioEntity> ReadScenario(const sql::Rows& rows, const sql::Row& row) {
  ScenarioEntity s;
  s.ID = row.Int(0);
  s.Name = row.Text(1);
  s.UserID = row.Int(2);
  s.AuthorID = row.Int(3);
  if (!row.IsNull(4)) s.GroupID = row.Int(4);
  if (!row.IsNull(5)) s.Timeout = row.Text(5);
  s.Status = row.Text(6);
  s.Validated = row.Bool(7);
  if (!row.IsNull(8)) VORN_TRY(ScanTime(rows, row, 8, &s.CreationDate));
  if (!row.IsNull(9)) s.BpmnProcess = row.Text(9);
  if (!row.IsNull(10)) s.VersionID = row.Int(10);
  if (!row.IsNull(11)) s.StartVariables = row.Text(11);
  return s;
}

Result<GroupEntity> ReadGroup(const sql::Rows& rows, const sql::Row& row) {
  GroupEntity g;
  g.ID = row.Int(0);
  g.UserID = row.Int(1);
  g.Name = row.Text(2);
  if (!row.IsNull(3)) VORN_TRY(ScanTime(rows, row, 3, &g.CreatedAt));
  if (!row.IsNull(4)) VORN_TRY(ScanTime(rows, row, 4, &g.UpdatedAt));
  return g;
}

Result<int64_t> ReadID(const sql::Rows&, const sql::Row& row) { return row.Int(0); }

Result<int64_t> CountAs(sql::Database& db, std::string_view query,
                        const std::vector<sql::Param>& params, std::string_view what) {
  auto rows = db.Query(query, params);
  if (!rows) return FailWrap(what, rows.error());
  return rows->rows.empty() ? 0 : rows->rows[0].Int(0);
}

Result<sql::ExecResult> ExecAs(sql::Database& db, std::string_view query,
                               const std::vector<sql::Param>& params, std::string_view what) {
  auto r = db.Exec(query, params);
  if (!r) return FailWrap(what, r.error());
  return r;
}

// The columns that an update writes, in statement order.
std::vector<sql::Param> UpdatedValues(const ScenarioEntity& e) {
  return {e.Name,
          e.AuthorID,
          Nullable(e.GroupID),
          Nullable(e.Timeout),
          e.Status,
          e.Validated,
          Nullable(e.BpmnProcess),
          Nullable(e.VersionID),
          Nullable(e.StartVariables)};
}

}  // namespace

Time NowUTC() { return Time::NowUtc(); }

Result<std::optional<ScenarioEntity>> Repository::FindScenarioByID(int64_t id) {
  return First(ListAs<ScenarioEntity>(
      *db_, std::string("SELECT ") + std::string(kScenarioColumns) + " FROM scenarios WHERE id = ?",
      {id}, "find scenario", ReadScenario));
}

Result<std::optional<ScenarioEntity>> Repository::FindScenarioByIDAndUserID(int64_t id,
                                                                            int64_t user_id) {
  return First(ListAs<ScenarioEntity>(*db_,
                                      std::string("SELECT ") + std::string(kScenarioColumns) +
                                          " FROM scenarios WHERE id = ? AND user_id = ?",
                                      {id, user_id}, "find scenario by user", ReadScenario));
}

Result<std::vector<ScenarioEntity>> Repository::ListByUserID(int64_t user_id,
                                                             std::optional<int64_t> group_id,
                                                             std::optional<std::string> search) {
  std::string query =
      std::string("SELECT ") + std::string(kScenarioColumns) + " FROM scenarios WHERE user_id = ?";
  std::vector<sql::Param> params{user_id};
  if (group_id) {
    query += " AND group_id = ?";
    params.push_back(*group_id);
  }
  query += " ORDER BY creation_date DESC";
  VORN_ASSIGN_OR_RETURN(
      auto rows, ListAs<ScenarioEntity>(*db_, query, params, "list scenarios", ReadScenario));
  if (!search || search->empty()) return rows;
  const std::string needle = ToLowerUnicode(*search);
  std::vector<ScenarioEntity> kept;
  for (auto& row : rows) {
    if (ToLowerUnicode(row.Name).find(needle) != std::string::npos) kept.push_back(std::move(row));
  }
  return kept;
}

Result<std::vector<int64_t>> Repository::ListScenarioIDsByUserID(int64_t user_id) {
  return ListAs<int64_t>(*db_, "SELECT id FROM scenarios WHERE user_id = ?", {user_id},
                         "list scenario ids", ReadID);
}

Result<bool> Repository::ExistsByNameAndUserID(std::string_view name, int64_t user_id) {
  VORN_ASSIGN_OR_RETURN(
      int64_t n, CountAs(*db_, "SELECT COUNT(1) FROM scenarios WHERE user_id = ? AND name = ?",
                         {user_id, std::string(name)}, "exists scenario name"));
  return n > 0;
}

Status Repository::InsertScenario(ScenarioEntity& e) {
  VORN_ASSIGN_OR_RETURN(
      auto r,
      ExecAs(*db_,
             "INSERT INTO scenarios (name, user_id, author_id, group_id, timeout, status, "
             "validated, creation_date, bpmn_process, version_id, start_variables) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {e.Name, e.UserID, e.AuthorID, Nullable(e.GroupID), Nullable(e.Timeout), e.Status,
              e.Validated, e.CreationDate, Nullable(e.BpmnProcess), Nullable(e.VersionID),
              Nullable(e.StartVariables)},
             "insert scenario"));
  if (r.last_insert_id <= 0) return FailWrap("scenario last insert id", Error("no row id"));
  e.ID = r.last_insert_id;
  return {};
}

Status Repository::UpdateScenario(const ScenarioEntity& e) {
  auto params = UpdatedValues(e);
  params.push_back(e.ID);
  params.push_back(e.UserID);
  VORN_TRY(ExecAs(*db_,
                  "UPDATE scenarios SET name = ?, author_id = ?, group_id = ?, timeout = ?, "
                  "status = ?, validated = ?, bpmn_process = ?, version_id = ?, "
                  "start_variables = ? WHERE id = ? AND user_id = ?",
                  params, "update scenario"));
  return {};
}

Status Repository::UpdateScenarioFromVersionSnapshot(const ScenarioEntity& e) {
  auto params = UpdatedValues(e);
  params.push_back(e.CreationDate);
  params.push_back(e.ID);
  params.push_back(e.UserID);
  VORN_TRY(ExecAs(*db_,
                  "UPDATE scenarios SET name = ?, author_id = ?, group_id = ?, timeout = ?, "
                  "status = ?, validated = ?, bpmn_process = ?, version_id = ?, "
                  "start_variables = ?, creation_date = ? WHERE id = ? AND user_id = ?",
                  params, "update scenario from version snapshot"));
  return {};
}

Status Repository::DeleteSchedulesByScenarioID(int64_t scenario_id) {
  VORN_TRY(ExecAs(*db_, "DELETE FROM scenario_schedules WHERE scenario_id = ?", {scenario_id},
                  "delete scenario schedules"));
  return {};
}

Status Repository::DeleteScenario(int64_t id) {
  VORN_TRY(ExecAs(*db_, "DELETE FROM scenarios WHERE id = ?", {id}, "delete scenario"));
  return {};
}

Result<int64_t> Repository::CountScenariosInGroup(int64_t group_id) {
  return CountAs(*db_, "SELECT COUNT(1) FROM scenarios WHERE group_id = ?", {group_id},
                 "count scenarios in group");
}

Result<std::vector<int64_t>> Repository::ListScenarioIDsByGroupID(int64_t group_id) {
  return ListAs<int64_t>(*db_, "SELECT id FROM scenarios WHERE group_id = ?", {group_id},
                         "list scenario ids in group", ReadID);
}

Result<std::vector<GroupEntity>> Repository::ListGroupsByUserID(int64_t user_id) {
  return ListAs<GroupEntity>(*db_,
                             std::string("SELECT ") + std::string(kGroupColumns) +
                                 " FROM scenario_groups WHERE user_id = ? ORDER BY name",
                             {user_id}, "list scenario groups", ReadGroup);
}

Result<std::optional<GroupEntity>> Repository::FindGroupByIDAndUserID(int64_t group_id,
                                                                      int64_t user_id) {
  return First(ListAs<GroupEntity>(*db_,
                                   std::string("SELECT ") + std::string(kGroupColumns) +
                                       " FROM scenario_groups WHERE id = ? AND user_id = ?",
                                   {group_id, user_id}, "find scenario group", ReadGroup));
}

Result<bool> Repository::ExistsGroupNameForUser(int64_t user_id, std::string_view name,
                                                std::optional<int64_t> exclude_group_id) {
  std::string query = "SELECT COUNT(1) FROM scenario_groups WHERE user_id = ? AND name = ?";
  std::vector<sql::Param> params{user_id, std::string(name)};
  if (exclude_group_id) {
    query += " AND id != ?";
    params.push_back(*exclude_group_id);
  }
  VORN_ASSIGN_OR_RETURN(int64_t n, CountAs(*db_, query, params, "exists group name"));
  return n > 0;
}

Status Repository::InsertGroup(GroupEntity& g) {
  VORN_ASSIGN_OR_RETURN(
      auto r, ExecAs(*db_,
                     "INSERT INTO scenario_groups (user_id, name, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?)",
                     {g.UserID, g.Name, g.CreatedAt, g.UpdatedAt}, "insert scenario group"));
  if (r.last_insert_id <= 0) return FailWrap("group last insert id", Error("no row id"));
  g.ID = r.last_insert_id;
  return {};
}

Status Repository::UpdateGroupName(int64_t id, int64_t user_id, std::string_view name,
                                   const Time& updated_at) {
  VORN_ASSIGN_OR_RETURN(
      auto r, ExecAs(*db_,
                     "UPDATE scenario_groups SET name = ?, updated_at = ? WHERE id = ? AND "
                     "user_id = ?",
                     {std::string(name), updated_at, id, user_id}, "update scenario group"));
  if (r.rows_affected == 0) return Fail(sql::kErrNoRows);
  return {};
}

Status Repository::DeleteGroup(int64_t id, int64_t user_id) {
  VORN_ASSIGN_OR_RETURN(auto r,
                        ExecAs(*db_, "DELETE FROM scenario_groups WHERE id = ? AND user_id = ?",
                               {id, user_id}, "delete scenario group"));
  if (r.rows_affected == 0) return Fail(sql::kErrNoRows);
  return {};
}

}  // namespace vorn::core::repository::scenarios
