#include "internal/context/client.hpp"

#include "internal/platform/json/json_codec.hpp"

namespace vorn::context {

Result<contextapi::DeployScenarioRequest> DeployRequestFromModel(
    const models::ScenarioDto* scenario) {
  if (scenario == nullptr || !scenario->id) return Fail("scenario id required");
  contextapi::DeployScenarioRequest req;
  req.scenario_id = *scenario->id;
  req.scenario_name = scenario->name;
  if (scenario->schema) {
    VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(*scenario->schema));
    contextapi::BpmnProcessDto process;
    VORN_TRY(json::Decode(text, process, "api.BpmnProcessDto"));
    req.process = std::move(process);
  }
  return req;
}

Status BeginRun(runtime::Store& store, workflow::Engine& engine, const CallContext& ctx,
                int64_t scenario_id, bool scheduled, const std::string& token) {
  runtime::Store* s = &store;
  return engine.OnScenarioStarted(ctx, scenario_id, scheduled, token,
                                  [s, scenario_id] { s->Start(scenario_id); });
}

Status ScenarioClient::DeployScenario(const CallContext& ctx, const models::ScenarioDto& scenario) {
  VORN_ASSIGN_OR_RETURN(auto req, DeployRequestFromModel(&scenario));
  VORN_TRY(store_->Deploy(req));
  return workflow_->Deploy(ctx, req);
}

Status ScenarioClient::StartScenario(const CallContext& ctx, int64_t scenario_id, bool scheduled,
                                     const std::string& token) {
  return BeginRun(*store_, *workflow_, ctx, scenario_id, scheduled, token);
}

Status ScenarioClient::StopScenario(const CallContext& ctx, int64_t scenario_id) {
  store_->Stop(scenario_id);
  return workflow_->OnScenarioStopped(ctx, scenario_id);
}

Result<bool> ScenarioClient::HasUnfinishedRun(const CallContext& ctx, int64_t scenario_id) {
  return workflow_->HasUnfinishedRun(ctx, scenario_id);
}

}  // namespace vorn::context
