#include "internal/workflow/engine/steps/sub_scenario.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "internal/core/repository/scenarios/repository.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {

namespace {

// Each entry (name here, name there) that `from` has, as a variable of `to`; merged when any.
void CopyMapped(context::runtime::Store& store, int64_t from, int64_t to,
                const std::optional<std::map<std::string, std::string>>& names) {
  if (!names || names->empty()) return;
  const auto source = store.GetContextMap(from).value_or(context::runtime::Variables{});
  context::runtime::Variables set;
  for (const auto& [here, there] : *names) {
    if (auto it = source.find(there); it != source.end()) set.insert_or_assign(here, it->second);
  }
  if (!set.empty()) store.MergeVariables(to, set);
}

}  // namespace

Status RunSubScenario(const CallContext& ctx, int64_t parent_id, const json::Value& node,
                      const SubScenarioDeps& deps) {
  if (!deps.store) return Fail("SUB_SCENARIO: context store is not configured");
  if (!deps.runner) return Fail("SUB_SCENARIO: scenario runner is not configured");
  std::string id;
  const json::Value* props = nullptr;
  if (node.is_object()) {
    if (const json::Value* u = node.Find("uuid"); u && u->is_string()) id = u->text();
    props = node.Find("properties");
  }
  if (props == nullptr || props->is_null()) {
    return Failf("SUB_SCENARIO {}: properties required", id);
  }
  models::SubScenarioPropertiesDto p;
  if (auto st = p.UnmarshalValue(*props); !st) {
    return FailWrap(fmt::format("SUB_SCENARIO {}", id), st.error());
  }
  if (!p.scenario_id) return Failf("SUB_SCENARIO {}: scenarioId is required", id);
  const int64_t child = *p.scenario_id;
  if (child == parent_id) {
    return Failf("SUB_SCENARIO {}: scenarioId must differ from current scenario", id);
  }
  std::vector<int64_t> chain;
  if (const auto* up = ctx.Value(kScenarioChain)) chain = *up;
  if (std::find(chain.begin(), chain.end(), child) != chain.end()) {
    return Failf("SUB_SCENARIO {}: scenario {} is already running in this chain", id, child);
  }
  const int depth = ctx.Value(kSubScenarioDepth) ? *ctx.Value(kSubScenarioDepth) : 0;
  if (depth >= kMaxSubScenarioDepth) {
    return Failf("SUB_SCENARIO {}: nesting deeper than {} is not allowed", id,
                 kMaxSubScenarioDepth);
  }
  if (!deps.scenarios) return Fail("SUB_SCENARIO: scenario repository is not configured");
  auto parent = deps.scenarios->FindScenarioByID(parent_id);
  if (!parent) return FailWrap(fmt::format("SUB_SCENARIO {}: parent scenario", id), parent.error());
  if (!*parent) return Failf("SUB_SCENARIO {}: parent scenario {} not found", id, parent_id);
  auto row = deps.scenarios->FindScenarioByID(child);
  if (!row) return FailWrap(fmt::format("SUB_SCENARIO {}: child scenario", id), row.error());
  if (!*row) return Failf("SUB_SCENARIO {}: child scenario {} not found", id, child);
  if ((*parent)->UserID != (*row)->UserID) {
    return Failf("SUB_SCENARIO {}: child scenario belongs to another user", id);
  }

  // The child's context is emptied and filled, and read back, under its run lock: a run of the
  // child for another parent never sees this one's values, nor this one the other's.
  context::runtime::Store& store = *deps.store;
  NestedRun nested;
  nested.parent = parent_id;
  nested.begins = [&] {
    store.Start(child);
    CopyMapped(store, parent_id, child, p.input_variables);
  };
  nested.succeeded = [&] { CopyMapped(store, child, parent_id, p.output_variables); };

  chain.push_back(parent_id);
  const bool scheduled = ctx.Value(kParentScheduledKey) ? *ctx.Value(kParentScheduledKey) : false;
  const CallContext inner =
      ctx.WithValue(kSubScenarioDepth, depth + 1).WithValue(kScenarioChain, std::move(chain));
  if (auto ran = deps.runner->RunNested(inner, ScenarioRunInput{child, scheduled}, nested); !ran) {
    // The child stopped on its own (its scenario was stopped): this run fails, saying so.
    if (ran.error().Is(kErrCanceled) && !ctx.Stopped()) {
      return Failf("SUB_SCENARIO {}: child scenario {} was stopped", id, child);
    }
    return FailWrap(fmt::format("SUB_SCENARIO {}: run child {}", id, child), ran.error());
  }
  return {};
}

}  // namespace vorn::workflow::engine::steps
