/*
 * Records versions of scenarios as rows of the workflow database, lists and reads them, and writes
 * one back into the scenario row. Apart from the snapshot after a save, the operations pass
 * through OwnScenario before they touch a version, which ties them to the current user's scenario.
 * Both ways of recording end in Record, which inserts the row and then points the scenario's
 * VersionID at it. That id, not the age of a row, decides which version is current, so
 * ChangeVersion can move it back without adding a row.
 */
#include "internal/workflow/history/version/service.hpp"

#include <algorithm>
#include <utility>

#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/scenarios/errors.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history::version {
namespace {

using core::model::scenarios::ScenarioEntity;
namespace errs = core::scenarios;

// Also used when the caller asks for a size of zero or below.
constexpr int64_t kDefaultPageSize = 20;

// Copies the scenario as it is now. The row's own id and creation time are not set here, and the
// scenario's group is not copied, so a version cannot bring a group back.
ScenarioVersionRow BuildVersionRow(const ScenarioEntity& s, std::string version_name) {
  ScenarioVersionRow row;
  row.scenario_id = s.ID;
  row.scenario_name = s.Name;
  row.version_name = std::move(version_name);
  row.timeout = s.Timeout;
  row.author_id = s.AuthorID;
  row.user_id = s.UserID;
  row.status = s.Status;
  row.scenario_creation_time = HistoryTimeText(s.CreationDate);
  row.bpmn_process = s.BpmnProcess;
  return row;
}

// Here the name is the scenario's name at the time of the version; the version's own name is given
// only by GetScenarioVersion.
models::ScenarioVersionDto ToVersionDto(const ScenarioVersionRow& row,
                                        const std::optional<int64_t>& current) {
  models::ScenarioVersionDto d;
  d.id = row.id;
  d.version = row.id;
  d.name = row.scenario_name;
  auto created = ParseHistoryTime(row.creation_time);
  // A recorded time that does not parse is replaced by the present time, so the date is set in
  // either case.
  d.create_dttm = created ? created->Utc() : Time::NowUtc();
  // A scenario without a current version marks no row.
  d.actual_version = current && *current == row.id;
  return d;
}

}  // namespace

Service::Service(std::shared_ptr<core::repository::scenarios::Repository> scenarios,
                 std::shared_ptr<history::Repository> history,
                 std::shared_ptr<core::service::UserProvider> users)
    : scenarios_(std::move(scenarios)), history_(std::move(history)), users_(std::move(users)) {}

// The user is looked up first, so a failing user store is reported even when version storage is
// missing. A scenario of another user gives the same error as one that does not exist.
Result<ScenarioEntity> Service::OwnScenario(int64_t scenario_id) {
  VORN_ASSIGN_OR_RETURN(auto user, users_->GetUser());
  if (!history_ || !history_->Configured()) return Fail(errs::kErrVersionStorageNotConfigured);
  VORN_ASSIGN_OR_RETURN(auto found, scenarios_->FindScenarioByIDAndUserID(scenario_id, user.id));
  if (!found) return Fail(errs::kErrScenarioNotFound);
  return std::move(*found);
}

// Inserts the version row, then names it in the scenario row: two databases, no shared
// transaction; when the update fails the row stays and the scenario keeps its current version.
Status Service::Record(const CallContext& ctx, ScenarioEntity scenario, std::string version_name) {
  ScenarioVersionRow row = BuildVersionRow(scenario, std::move(version_name));
  VORN_ASSIGN_OR_RETURN(int64_t id, history_->InsertScenarioVersion(ctx, row));
  // The scenario is this method's own copy, so the caller's entity keeps its old VersionID.
  scenario.VersionID = id;
  return scenarios_->UpdateScenario(scenario);
}

Status Service::InsertSnapshotAfterScenarioSave(const CallContext& ctx,
                                                const ScenarioEntity& saved) {
  // No user is looked up on this path: it works on the entity handed in and checks only the
  // storage.
  if (!history_ || !history_->Configured()) return Fail(errs::kErrVersionStorageNotConfigured);
  std::string name(text::TrimSpace(saved.Name));
  // The replacement goes into the version name alone; the row's scenario name stays blank as
  // saved.
  if (name.empty()) name = "snapshot";
  return Record(ctx, saved, std::move(name));
}

Status Service::CreateVersion(const CallContext& ctx, int64_t scenario_id,
                              const std::string& version_name) {
  std::string name(text::TrimSpace(version_name));
  if (name.empty()) return Fail(errs::kErrValidation);
  VORN_ASSIGN_OR_RETURN(ScenarioEntity scenario, OwnScenario(scenario_id));
  return Record(ctx, std::move(scenario), std::move(name));
}

Result<models::ScenarioVersionsResponseDto> Service::GetScenarioVersions(
    const CallContext& ctx, int64_t scenario_id, std::optional<int64_t> page,
    std::optional<int64_t> per_page) {
  VORN_ASSIGN_OR_RETURN(ScenarioEntity scenario, OwnScenario(scenario_id));
  // All versions are loaded and the page is cut in memory; the order is the one the repository
  // returns.
  VORN_ASSIGN_OR_RETURN(auto rows, history_->ListScenarioVersionsByScenarioID(ctx, scenario_id));
  // Five versions at two a page give three pages: page 3 has one row, page 4 none. A missing or
  // non-positive page reads as page 1.
  const int64_t size = per_page && *per_page > 0 ? *per_page : kDefaultPageSize;
  const int64_t p = page && *page > 0 ? *page : 1;
  const auto total = static_cast<int64_t>(rows.size());
  const auto range = core::utils::PageOf(total, p, size);
  models::ScenarioVersionsResponseDto out;
  out.name = scenario.Name;
  // Keeps the count at 1 for a scenario without versions.
  out.page_count = std::max<int64_t>(1, core::utils::PageCount(total, size));
  // Makes the list present even when the page is empty.
  out.versions.emplace();
  for (int64_t i = range.start; i < range.start + range.count; ++i) {
    out.versions->push_back(ToVersionDto(rows[i], scenario.VersionID));
  }
  return out;
}

Result<models::ScenarioVersionFullDto> Service::GetScenarioVersion(const CallContext& ctx,
                                                                   int64_t scenario_id,
                                                                   int64_t version_id) {
  // Only the ownership check is wanted here; the scenario itself is dropped.
  VORN_TRY(OwnScenario(scenario_id));
  // The lookup takes both ids, so a version of another scenario counts as not found.
  VORN_ASSIGN_OR_RETURN(auto row, history_->GetScenarioVersion(ctx, scenario_id, version_id));
  if (!row) return Fail(errs::kErrScenarioVersionNotFound);
  models::ScenarioVersionFullDto d;
  // A missing or empty document leaves the field absent, while one that does not decode fails the
  // whole read.
  if (row->bpmn_process && !row->bpmn_process->empty()) {
    models::BpmnProcessDto doc;
    VORN_TRY(json::Decode(*row->bpmn_process, doc));
    d.bpmn_process = std::move(doc);
  }
  d.id = row->id;
  d.version = row->id;
  d.name = row->version_name;
  d.scenario_id = row->scenario_id;
  d.scenario_name = row->scenario_name;
  if (row->timeout && !row->timeout->empty()) d.scenario_timeout = row->timeout;
  return d;
}

Status Service::ChangeVersion(const CallContext& ctx, int64_t scenario_id, int64_t version_id) {
  // Starting from the present row is what keeps the fields not assigned below, such as the owner
  // and the group.
  VORN_ASSIGN_OR_RETURN(ScenarioEntity scenario, OwnScenario(scenario_id));
  VORN_ASSIGN_OR_RETURN(auto row, history_->GetScenarioVersion(ctx, scenario_id, version_id));
  if (!row) return Fail(errs::kErrScenarioVersionNotFound);
  const std::string_view created = text::TrimSpace(row->scenario_creation_time);
  if (!created.empty()) {
    // A text that does not read keeps the scenario's own creation date.
    if (auto t = ParseHistoryTime(created)) scenario.CreationDate = *t;
  }
  scenario.CreationDate = scenario.CreationDate.Utc();
  scenario.Name = row->scenario_name;
  scenario.AuthorID = row->author_id;
  scenario.Timeout = row->timeout;
  scenario.Status = "CREATED";
  scenario.Validated = false;
  scenario.BpmnProcess = row->bpmn_process;
  scenario.VersionID = row->id;
  return scenarios_->UpdateScenarioFromVersionSnapshot(scenario);
}

}  // namespace vorn::workflow::history::version
