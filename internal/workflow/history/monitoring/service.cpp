#include "internal/workflow/history/monitoring/service.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/workflow/history/model/repository.hpp"
#include "internal/workflow/history/monitoring/display_zone.hpp"

namespace vorn::workflow::history::monitoring {
namespace {

// A launch state as a scenario status.
std::string StatusOfLaunch(std::string_view state) {
  if (state == kStateStarted) return "RUNNING";
  if (state == kStateDone || state == kStateError || state == kStateCanceled) {
    return std::string(state);
  }
  return "UNKNOWN";
}

enum class SortField { kName, kState, kDuration, kEndTime, kStartTime };

SortField SortFieldOf(const std::optional<std::string>& by) {
  if (by == "NAME") return SortField::kName;
  if (by == "STATE") return SortField::kState;
  if (by == "DURATION") return SortField::kDuration;
  if (by == "END_TIME") return SortField::kEndTime;
  return SortField::kStartTime;
}

// <0, 0 or >0 as `a` sorts before, with or after `b` on the field, ascending.
int CompareOn(SortField f, const models::ScenarioMonitoringDto& a,
              const models::ScenarioMonitoringDto& b) {
  auto texts = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
    return x.value_or("").compare(y.value_or(""));
  };
  switch (f) {
    case SortField::kName:
      return texts(a.name, b.name);
    case SortField::kState: {
      auto state = [](const models::ScenarioMonitoringDto& d) {
        return d.state ? d.state->str() : std::string("UNKNOWN");
      };
      return state(a).compare(state(b));
    }
    case SortField::kDuration: {
      const int64_t x = a.duration.value_or(0), y = b.duration.value_or(0);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case SortField::kEndTime:
      return texts(a.end_time, b.end_time);
    case SortField::kStartTime:
      return texts(a.start_time, b.start_time);
  }
  return 0;
}

void SortItems(std::vector<models::ScenarioMonitoringDto>* items,
               const std::optional<std::string>& by, const std::optional<std::string>& order) {
  const SortField field = SortFieldOf(by);
  const bool descending = !order || *order == "DESC";
  std::stable_sort(items->begin(), items->end(), [&](const auto& a, const auto& b) {
    const int c = CompareOn(field, a, b);
    if (c != 0) return descending ? c > 0 : c < 0;
    return a.name.value_or("") < b.name.value_or("");
  });
}

// A chart state as a launch state: nothing for no condition; "CREATED" and "UNKNOWN" name no
// launch at all.
struct ChartState {
  std::optional<std::string> launch_state;
  bool matches_nothing = false;
};

ChartState ChartStateOf(const std::optional<models::ScenarioStatus>& state) {
  if (!state) return {};
  const std::string& s = state->str();
  if (s == "DONE" || s == "ERROR" || s == "CANCELED") return {s};
  if (s == "RUNNING") return {std::string(kStateStarted)};
  if (s == "CREATED" || s == "UNKNOWN") return {std::nullopt, true};
  return {};
}

}  // namespace

Result<std::optional<Time>> ParseChartBound(const std::optional<std::string>& text, bool end) {
  if (!text) return std::optional<Time>();
  const std::string s(text::TrimSpace(*text));
  if (s.empty()) return std::optional<Time>();
  if (auto t = ParseRFC3339(s)) return std::optional<Time>(t->Utc());
  if (s.find('T') != std::string::npos) {
    if (auto t = ParseRFC3339(s + "Z")) return std::optional<Time>(t->Utc());
  } else if (s.size() == 10) {
    if (auto t = ParseRFC3339(s + "T00:00:00Z")) {
      if (!end) return std::optional<Time>(*t);
      VORN_ASSIGN_OR_RETURN(Time last, t->Add(std::chrono::nanoseconds(86'399'999'999'999)));
      return std::optional<Time>(last);
    }
  }
  return Fail(Error::WrapWith(kErrValidation, kErrValidation.Text() + ": chart time"));
}

struct Service::ChartScope {
  bool empty = true;  // the answer is empty without a query
  std::vector<int64_t> ids;
  ChartFilter filter;
};

Service::Service(std::shared_ptr<core::repository::scenarios::Repository> scenarios,
                 std::shared_ptr<core::service::UserProvider> users,
                 std::shared_ptr<history::Repository> history)
    : scenarios_(std::move(scenarios)), users_(std::move(users)), history_(std::move(history)) {}

Result<models::ScenariosMonitoringResponseDto> Service::GetScenariosMonitoring(
    const CallContext& ctx, std::optional<int64_t> page, std::optional<int64_t> per_page,
    std::optional<std::string> sort_by, std::optional<std::string> sort_order) {
  VORN_ASSIGN_OR_RETURN(auto user, users_->GetUser());
  models::ScenariosMonitoringResponseDto out;
  out.items.emplace();
  out.page_count = 1;
  if (!history_ || !history_->Configured()) return out;
  VORN_ASSIGN_OR_RETURN(auto ids, scenarios_->ListScenarioIDsByUserID(user.id));
  if (ids.empty()) return out;
  VORN_ASSIGN_OR_RETURN(auto latest, history_->ListLatestRunPerScenario(ctx, ids));
  VORN_ASSIGN_OR_RETURN(auto all, scenarios_->ListByUserID(user.id));
  std::map<int64_t, const core::model::scenarios::ScenarioEntity*> by_id;
  for (const auto& s : all) by_id[s.ID] = &s;
  const DisplayZone zone = DisplayZone::FromEnvironment();

  std::vector<models::ScenarioMonitoringDto> items;
  for (const Row& row : latest) {
    auto it = by_id.find(row.scenario_id);
    if (it == by_id.end()) continue;  // a scenario that is gone
    const auto& s = *it->second;
    models::ScenarioMonitoringDto d;
    d.id = s.ID;
    d.name = s.Name;
    d.state = models::ScenarioStatus(StatusOfLaunch(row.state));
    d.initiator = row.launch_type && !row.launch_type->empty() ? *row.launch_type : "USER";
    d.start_time = zone.FormatStored(row.start_time);
    if (row.end_time) d.end_time = zone.FormatStored(*row.end_time);
    d.duration = row.duration_ms;
    if (row.state == kStateError) d.error_message = row.error_message;
    d.creation_time = zone.Format(s.CreationDate);
    items.push_back(std::move(d));
  }
  SortItems(&items, sort_by, sort_order);

  if (page && per_page && *per_page > 0) {
    const auto total = static_cast<int64_t>(items.size());
    out.page_count = std::max<int64_t>(1, core::utils::PageCount(total, *per_page));
    const auto range = core::utils::PageOf(total, std::max<int64_t>(1, *page), *per_page);
    out.items->assign(std::make_move_iterator(items.begin() + range.start),
                      std::make_move_iterator(items.begin() + range.start + range.count));
  } else {
    *out.items = std::move(items);
  }
  return out;
}

template <class Body>
Result<Service::ChartScope> Service::Scope(const std::optional<Body>& body) {
  VORN_ASSIGN_OR_RETURN(auto user, users_->GetUser());
  const Body request = body.value_or(Body{});
  if (request.initiator && *request.initiator != user.id) return Fail(kErrForbidden);
  ChartScope scope;
  if (!history_ || !history_->Configured()) return scope;
  VORN_ASSIGN_OR_RETURN(scope.ids, scenarios_->ListScenarioIDsByUserID(user.id));
  if (scope.ids.empty()) return scope;
  VORN_ASSIGN_OR_RETURN(scope.filter.start, ParseChartBound(request.start_time, false));
  VORN_ASSIGN_OR_RETURN(scope.filter.end, ParseChartBound(request.end_time, true));
  const ChartState state = ChartStateOf(request.state);
  if (state.matches_nothing) return scope;
  scope.filter.state = state.launch_state;
  scope.empty = false;
  return scope;
}

Result<models::ScenariosChart1ResponseDto> Service::GetScenariosChart1(
    const CallContext& ctx, const std::optional<models::ScenariosChart1RequestDto>& body) {
  VORN_ASSIGN_OR_RETURN(ChartScope scope, Scope(body));
  models::ScenariosChart1ResponseDto out;
  out.items.emplace();
  if (scope.empty) return out;
  VORN_ASSIGN_OR_RETURN(auto buckets, history_->AggregateChart1ByDay(ctx, scope.ids, scope.filter));
  for (const auto& b : buckets) {
    models::ScenariosChart1Dto d;
    d.date = b.day;
    d.total_launch = b.total;
    d.unsuccessful_launch = b.unsuccessful;
    out.items->push_back(std::move(d));
  }
  return out;
}

Result<models::ScenariosChart2ResponseDto> Service::GetScenariosChart2(
    const CallContext& ctx, const std::optional<models::ScenariosChart2RequestDto>& body) {
  VORN_ASSIGN_OR_RETURN(ChartScope scope, Scope(body));
  models::ScenariosChart2ResponseDto out;
  out.items.emplace();
  if (scope.empty) return out;
  VORN_ASSIGN_OR_RETURN(auto buckets,
                        history_->AggregateChart2ByMonth(ctx, scope.ids, scope.filter));
  for (const auto& b : buckets) {
    models::ScenariosChart2Dto d;
    d.date = b.month;
    d.total_launch = b.total;
    out.items->push_back(std::move(d));
  }
  return out;
}

Result<models::ScenariosChart3ResponseDto> Service::GetScenariosChart3(const CallContext& ctx) {
  VORN_ASSIGN_OR_RETURN(auto user, users_->GetUser());
  Chart3Totals totals;
  if (history_ && history_->Configured()) {
    VORN_ASSIGN_OR_RETURN(auto ids, scenarios_->ListScenarioIDsByUserID(user.id));
    if (!ids.empty()) {
      VORN_ASSIGN_OR_RETURN(totals, history_->AggregateChart3Totals(ctx, ids));
    }
  }
  models::ScenariosChart3Dto d;
  d.error = totals.error;
  d.run = totals.run;
  d.total = totals.total;
  models::ScenariosChart3ResponseDto out;
  out.items = std::vector<models::ScenariosChart3Dto>{std::move(d)};
  return out;
}

}  // namespace vorn::workflow::history::monitoring
