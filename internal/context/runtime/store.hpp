// The run context of scenario runs, in memory for the life of the process: per scenario id its
// run variables, task records, REST request drafts and responses, the last deploy request and a
// running flag. One reader-writer lock guards all of it; each operation holds it for the whole
// operation and calls nothing else meanwhile. Records go in and come out as copies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "pkg/context/api/records.hpp"

namespace vorn::context::runtime {

using Variables = std::map<std::string, json::Value>;

struct ScenarioRun {
  std::optional<contextapi::DeployScenarioRequest> Deploy;
  std::map<std::string, json::Value> Variables;
  std::map<std::string, contextapi::BpmTaskDto> Tasks;
  std::map<std::string, contextapi::HttpRequestDto> RestRequests;
  std::map<std::string, contextapi::HttpResponseDto> RestResponses;
  bool Running = false;
};

// The key of a REST draft or response: "<scenario id>:<task id>".
std::string RestKey(int64_t scenario_id, std::string_view task_id);

// The name under which the last found message is kept.
inline constexpr std::string_view kLastContextMessage = "__lastContextMessage";

class Store {
 public:
  // Fails with "deploy: scenarioId required" for a request without a scenario id.
  Status Deploy(const std::optional<contextapi::DeployScenarioRequest>& req);
  // Empties the run's variables, tasks and REST maps and marks it running.
  void Start(int64_t scenario_id);
  void Stop(int64_t scenario_id);
  void Delete(int64_t scenario_id);
  // A copy of the run's variables; nothing when the store has no entry.
  std::optional<Variables> GetContextMap(int64_t scenario_id) const;
  // Sets each variable (a shallow merge); an empty map changes nothing and creates no entry.
  void MergeVariables(int64_t scenario_id, const Variables& vars);
  // Sets "<namespace>.<name>" for each inner member.
  void UpdateContext(int64_t scenario_id, const contextapi::UpdateContextJSONRequestBody& body);
  // Keeps the message, as its JSON object, under kLastContextMessage.
  void ContextMessage(int64_t scenario_id, const contextapi::ContextFoundMessageDto& msg);
  void PutRestRequest(int64_t scenario_id, std::string_view task_id,
                      const contextapi::HttpRequestDto& req);
  std::pair<contextapi::HttpRequestDto, bool> GetRestRequest(int64_t scenario_id,
                                                             std::string_view task_id) const;
  void PutRestResponse(int64_t scenario_id, std::string_view task_id,
                       const contextapi::HttpResponseDto& resp);
  void PutTask(int64_t scenario_id, std::string_view task_uuid, const contextapi::BpmTaskDto& task);
  std::pair<contextapi::BpmTaskDto, bool> GetTask(int64_t scenario_id,
                                                  std::string_view task_uuid) const;

  // Whether the run is marked running (for tests and the engine).
  bool Running(int64_t scenario_id) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<int64_t, ScenarioRun> runs_;
};

}  // namespace vorn::context::runtime
