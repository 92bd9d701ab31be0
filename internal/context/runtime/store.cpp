#include "internal/context/runtime/store.hpp"

#include <mutex>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::context::runtime {

std::string RestKey(int64_t scenario_id, std::string_view task_id) {
  return std::to_string(scenario_id) + ":" + std::string(task_id);
}

Status Store::Deploy(const std::optional<contextapi::DeployScenarioRequest>& req) {
  if (!req || !req->scenario_id) return Fail("deploy: scenarioId required");
  std::unique_lock lock(mu_);
  runs_[*req->scenario_id].Deploy = *req;
  return {};
}

void Store::Start(int64_t scenario_id) {
  std::unique_lock lock(mu_);
  ScenarioRun& run = runs_[scenario_id];
  run.Variables = {};
  run.Tasks = {};
  run.RestRequests = {};
  run.RestResponses = {};
  run.Running = true;
}

void Store::Stop(int64_t scenario_id) {
  std::unique_lock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it != runs_.end()) it->second.Running = false;
}

void Store::Delete(int64_t scenario_id) {
  std::unique_lock lock(mu_);
  runs_.erase(scenario_id);
}

std::optional<Variables> Store::GetContextMap(int64_t scenario_id) const {
  std::shared_lock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return std::nullopt;
  return it->second.Variables;
}

void Store::MergeVariables(int64_t scenario_id, const Variables& vars) {
  if (vars.empty()) return;
  std::unique_lock lock(mu_);
  Variables& into = runs_[scenario_id].Variables;
  for (const auto& [name, value] : vars) into[name] = value;
}

void Store::UpdateContext(int64_t scenario_id,
                          const contextapi::UpdateContextJSONRequestBody& body) {
  std::unique_lock lock(mu_);
  Variables& into = runs_[scenario_id].Variables;
  for (const auto& [ns, members] : body) {
    for (const auto& [name, value] : members) into[ns + "." + name] = value;
  }
}

void Store::ContextMessage(int64_t scenario_id, const contextapi::ContextFoundMessageDto& msg) {
  // The record's JSON form as a generic object; encoding a record of texts cannot fail.
  json::Value object = json::Value::MakeObject();
  if (auto text = json::Encode(msg)) {
    if (auto parsed = json::Parse(*text)) object = std::move(*parsed);
  }
  std::unique_lock lock(mu_);
  runs_[scenario_id].Variables[std::string(kLastContextMessage)] = std::move(object);
}

void Store::PutRestRequest(int64_t scenario_id, std::string_view task_id,
                           const contextapi::HttpRequestDto& req) {
  std::unique_lock lock(mu_);
  runs_[scenario_id].RestRequests[RestKey(scenario_id, task_id)] = req;
}

std::pair<contextapi::HttpRequestDto, bool> Store::GetRestRequest(int64_t scenario_id,
                                                                  std::string_view task_id) const {
  std::shared_lock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return {{}, false};
  auto draft = it->second.RestRequests.find(RestKey(scenario_id, task_id));
  if (draft == it->second.RestRequests.end()) return {{}, false};
  return {draft->second, true};
}

void Store::PutRestResponse(int64_t scenario_id, std::string_view task_id,
                            const contextapi::HttpResponseDto& resp) {
  std::unique_lock lock(mu_);
  runs_[scenario_id].RestResponses[RestKey(scenario_id, task_id)] = resp;
}

void Store::PutTask(int64_t scenario_id, std::string_view task_uuid,
                    const contextapi::BpmTaskDto& task) {
  std::unique_lock lock(mu_);
  runs_[scenario_id].Tasks[std::string(task_uuid)] = task;
}

std::pair<contextapi::BpmTaskDto, bool> Store::GetTask(int64_t scenario_id,
                                                       std::string_view task_uuid) const {
  std::shared_lock lock(mu_);
  auto it = runs_.find(scenario_id);
  if (it == runs_.end()) return {{}, false};
  auto task = it->second.Tasks.find(std::string(task_uuid));
  if (task == it->second.Tasks.end()) return {{}, false};
  return {task->second, true};
}

bool Store::Running(int64_t scenario_id) const {
  std::shared_lock lock(mu_);
  auto it = runs_.find(scenario_id);
  return it != runs_.end() && it->second.Running;
}

}  // namespace vorn::context::runtime
