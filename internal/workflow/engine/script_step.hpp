// The script step: runs a SCRIPT node's JavaScript with the run's variables put into its text as
// literals, and merges the variables it sets into the run when it finishes without error.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/workflow/engine/script.hpp"
#include "internal/workflow/step_executor.hpp"

namespace vorn::models {
class ScriptPropertiesDto;
}

namespace vorn::workflow::engine {

class ScriptExecutor {
 public:
  // Either may be null: without a store the script sees no variables and sets none; without a
  // runner every call fails with "SCRIPT executor is not configured".
  ScriptExecutor(context::runtime::Store* store, const ScriptRunner* runner)
      : store_(store), runner_(runner) {}

  // Errors: "SCRIPT: script is required", "SCRIPT: <the interpreter's error>" (a failed script
  // changes no variable). The context's stop token ends the script.
  Status Execute(const CallContext& ctx, int64_t scenario_id,
                 const models::ScriptPropertiesDto& props) const;

 private:
  context::runtime::Store* store_;
  const ScriptRunner* runner_;
};

// Execute of `executor`, or "SCRIPT executor is not configured" when there is none.
Status ExecuteScript(const ScriptExecutor* executor, const CallContext& ctx, int64_t scenario_id,
                     const models::ScriptPropertiesDto& props);

// The walk's "SCRIPT" step over `executor` (which must outlive the engine): the node's properties
// read as the script step's record, then Execute with the branch's context, whose stop ends the
// script.
StepExecutor ScriptStepExecutor(std::shared_ptr<const ScriptExecutor> executor);

}  // namespace vorn::workflow::engine
