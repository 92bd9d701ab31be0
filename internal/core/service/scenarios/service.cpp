/*
 * Runs the scenario and scenario group operations for the current user, from listing and editing
 * to launching, deploying and importing. A typical operation takes the user from d_.users, looks
 * its row up by id together with that user's id, changes the entity, writes it through d_.repo and
 * turns it into a DTO with EntityToDTO. Process documents are kept in the entity as JSON text, and
 * their node ids carry the scenario's id, so copy and import insert the row first, then rename the
 * ids and write the row a second time. The engine client, version service, launch history and
 * monitoring may be null, so code that uses one tests its pointer first. Runs do not change the
 * stored status; a running state is laid over the DTO from the engine's answer.
 */
#include "internal/core/service/scenarios/service.hpp"

#include <algorithm>

#include "internal/common/utils/iso8601.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::scenarios {
namespace {

using model::scenarios::GroupEntity;
using model::scenarios::ScenarioEntity;
using repository::scenarios::NowUTC;

// Status given to a scenario added or copied here, and to an imported one whose file names no
// status.
constexpr std::string_view kCreated = "CREATED";

std::string Trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

// A blank name fails validation.
Status ValidateScenarioName(std::string_view name) {
  // The error keeps the identity of kErrValidation, so Is still matches it, while its text becomes
  // "validation error: name required".
  if (text::TrimSpace(name).empty())
    return Fail(Error::WrapWith(kErrValidation, kErrValidation.Text() + ": name required"));
  return {};
}

// Whether the engine can run every duration of a stored document: each node's time limit and each
// pause step's duration (nested nodes too) must read as a duration. A document that does not
// parse holds none.
bool DurationsRunnable(const json::Value& nodes) {
  // Anything but an array, a null "children" value included, holds no durations and passes. This
  // also ends the recursion.
  if (!nodes.is_array()) return true;
  // Missing, null and empty text all count as "no duration", which is fine unless one is required.
  // A value that is there must be text that parses, so a timeout given as the JSON number 30 fails
  // even though a timeout is optional.
  auto readable = [](const json::Value* v, bool required) {
    if (v == nullptr || v->is_null() || (v->is_string() && v->text().empty())) return !required;
    return v->is_string() && common::ParseDurationText(v->text()).has_value();
  };
  for (const auto& node : nodes.array()) {
    // Entries that are not objects are skipped rather than failing the document.
    if (!node.is_object()) continue;
    if (!readable(node.Find("timeout"), false)) return false;
    const json::Value* type = node.Find("type");
    // A TIMER node must have a duration: with "properties" missing or not an object, a null
    // pointer goes to readable with required set, and the document is not runnable.
    if (type != nullptr && type->is_string() && type->text() == "TIMER") {
      const json::Value* props = node.Find("properties");
      if (!readable(props != nullptr && props->is_object() ? props->Find("duration") : nullptr,
                    true))
        return false;
    }
    if (const json::Value* children = node.Find("children");
        children && !DurationsRunnable(*children))
      return false;
  }
  return true;
}

// Tells UpdateScenario whether a stored document allows the validated flag. An absent, empty or
// unreadable document, or one without "nodes", gives true, since there is no duration in it to
// reject.
bool DocumentRunnable(const std::optional<std::string>& bpmn) {
  if (!bpmn || bpmn->empty()) return true;
  auto doc = json::Parse(*bpmn);
  if (!doc || !doc->is_object()) return true;
  const json::Value* nodes = doc->Find("nodes");
  return nodes == nullptr || DurationsRunnable(*nodes);
}

models::ScenarioGroupDto GroupToDTO(const GroupEntity& g) {
  models::ScenarioGroupDto d;
  d.id = g.ID;
  d.name = g.Name;
  d.created = g.CreatedAt;
  d.updated = g.UpdatedAt;
  return d;
}

// Matches a scenario against favorites that may identify it in three ways. For scenario 12 named
// "Daily", these match: name "Daily" with path "12", name "Daily" without a path, and name "12"
// without a path. Name "Daily" with path "13" does not, so a namesake with another id is not
// marked. A scenario without an id, or with a blank name, is never a favorite.
bool MarkedFavorite(const std::vector<models::Favorite>& favorites, const models::ScenarioDto& s) {
  if (favorites.empty() || !s.id || !s.name) return false;
  const std::string name = Trimmed(*s.name);
  if (name.empty()) return false;
  const std::string id = std::to_string(*s.id);
  for (const auto& f : favorites) {
    // Favorites of other resource types share the list and could carry the same name or number.
    if (!f.type || f.type->str() != "SCENARIO") continue;
    const std::string rn = f.resource_name.value_or("");
    const bool no_path = !f.resource_path || f.resource_path->empty();
    if (f.resource_name && rn == name && f.resource_path && *f.resource_path == id) return true;
    if (f.resource_name && rn == name && no_path) return true;
    if (f.resource_name && rn == id && no_path) return true;
  }
  return false;
}

// Maps the version service's errors onto the area's own.
Error MapVersionErr(const Error& e) {
  // Missing storage is recognised by identity or by the root error's text, so wrapping text around
  // it does not matter. Clients then see "not implemented", the same answer as with no version
  // service at all.
  if (e.Is(kErrVersionStorageNotConfigured) ||
      e.Root().Text() == kErrVersionStorageNotConfigured.Text())
    return kErrNotImplemented;
  for (const Error* own : {&kErrScenarioNotFound, &kErrScenarioVersionNotFound, &kErrValidation}) {
    // A match by identity keeps the error with its wrapping. A match by text alone is swapped for
    // this area's own sentinel, so that callers can go on testing with Is. Here the whole text
    // must be equal, unlike the root text compared above.
    if (e.Is(*own)) return e;
    if (e.Text() == own->Text()) return *own;
  }
  return e;
}

// Replaces the first occurrence wherever it stands, not just at the start: with "task-5-" to
// "task-9-", "flow-task-5-a" becomes "flow-task-9-a". Text without the prefix comes back
// unchanged, and a second occurrence in the same text is left as it is.
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

// Carries one pair of prefixes through a whole document, editing it in place. Absent optional
// fields stay absent, so the walk does not add fields to the encoded JSON.
struct Reprefix {
  std::string from, to;
  void Ref(std::optional<std::string>& s) const {
    if (s) *s = ReplaceFirst(*s, from, to);
  }
  void Refs(std::optional<std::vector<std::string>>& list) const {
    if (list)
      for (auto& s : *list) s = ReplaceFirst(s, from, to);
  }
  void Edges(std::optional<std::vector<models::BpmnEdgeDto>>& edges) const {
    if (!edges) return;
    for (auto& e : *edges) {
      Ref(e.id);
      Ref(e.source_ref);
      Ref(e.target_ref);
    }
  }
  // Goes down through children, handling each node's own edges on the way. The recursion ends
  // where a node has no children list.
  void Nodes(std::optional<std::vector<models::BpmnNodeDto>>& nodes) const {
    if (!nodes) return;
    for (auto& n : *nodes) {
      Ref(n.uuid);
      Refs(n.source_refs);
      Refs(n.target_refs);
      if (n.default_flow) {
        Ref(n.default_flow->source_ref);
        Ref(n.default_flow->target_ref);
      }
      Edges(n.edges);
      Nodes(n.children);
    }
  }
};

}  // namespace

// The closing dash is part of the prefix so that one id cannot match the start of a longer one:
// "task-5-" is not found in "task-52-1".
std::string TaskPrefix(int64_t scenario_id) { return "task-" + std::to_string(scenario_id) + "-"; }

// Every id and every reference goes through the same change, so what referred to a node before
// refers to it after: node ids at every depth, their own reference lists and default flows, the
// edges of every level (ids, sources, targets) and the boundary events (ids, the nodes they are
// attached to, their targets).
void RenameBpmnNodeIDs(models::BpmnProcessDto* doc, int64_t source_id, int64_t target_id) {
  if (doc == nullptr) return;
  const Reprefix r{TaskPrefix(source_id), TaskPrefix(target_id)};
  // Equal ids would replace each prefix with itself, so the walk is skipped.
  if (r.from == r.to) return;
  if (doc->boundary_events) {
    for (auto& b : *doc->boundary_events) {
      r.Ref(b.id);
      r.Ref(b.attached_ref);
      r.Ref(b.target_ref);
    }
  }
  r.Edges(doc->edges);
  r.Nodes(doc->nodes);
}

// Takes one leading "deploy: " off, the prefix ImportScenario puts before the engine's message:
// "deploy: no worker" gives "no worker". Text that does not start with it is returned whole.
std::string DeployErrorText(const Error& e) {
  constexpr std::string_view kPrefix = "deploy: ";
  const std::string& t = e.Text();
  return t.rfind(kPrefix, 0) == 0 ? t.substr(kPrefix.size()) : t;
}

Service::Service(ServiceDeps deps, log::Logger& logger) : d_(std::move(deps)), log_(logger) {}

// Builds the client's view of a row. Empty stored texts leave schema and start_variables unset,
// but a text that cannot be decoded fails the whole conversion, and with it the whole list when
// GetScenarios is the caller.
Result<models::ScenarioDto> Service::EntityToDTO(const ScenarioEntity& e) {
  models::ScenarioDto d;
  d.status = models::ScenarioStatus(e.Status);
  if (e.BpmnProcess && !e.BpmnProcess->empty()) {
    models::BpmnProcessDto doc;
    if (auto st = json::Decode(*e.BpmnProcess, doc); !st)
      return FailWrap("unmarshal bpmn", st.error());
    d.schema = std::move(doc);
  }
  if (e.StartVariables && !e.StartVariables->empty()) {
    std::vector<models::StartVariableDto> vars;
    if (auto st = json::Decode(*e.StartVariables, vars, "[]models.StartVariableDto"); !st)
      return FailWrap("unmarshal start variables", st.error());
    d.start_variables = std::move(vars);
  }
  // One user lookup per converted row. A failed lookup is an error, while an author who is not
  // found just leaves author_login unset.
  VORN_ASSIGN_OR_RETURN(auto author, d_.user_repo->FindByID(e.AuthorID));
  if (author) d.author_login = author->login;
  d.id = e.ID;
  d.name = e.Name;
  d.validated = e.Validated;
  if (e.GroupID) d.group_id = *e.GroupID;
  if (e.Timeout) d.timeout = *e.Timeout;
  return d;
}

// The ownership check behind the operations on a single scenario. The lookup takes both ids, so a
// scenario of another user and one that does not exist give the same kErrScenarioNotFound.
Result<ScenarioEntity> Service::OwnScenario(int64_t id, int64_t user_id) {
  VORN_ASSIGN_OR_RETURN(auto row, d_.repo->FindScenarioByIDAndUserID(id, user_id));
  if (!row) return Fail(kErrScenarioNotFound);
  return std::move(*row);
}

// Run before a group id from a request is stored in a scenario, so that scenarios are not put into
// a group that the user does not have.
Status Service::CheckOwnGroup(int64_t group_id, int64_t user_id) {
  VORN_ASSIGN_OR_RETURN(auto g, d_.repo->FindGroupByIDAndUserID(group_id, user_id));
  if (!g) return Fail(kErrGroupNotFound);
  return {};
}

// Used after a write to answer with what the database now holds. A failed lookup is reported as
// kErrScenarioNotFound too, not with its own error.
Result<models::ScenarioDto> Service::ReadBack(int64_t id, int64_t user_id) {
  auto row = d_.repo->FindScenarioByIDAndUserID(id, user_id);
  if (!row || !*row) return Fail(kErrScenarioNotFound);
  return EntityToDTO(**row);
}

// The order of steps matters: rows are converted and marked, favorites moved to the front, the
// rest dropped if asked, and only then is the page cut. Page numbers therefore count the filtered,
// reordered list.
Result<models::ScenarioResponseDto> Service::GetScenarios(const CallContext& ctx,
                                                          std::optional<int64_t> group_id,
                                                          std::optional<std::string> search,
                                                          std::optional<int64_t> page,
                                                          std::optional<int64_t> per_page,
                                                          std::optional<bool> only_favorites) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  std::vector<models::Favorite> favorites;
  // Without a favorites source the list stays empty and no scenario is marked.
  if (d_.favorites) {
    VORN_ASSIGN_OR_RETURN(favorites, d_.favorites(ctx));
  }
  VORN_ASSIGN_OR_RETURN(auto rows, d_.repo->ListByUserID(user.id, group_id, std::move(search)));
  std::vector<models::ScenarioDto> items;
  items.reserve(rows.size());
  for (const auto& row : rows) {
    VORN_ASSIGN_OR_RETURN(auto dto, EntityToDTO(row));
    dto.is_favorite = MarkedFavorite(favorites, dto);
    items.push_back(std::move(dto));
  }
  // The stable form keeps the repository's order within the favorites and within the rest. The
  // flag can be dereferenced because the loop above set it on each item.
  std::stable_partition(items.begin(), items.end(),
                        [](const models::ScenarioDto& s) { return *s.is_favorite; });
  if (only_favorites.value_or(false)) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const models::ScenarioDto& s) { return !*s.is_favorite; }),
                items.end());
  }
  models::ScenarioResponseDto out;
  out.page_count = 1;
  // Paging needs both values and a positive size; otherwise the whole list is returned as one
  // page.
  if (page && per_page && *per_page > 0) {
    const int64_t size = *per_page;
    const int64_t count = static_cast<int64_t>(items.size());
    // Rounds up without adding to count first, which could overflow for a huge size: 21 items by
    // 10 give 2 + 1 = 3 pages. An empty list gives 0 pages here, which the next line reports as 1.
    const int64_t pages = count / size + (count % size != 0 ? 1 : 0);
    out.page_count = std::max<int64_t>(1, pages);
    // Page 0 and negative pages are read as the first page.
    const int64_t p = std::max<int64_t>(1, *page);
    std::vector<models::ScenarioDto> slice;
    // A page beyond the end is empty; no product of page and size is formed before that test.
    if (p - 1 < pages) {
      // Since p - 1 is below pages, from is below count. For page 3 of 21 items by 10, from is 20
      // and to is 20 + min(10, 1) = 21, so the last page ends with the list.
      const int64_t from = (p - 1) * size;
      const int64_t to = from + std::min(size, count - from);
      slice.assign(std::make_move_iterator(items.begin() + from),
                   std::make_move_iterator(items.begin() + to));
    }
    items = std::move(slice);
  }
  // Done after the page is cut, so the engine is asked only about scenarios that are returned. One
  // failed question fails the whole list.
  for (auto& dto : items) VORN_TRY(MarkRunning(ctx, dto));
  out.items = std::move(items);
  return out;
}

// Changes the DTO only; the stored status stays as it was. Without a client the stored status is
// shown, and if there is no unfinished run it is kept as well.
Status Service::MarkRunning(const CallContext& ctx, models::ScenarioDto& dto) {
  if (!d_.client || !dto.id) return {};
  VORN_ASSIGN_OR_RETURN(bool running, d_.client->HasUnfinishedRun(ctx, *dto.id));
  if (running) dto.status = models::ScenarioStatus(models::ScenarioStatus::kRunning);
  return {};
}

Result<models::ScenarioDto> Service::GetScenario(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto row, OwnScenario(id, user.id));
  VORN_ASSIGN_OR_RETURN(auto dto, EntityToDTO(row));
  VORN_TRY(MarkRunning(ctx, dto));
  return dto;
}

// The name is trimmed before the check for duplicates, so " Daily " collides with "Daily". A given
// group must be the user's own, and it is checked before the insert so that a refusal leaves no
// row behind.
Result<models::ScenarioDto> Service::AddScenario(const CallContext&, std::string_view name,
                                                 std::optional<int64_t> group_id,
                                                 std::optional<std::string> timeout) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  const std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return Fail(kErrValidation);
  VORN_ASSIGN_OR_RETURN(bool exists, d_.repo->ExistsByNameAndUserID(trimmed, user.id));
  if (exists) return Fail(kErrScenarioExists);
  if (group_id) VORN_TRY(CheckOwnGroup(*group_id, user.id));
  ScenarioEntity e;
  e.Name = trimmed;
  e.UserID = e.AuthorID = user.id;
  e.GroupID = group_id;
  if (timeout && !timeout->empty()) e.Timeout = *timeout;
  e.Status = std::string(kCreated);
  e.CreationDate = NowUTC();
  VORN_TRY(d_.repo->InsertScenario(e));
  return EntityToDTO(e);
}

// A partial update: fields absent from the DTO keep their stored values. The DTO's validated flag
// is not taken over; it is worked out again from the resulting row on each save.
Result<models::ScenarioDto> Service::UpdateScenario(const CallContext& ctx,
                                                    const std::optional<models::ScenarioDto>& dto,
                                                    bool force) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  if (!dto || !dto->id) return Fail(kErrValidation);
  VORN_ASSIGN_OR_RETURN(ScenarioEntity row, OwnScenario(*dto->id, user.id));
  const std::string name = dto->name ? Trimmed(*dto->name) : row.Name;
  auto valid = ValidateScenarioName(name);
  // With force a blank name is saved anyway, but valid stays failed and keeps the row from being
  // marked validated below.
  if (!valid && !force) return Fail(valid.error());
  row.Name = name;
  // Three cases: an absent timeout keeps the stored one, an empty one clears it, and other text
  // replaces it, even if it is no readable duration. In that last case the row is saved as not
  // validated.
  if (dto->timeout) {
    if (dto->timeout->empty())
      row.Timeout.reset();
    else
      row.Timeout = *dto->timeout;
  }
  if (dto->status) row.Status = dto->status->str();
  if (dto->schema) {
    auto text = json::Encode(*dto->schema);
    if (!text) return FailWrap("marshal bpmn", text.error());
    row.BpmnProcess = std::move(*text);
  }
  // Validated only when the engine can run it: a name and readable durations.
  row.Validated = valid.has_value() &&
                  (!row.Timeout || common::ParseDurationText(*row.Timeout).has_value()) &&
                  DocumentRunnable(row.BpmnProcess);
  if (dto->start_variables) {
    auto text = json::Encode(*dto->start_variables);
    if (!text) return FailWrap("marshal start variables", text.error());
    row.StartVariables = std::move(*text);
  }
  VORN_TRY(d_.repo->UpdateScenario(row));
  // Read again so that the snapshot records the row as stored, not the entity built here.
  auto saved = d_.repo->FindScenarioByIDAndUserID(row.ID, user.id);
  if (!saved || !*saved) return Fail(kErrScenarioNotFound);
  if (!d_.versions) return EntityToDTO(**saved);
  // The row is already written at this point and nothing here takes it back, so an error returned
  // from the snapshot does not mean that the edit was lost.
  if (auto st = d_.versions->InsertSnapshotAfterScenarioSave(ctx, **saved); !st) {
    // Having no place to keep versions must not block saving, so this one error is logged and the
    // save succeeds. It is matched by text as well as by identity, as in MapVersionErr.
    if (st.error().Is(kErrVersionStorageNotConfigured) ||
        st.error().Text() == kErrVersionStorageNotConfigured.Text()) {
      log_.Warn("scenario version snapshot skipped", {log::Err(st.error())});
      return EntityToDTO(**saved);
    }
    return FailWrap("scenario version", st.error());
  }
  // The snapshot writes its version into the scenario's row, so the copy read before it is out of
  // date.
  return ReadBack(row.ID, user.id);
}

// Treats its two optional values differently: an absent timeout keeps the stored one, but an
// absent group_id takes the scenario out of its group. Callers that only want a new name must pass
// the current group along.
Result<models::ScenarioDto> Service::RenameScenario(const CallContext&, int64_t id,
                                                    std::string_view name,
                                                    std::optional<std::string> timeout,
                                                    std::optional<int64_t> group_id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  const std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return Fail(kErrRenameNameRequired);
  VORN_ASSIGN_OR_RETURN(ScenarioEntity row, OwnScenario(id, user.id));
  row.Name = trimmed;
  if (timeout) {
    if (timeout->empty())
      row.Timeout.reset();
    else
      row.Timeout = *timeout;
  }
  if (group_id) VORN_TRY(CheckOwnGroup(*group_id, user.id));
  row.GroupID = group_id;
  VORN_TRY(d_.repo->UpdateScenario(row));
  return EntityToDTO(row);
}

Result<models::ScenarioDto> Service::MoveScenario(const CallContext&, int64_t id,
                                                  int64_t group_id) {
  // The group is checked before the scenario, so when both are unknown the caller gets
  // kErrGroupNotFound.
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_TRY(CheckOwnGroup(group_id, user.id));
  VORN_ASSIGN_OR_RETURN(ScenarioEntity row, OwnScenario(id, user.id));
  row.GroupID = group_id;
  VORN_TRY(d_.repo->UpdateScenario(row));
  return EntityToDTO(row);
}

// Refused while the engine holds an unfinished run of the scenario: the stored status is only
// what clients last sent, runs never write it.
Status Service::DeleteOwnScenario(const CallContext& ctx, int64_t id, int64_t user_id) {
  VORN_TRY(OwnScenario(id, user_id));
  // Without a client there is no engine to ask, and the delete goes ahead.
  if (d_.client) {
    VORN_ASSIGN_OR_RETURN(bool running, d_.client->HasUnfinishedRun(ctx, id));
    if (running) return Fail(kErrScenarioRunning);
  }
  // Schedules go first: if removing them fails, the scenario is still there and the delete can be
  // repeated.
  VORN_TRY(d_.repo->DeleteSchedulesByScenarioID(id));
  return d_.repo->DeleteScenario(id);
}

Status Service::DeleteScenario(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  return DeleteOwnScenario(ctx, id, user.id);
}

// Finds a free name, then inserts a new row and gives it the source's document with ids of its
// own. The status starts again at CREATED and the current user becomes the author.
Result<models::ScenarioDto> Service::CopyScenario(const CallContext&, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(ScenarioEntity src, OwnScenario(id, user.id));
  VORN_ASSIGN_OR_RETURN(auto all, d_.repo->ListByUserID(user.id));
  // With "Daily (copy)" already taken, the next candidate is "Daily (copy) copy", and so on. The
  // loop ends because each round makes the name longer and the list of names is finite.
  std::string candidate = src.Name + " (copy)";
  auto taken = [&](const std::string& n) {
    return std::any_of(all.begin(), all.end(),
                       [&](const ScenarioEntity& s) { return s.Name == n; });
  };
  while (taken(candidate)) candidate += " copy";
  // Decoded before the insert, so an unreadable document fails the copy without leaving an empty
  // scenario behind.
  std::optional<models::BpmnProcessDto> doc;
  if (src.BpmnProcess && !src.BpmnProcess->empty()) {
    models::BpmnProcessDto d;
    if (auto st = json::Decode(*src.BpmnProcess, d); !st)
      return FailWrap("unmarshal bpmn", st.error());
    doc = std::move(d);
  }
  ScenarioEntity copy;
  copy.Name = candidate;
  copy.UserID = copy.AuthorID = user.id;
  copy.GroupID = src.GroupID;
  copy.Timeout = src.Timeout;
  copy.Status = std::string(kCreated);
  copy.CreationDate = NowUTC();
  VORN_TRY(d_.repo->InsertScenario(copy));
  if (doc) {
    // Needs the id that the insert gave the copy. Copying scenario 5 to 9 turns "task-5-1" into
    // "task-9-1", in references as well as in node ids.
    RenameBpmnNodeIDs(&*doc, src.ID, copy.ID);
    auto text = json::Encode(*doc);
    if (!text) return FailWrap("marshal bpmn", text.error());
    copy.BpmnProcess = std::move(*text);
    VORN_TRY(d_.repo->UpdateScenario(copy));
  }
  return ReadBack(copy.ID, user.id);
}

// Ownership is settled before the client is looked at, so an unknown scenario is reported as not
// found even when no engine is configured. StopScenario keeps the same order.
Status Service::LaunchScenario(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_TRY(OwnScenario(id, user.id));
  if (!d_.client) return Fail("scenario client is not configured");
  return d_.client->StartScenario(ctx, id, false, ".");
}

Status Service::StopScenario(const CallContext& ctx, int64_t id) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_TRY(OwnScenario(id, user.id));
  if (!d_.client) return Fail("scenario client is not configured");
  return d_.client->StopScenario(ctx, id);
}

// A scenario that is not validated, or has no flag, is skipped and counts as success; the engine
// is not contacted. A missing client is therefore an error only for a validated one.
Status Service::DeployIfValidated(const CallContext& ctx, const models::ScenarioDto& dto) {
  if (!dto.validated.value_or(false)) return {};
  if (!d_.client) return Fail("scenario client is not configured");
  return d_.client->DeployScenario(ctx, dto);
}

Status Service::ShareScenario(const CallContext&, int64_t) { return Fail(kErrNotImplemented); }

// Groups -----------------------------------------------------------------------------------------

Result<std::vector<models::ScenarioGroupDto>> Service::GetScenarioGroups(const CallContext&) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto groups, d_.repo->ListGroupsByUserID(user.id));
  std::vector<models::ScenarioGroupDto> out;
  out.reserve(groups.size());
  for (const auto& g : groups) out.push_back(GroupToDTO(g));
  return out;
}

Result<models::ScenarioGroupDto> Service::CreateScenarioGroup(const CallContext&,
                                                              std::string_view name) {
  const std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return Fail(kErrGroupNameInvalid);
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(bool exists, d_.repo->ExistsGroupNameForUser(user.id, trimmed));
  if (exists) return Fail(kErrGroupAlreadyExists);
  // One reading of the clock serves both timestamps, so a new group has equal created and updated
  // times.
  const Time now = NowUTC();
  GroupEntity g{0, user.id, trimmed, now, now};
  VORN_TRY(d_.repo->InsertGroup(g));
  return GroupToDTO(g);
}

Result<models::ScenarioGroupDto> Service::RenameScenarioGroup(const CallContext&, int64_t id,
                                                              std::string_view name) {
  const std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return Fail(kErrGroupNameInvalid);
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto group, d_.repo->FindGroupByIDAndUserID(id, user.id));
  if (!group) return Fail(kErrGroupNotFound);
  VORN_ASSIGN_OR_RETURN(bool exists, d_.repo->ExistsGroupNameForUser(user.id, trimmed, id));
  if (exists) return Fail(kErrGroupAlreadyExists);
  const Time now = NowUTC();
  if (auto st = d_.repo->UpdateGroupName(id, user.id, trimmed, now); !st) {
    // The group can disappear between the lookup above and this update; no matching row then means
    // the same to the client as not finding it at first.
    if (st.error().Is(sql::kErrNoRows)) return Fail(kErrGroupNotFound);
    return Fail(st.error());
  }
  // The answer is built from the row read earlier with the two changed fields filled in, which
  // saves another read.
  group->Name = trimmed;
  group->UpdatedAt = now;
  return GroupToDTO(*group);
}

// An empty group is deleted at once. One that holds scenarios needs force, and an absent force
// counts as false.
Status Service::DeleteScenarioGroup(const CallContext& ctx, int64_t id, std::optional<bool> force) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_ASSIGN_OR_RETURN(auto group, d_.repo->FindGroupByIDAndUserID(id, user.id));
  if (!group) return Fail(kErrGroupNotFound);
  VORN_ASSIGN_OR_RETURN(int64_t count, d_.repo->CountScenariosInGroup(id));
  if (count > 0) {
    if (!force.value_or(false)) return Fail(kErrGroupNotEmpty);
    VORN_ASSIGN_OR_RETURN(auto ids, d_.repo->ListScenarioIDsByGroupID(id));
    // Each scenario passes the same checks as a single delete, and the first refusal ends the
    // loop. With scenarios 4, 5 and 6 where 5 is running, 4 is already deleted, while 5, 6 and the
    // group remain and the caller gets kErrScenarioRunning.
    for (int64_t sid : ids) VORN_TRY(DeleteOwnScenario(ctx, sid, user.id));
  }
  if (auto st = d_.repo->DeleteGroup(id, user.id); !st) {
    if (st.error().Is(sql::kErrNoRows)) return Fail(kErrGroupNotFound);
    return Fail(st.error());
  }
  return {};
}

// Import -----------------------------------------------------------------------------------------

Result<models::ScenarioDto> Service::ImportScenario(
    const CallContext& ctx, std::string_view name,
    const std::optional<models::ScenarioImportRequest>& req) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  const std::string trimmed = Trimmed(name);
  // The name comes from the call, not from the uploaded record, and a record without a scenario is
  // refused before the database is asked anything.
  if (trimmed.empty() || !req || !req->scenario) return Fail(kErrValidation);
  const models::ScenarioImportDto& in = *req->scenario;
  VORN_ASSIGN_OR_RETURN(bool exists, d_.repo->ExistsByNameAndUserID(trimmed, user.id));
  if (exists) return Fail(kErrScenarioExists);
  ScenarioEntity e;
  e.Name = trimmed;
  e.UserID = e.AuthorID = user.id;
  e.GroupID = in.group_id;
  if (in.timeout && !in.timeout->empty()) e.Timeout = *in.timeout;
  e.Status = in.status ? in.status->str() : std::string(kCreated);
  e.Validated = in.validated.value_or(false) && ValidateScenarioName(trimmed).has_value();
  // The group id comes from the uploaded file and may belong to another user, so it is checked
  // before the row is inserted.
  if (e.GroupID) VORN_TRY(CheckOwnGroup(*e.GroupID, user.id));
  e.CreationDate = NowUTC();
  VORN_TRY(d_.repo->InsertScenario(e));
  if (in.schema) {
    models::BpmnProcessDto doc = *in.schema;
    // Runs after the insert because the new ids contain e.ID. A file without a scenario id is
    // treated as coming from scenario 0: only ids with "task-0-" in them change, and others stay
    // as uploaded.
    RenameBpmnNodeIDs(&doc, in.id.value_or(0), e.ID);
    auto text = json::Encode(doc);
    if (!text) return FailWrap("marshal bpmn", text.error());
    e.BpmnProcess = std::move(*text);
    VORN_TRY(d_.repo->UpdateScenario(e));
  }
  VORN_ASSIGN_OR_RETURN(auto dto, ReadBack(e.ID, user.id));
  if (dto.validated.value_or(false)) {
    // Only a validated scenario is deployed, and for it a missing client counts as a failed
    // deployment.
    auto st = d_.client ? d_.client->DeployScenario(ctx, dto)
                        : Status(Fail("scenario client is not configured"));
    if (!st) {
      log_.Warn("deploy scenario after import", {log::Err(st.error())});
      // The inserted row is kept when deployment fails, so importing again under the same name
      // answers kErrScenarioExists. The "deploy: " prefix is the one DeployErrorText removes.
      return Fail(Error::WrapWith(kErrDeploy, "deploy: " + st.error().Text()));
    }
  }
  return dto;
}

// Forwarders -------------------------------------------------------------------------------------

Result<models::ScenarioHistoryResponseDto> Service::GetScenarioHistory(
    const CallContext& ctx, int64_t scenario_id, const api::GetScenarioHistoryParams& query) {
  VORN_ASSIGN_OR_RETURN(auto user, d_.users->GetUser());
  VORN_TRY(OwnScenario(scenario_id, user.id));
  // Tested after ownership, so a scenario that is not the user's gives "not found" whether or not
  // a launch history is attached.
  if (!d_.launch_history) return Fail(kErrNotImplemented);
  return d_.launch_history->List(ctx, scenario_id, query);
}

// The four version operations share one pattern: no version service gives kErrNotImplemented, and
// an error from it goes through MapVersionErr, so clients meet this area's sentinels. Successful
// results are returned untouched.
Status Service::CreateVersion(const CallContext& ctx, int64_t scenario_id,
                              const std::string& name) {
  if (!d_.versions) return Fail(kErrNotImplemented);
  auto st = d_.versions->CreateVersion(ctx, scenario_id, name);
  if (!st) return Fail(MapVersionErr(st.error()));
  return {};
}

Result<models::ScenarioVersionsResponseDto> Service::GetScenarioVersions(
    const CallContext& ctx, int64_t scenario_id, std::optional<int64_t> page,
    std::optional<int64_t> per_page) {
  if (!d_.versions) return Fail(kErrNotImplemented);
  auto r = d_.versions->GetScenarioVersions(ctx, scenario_id, page, per_page);
  if (!r) return Fail(MapVersionErr(r.error()));
  return r;
}

Result<models::ScenarioVersionFullDto> Service::GetScenarioVersion(const CallContext& ctx,
                                                                   int64_t scenario_id,
                                                                   int64_t version_id) {
  if (!d_.versions) return Fail(kErrNotImplemented);
  auto r = d_.versions->GetScenarioVersion(ctx, scenario_id, version_id);
  if (!r) return Fail(MapVersionErr(r.error()));
  return r;
}

Status Service::ChangeVersion(const CallContext& ctx, int64_t scenario_id, int64_t version_id) {
  if (!d_.versions) return Fail(kErrNotImplemented);
  auto st = d_.versions->ChangeVersion(ctx, scenario_id, version_id);
  if (!st) return Fail(MapVersionErr(st.error()));
  return {};
}

// Monitoring and chart errors are handed on as they come, without the mapping used for versions;
// only a missing collaborator is answered here.
Result<models::ScenariosMonitoringResponseDto> Service::GetScenariosMonitoring(
    const CallContext& ctx, std::optional<int64_t> page, std::optional<int64_t> per_page,
    std::optional<std::string> sort_by, std::optional<std::string> sort_order) {
  if (!d_.monitoring) return Fail(kErrNotImplemented);
  return d_.monitoring->GetScenariosMonitoring(ctx, page, per_page, std::move(sort_by),
                                               std::move(sort_order));
}

models::ScenarioFullMonitoringDto Service::GetScenarioMonitoring(int64_t scenario_id) {
  models::ScenarioFullMonitoringDto d;
  d.id = scenario_id;
  return d;
}

Result<models::ScenariosChart1ResponseDto> Service::GetScenariosChart1(
    const CallContext& ctx, const std::optional<models::ScenariosChart1RequestDto>& body) {
  if (!d_.monitoring) return Fail(kErrNotImplemented);
  return d_.monitoring->GetScenariosChart1(ctx, body);
}

Result<models::ScenariosChart2ResponseDto> Service::GetScenariosChart2(
    const CallContext& ctx, const std::optional<models::ScenariosChart2RequestDto>& body) {
  if (!d_.monitoring) return Fail(kErrNotImplemented);
  return d_.monitoring->GetScenariosChart2(ctx, body);
}

Result<models::ScenariosChart3ResponseDto> Service::GetScenariosChart3(const CallContext& ctx) {
  if (!d_.monitoring) return Fail(kErrNotImplemented);
  return d_.monitoring->GetScenariosChart3(ctx);
}

}  // namespace vorn::core::scenarios
