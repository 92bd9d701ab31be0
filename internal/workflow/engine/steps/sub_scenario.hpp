// The sub-scenario step: another stored scenario of the same owner run inside the current run as a
// nested run of its own (its own run lock, launch row, raw document and sent count), with run
// variables passed in and out through two name maps. Nesting is bounded; a chain that would come
// back to a scenario already running further up in it is refused instead of waiting for ever on
// that scenario's run lock. Errors read "SUB_SCENARIO <node uuid>: ...".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/workflow/step_executor.hpp"

namespace vorn::core::repository::scenarios {
class Repository;
}

namespace vorn::workflow::engine::steps {

// Values a run carries in its context (besides its launch type, kParentScheduledKey): how deep in
// sub-scenarios it runs (absent: 0), and the scenarios running further up its chain of
// sub-scenarios (outermost first).
inline const ContextKey<int> kSubScenarioDepth{"subScenarioDepth"};
inline const ContextKey<std::vector<int64_t>> kScenarioChain{"scenarioChain"};

// A sub-scenario step runs only while the depth is below this.
inline constexpr int kMaxSubScenarioDepth = 32;

struct SubScenarioDeps {
  std::shared_ptr<context::runtime::Store> store;
  std::shared_ptr<core::repository::scenarios::Repository> scenarios;
  ScenarioRunner* runner = nullptr;  // runs the child as a whole run in the calling thread
};

// `node`: the SUB_SCENARIO node of the parent's document. Checks, in order: the store and the
// runner are there, the properties are there and readable, "scenarioId" is given, differs from
// the parent and is not running further up the chain, the depth is below the limit, both rows
// exist and have one owner. Then the child runs with the depth plus one; under its run lock its
// run context is started afresh and the input map applied, and after its success the output map.
Status RunSubScenario(const CallContext& ctx, int64_t parent_id, const json::Value& node,
                      const SubScenarioDeps& deps);

}  // namespace vorn::workflow::engine::steps
