/*
 * Answers a history request by copying its filters into a HistoryQuery, running it through the
 * repository and mapping each returned row to a record with ToHistoryDto. Times pass through
 * HistoryDisplayText on the way out, and the page count comes from the repository's page.
 */
#include "internal/workflow/history/list/launch_history.hpp"

#include <utility>

#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history {
namespace {

template <class E>
std::optional<std::string> TextOf(const std::optional<E>& e) {
  if (!e) return std::nullopt;
  return e->str();
}

}  // namespace

std::string HistoryDisplayText(std::string_view stored) {
  if (stored.empty()) return {};
  auto t = ParseHistoryTime(stored);
  if (!t) return std::string(stored);
  std::string text = FormatRFC3339(t->Utc(), false);
  // Callers get UTC without a designator: 02:00:00.75 at +03:00 becomes 23:00:00 of the day
  // before.
  text.pop_back();  // the "Z"
  return text;
}

models::ScenarioHistoryDto ToHistoryDto(const Row& row) {
  models::ScenarioHistoryDto d;
  d.id = row.id;
  d.name = row.scenario_name;
  d.state = models::ScenarioLaunchState(row.state);
  // An empty launch type counts as none, like an absent one.
  d.initiator = row.launch_type && !row.launch_type->empty() ? *row.launch_type : "USER";
  d.start_time = HistoryDisplayText(row.start_time);
  if (row.end_time) d.end_time = HistoryDisplayText(*row.end_time);
  d.duration = row.duration_ms;
  // A reason stored on a row in another state is withheld.
  if (row.state == kStateError) d.error_message = row.error_message;
  d.creation_time = HistoryDisplayText(row.creation_time);
  return d;
}

Result<models::ScenarioHistoryResponseDto> LaunchHistoryList::List(
    const CallContext& ctx, int64_t scenario_id, const api::GetScenarioHistoryParams& p) {
  models::ScenarioHistoryResponseDto out;
  // The list is created before the early return, so an unconfigured repository yields an empty
  // list rather than an absent one.
  out.items.emplace();
  out.page_count = 1;
  if (!repo_ || !repo_->Configured()) return out;
  HistoryQuery q;
  q.page = p.page;
  q.per_page = p.per_page;
  q.state = TextOf(p.state);
  q.launch_type = TextOf(p.launch_type);
  q.date_search_type = TextOf(p.date_search_type);
  q.start_date = p.start_date;
  q.end_date = p.end_date;
  q.sort_by = TextOf(p.sort_by);
  q.sort_order = TextOf(p.sort_order);
  VORN_ASSIGN_OR_RETURN(HistoryPage page, repo_->List(ctx, scenario_id, q));
  out.items->reserve(page.rows.size());
  for (const Row& r : page.rows) out.items->push_back(ToHistoryDto(r));
  out.page_count = page.page_count;
  return out;
}

}  // namespace vorn::workflow::history
