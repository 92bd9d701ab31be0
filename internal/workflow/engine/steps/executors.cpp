#include "internal/workflow/engine/steps/executors.hpp"

#include "internal/core/service/template/service.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/engine/steps/read_message_step.hpp"
#include "internal/workflow/engine/steps/sub_scenario.hpp"
#include "internal/workflow/engine/steps/template_send.hpp"
#include "internal/workflow/gateway/graph.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {

namespace {

log::Field IdField(std::string key, const std::optional<int64_t>& v) {
  return v ? log::F(std::move(key), *v) : log::F(std::move(key), "null");
}

}  // namespace

void AddScenarioSteps(StepExecutors& table, const StepServices& s) {
  log::Logger* lg = s.log;

  auto dispatcher = std::make_shared<TemplateDispatcher>(s.params, SendersOver(s.messages));
  table["SEND_MESSAGE"] = [dispatcher,
                           templates = s.templates](const Step& step) -> Result<StepResult> {
    VORN_ASSIGN_OR_RETURN(auto p, ReadProperties<models::SendMessagePropertiesDto>(
                                      step, models::SendMessagePropertiesDto::kGoType));
    if (!p.template_header_id) {
      return Failf("SEND_MESSAGE node {}: templateHeaderId is required", step.node_id);
    }
    if (!templates) return Fail("SEND_MESSAGE executor is not configured");
    auto tmpl = templates->GetTemplate(*p.template_header_id);
    if (!tmpl) return FailWrap(fmt::format("node {}", step.node_id), tmpl.error());
    if (auto st = dispatcher->SendFromTemplate(step.ctx, &*tmpl); !st) {
      return FailWrap(fmt::format("node {}", step.node_id), st.error());
    }
    return StepResult{1};
  };

  auto rest = std::make_shared<RestStep>(s.rest, s.store, lg);
  table["REST"] = [rest, lg](const Step& step) -> Result<StepResult> {
    VORN_ASSIGN_OR_RETURN(auto p, ReadProperties<models::RestPropertiesDto>(
                                      step, models::RestPropertiesDto::kGoType));
    const auto sid = log::F("scenarioId", step.scenario_id);
    const auto node = log::F("node", step.node_id);
    if (lg && step.run.StepLine()) {
      lg->Info("REST step starting", {sid, node, IdField("collectionId", p.collection_id),
                                      IdField("requestId", p.request_id)});
    }
    if (auto st = rest->Execute(step.ctx, step.scenario_id, p); !st) {
      if (lg) lg->Error("REST step failed", {sid, node, log::Err(st.error())});
      return Fail(st.error());
    }
    if (lg && step.run.StepLine()) lg->Info("REST step finished", {sid, node});
    return StepResult{};
  };

  auto sql = std::make_shared<SqlStep>(s.sql);
  table["SEND_SQL"] = [sql, lg](const Step& step) -> Result<StepResult> {
    VORN_ASSIGN_OR_RETURN(auto p, ReadProperties<models::SendSqlPropertiesDto>(
                                      step, models::SendSqlPropertiesDto::kGoType));
    if (auto st = sql->Execute(step.ctx.StopToken(), step.scenario_id, step.node_id, p,
                               step.run.StepLine());
        !st) {
      if (lg) {
        lg->Error("SEND_SQL step failed", {log::F("scenarioId", step.scenario_id),
                                           log::F("node", step.node_id), log::Err(st.error())});
      }
      return Fail(st.error());
    }
    return StepResult{};
  };

  auto read = std::make_shared<ReadMessageStep>(ReadSourcesOver(s.messages), s.store,
                                                std::chrono::seconds(1), lg);
  table["READ_MESSAGE"] = [read](const Step& step) -> Result<StepResult> {
    VORN_ASSIGN_OR_RETURN(auto p, ReadProperties<models::ReadMessagePropertiesDto>(
                                      step, models::ReadMessagePropertiesDto::kGoType));
    VORN_TRY(read->Execute(step.ctx, step.scenario_id, step.run.RawDocument(), step.node_id, p));
    return StepResult{};
  };

  table["SUB_PROCESS"] = [lg](const Step& step) -> Result<StepResult> {
    const json::Value* children = step.node.Find("children");
    if (children == nullptr || !children->is_array() || children->array().empty()) {
      if (lg) lg->Warn("SUB_PROCESS has no children to execute", {log::F("uuid", step.node_id)});
      return StepResult{};
    }
    auto sub = gateway::Graph::SubProcess(step.node);
    VORN_TRY(step.run.WalkSubProcess(step.ctx, *sub));
    return StepResult{};
  };

  table["SUB_SCENARIO"] = [store = s.store,
                           scenarios = s.scenarios](const Step& step) -> Result<StepResult> {
    SubScenarioDeps deps{store, scenarios, &step.run.Runner()};
    VORN_TRY(RunSubScenario(step.ctx, step.scenario_id, step.node, deps));
    return StepResult{};
  };
}

}  // namespace vorn::workflow::engine::steps
