#include "internal/workflow/engine/script_step.hpp"

#include "internal/platform/base/text.hpp"
#include "internal/workflow/placeholders.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine {

namespace {

Error NotConfigured() { return Error("SCRIPT executor is not configured"); }

}  // namespace

Status ScriptExecutor::Execute(const CallContext& ctx, int64_t scenario_id,
                               const models::ScriptPropertiesDto& props) const {
  if (runner_ == nullptr) return Fail(NotConfigured());
  if (!props.script || text::TrimSpace(*props.script).empty()) {
    return Fail("SCRIPT: script is required");
  }
  std::string source = *props.script;
  if (store_ != nullptr) {
    if (auto vars = store_->GetContextMap(scenario_id)) {
      auto filled = SubstitutePercentBracesJSONLiterals(source, *vars);
      if (!filled) return Fail(Error::Wrap("SCRIPT", filled.error()));
      source = std::move(*filled);
    }
  }
  context::runtime::Variables set;
  auto collect = [&set](const std::string& name, json::Value value) -> Status {
    set.insert_or_assign(name, std::move(value));
    return {};
  };
  if (auto st = runner_->RunJavaScript(source, collect, ctx.StopToken()); !st) {
    return Fail(Error::Wrap("SCRIPT", st.error()));
  }
  if (store_ != nullptr && !set.empty()) store_->MergeVariables(scenario_id, set);
  return {};
}

Status ExecuteScript(const ScriptExecutor* executor, const CallContext& ctx, int64_t scenario_id,
                     const models::ScriptPropertiesDto& props) {
  if (executor == nullptr) return Fail(NotConfigured());
  return executor->Execute(ctx, scenario_id, props);
}

StepExecutor ScriptStepExecutor(std::shared_ptr<const ScriptExecutor> executor) {
  return [executor = std::move(executor)](const Step& step) -> Result<StepResult> {
    VORN_ASSIGN_OR_RETURN(auto props, ReadProperties<models::ScriptPropertiesDto>(
                                          step, "models.ScriptPropertiesDto"));
    VORN_TRY(ExecuteScript(executor.get(), step.ctx, step.scenario_id, props));
    return StepResult{};
  };
}

}  // namespace vorn::workflow::engine
