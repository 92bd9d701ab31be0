#include "internal/context/client.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/json/json_codec.hpp"
#include "pkg/models/scenarios.gen.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::context {

namespace {

// The scenario document as the run-context records hold it: what they have no member for (the
// designer's positions and sizes, edge names, the settings of each node's properties beside its
// type) is left out.
contextapi::BpmnScriptDto ToContext(const models::BpmnScriptDto& m) { return {m.format, m.script}; }

contextapi::BpmnEdgeDto ToContext(const models::BpmnEdgeDto& m) {
  contextapi::BpmnEdgeDto out;
  out.condition_expression = m.condition_expression;
  out.id = m.id;
  if (m.script) out.script = ToContext(*m.script);
  out.source_ref = m.source_ref;
  out.target_ref = m.target_ref;
  if (m.type) out.type = contextapi::BpmnEdgeType(m.type->str());
  return out;
}

contextapi::BpmnGatewayDefaultFlow ToContext(const models::BpmnGatewayDefaultFlow& m) {
  return {m.source_ref, m.target_ref};
}

contextapi::BpmnErrorDto ToContext(const models::BpmnErrorDto& m) {
  return {m.error_code, m.error_message, m.id, m.name};
}

contextapi::BpmnNodeDto ToContext(const models::BpmnNodeDto& m);

template <class T>
auto ToContext(const std::optional<std::vector<T>>& list)
    -> std::optional<std::vector<decltype(ToContext(std::declval<const T&>()))>> {
  if (!list) return std::nullopt;
  std::vector<decltype(ToContext(std::declval<const T&>()))> out;
  out.reserve(list->size());
  for (const T& item : *list) out.push_back(ToContext(item));
  return out;
}

contextapi::BpmnNodeDto ToContext(const models::BpmnNodeDto& m) {
  contextapi::BpmnNodeDto out;
  out.children = ToContext(m.children);
  if (m.default_flow) out.default_flow = ToContext(*m.default_flow);
  out.description = m.description;
  out.edges = ToContext(m.edges);
  out.iterations = m.iterations;
  out.name = m.name;
  if (m.properties) out.properties = contextapi::TaskPropertiesDto{m.properties->type.str()};
  out.source_refs = m.source_refs;
  out.target_refs = m.target_refs;
  out.timeout = m.timeout;
  if (m.type) out.type = contextapi::BpmnNodeType(m.type->str());
  out.uuid = m.uuid;
  return out;
}

// The error definition is kept as the document wrote it: its members are matched by name
// (exactly, else ignoring letter case); null leaves a member unset, a value that is not a text
// fails.
Result<contextapi::BpmnErrorEventDefinitionDto> ToContext(
    const models::BpmnErrorEventDefinitionDto& m) {
  contextapi::BpmnErrorEventDefinitionDto out;
  const std::pair<std::string_view, std::optional<std::string>*> members[] = {
      {"errorCodeVariable", &out.error_code_variable},
      {"errorMessageVariable", &out.error_message_variable},
      {"errorRef", &out.error_ref},
      {"id", &out.id}};
  for (const auto& [key, value] : m) {
    for (const auto& [name, member] : members) {
      if (key != name && !json::EqualFold(key, name)) continue;
      if (value.is_string()) {
        *member = value.text();
      } else if (!value.is_null()) {
        return Failf("the error definition's {} is not a text", name);
      }
      break;
    }
  }
  return out;
}

Result<contextapi::BpmnBoundaryEventDto> ToContext(const models::BpmnBoundaryEventDto& m) {
  contextapi::BpmnBoundaryEventDto out;
  out.attached_ref = m.attached_ref;
  if (m.error_definition) {
    VORN_ASSIGN_OR_RETURN(out.error_definition, ToContext(*m.error_definition));
  }
  out.id = m.id;
  out.name = m.name;
  out.target_ref = m.target_ref;
  if (m.type) out.type = contextapi::BpmnEventType(m.type->str());
  return out;
}

Result<contextapi::BpmnProcessDto> ToContext(const models::BpmnProcessDto& m) {
  contextapi::BpmnProcessDto out;
  if (m.boundary_events) {
    auto& events = out.boundary_events.emplace();
    for (const auto& e : *m.boundary_events) {
      VORN_ASSIGN_OR_RETURN(auto event, ToContext(e));
      events.push_back(std::move(event));
    }
  }
  out.edges = ToContext(m.edges);
  out.errors = ToContext(m.errors);
  out.nodes = ToContext(m.nodes);
  return out;
}

}  // namespace

Result<contextapi::DeployScenarioRequest> DeployRequestFromModel(
    const models::ScenarioDto* scenario) {
  if (scenario == nullptr || !scenario->id) return Fail("scenario id required");
  contextapi::DeployScenarioRequest req;
  req.scenario_id = *scenario->id;
  req.scenario_name = scenario->name;
  if (scenario->schema) {
    VORN_ASSIGN_OR_RETURN(req.process, ToContext(*scenario->schema));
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
