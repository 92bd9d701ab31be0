#include "internal/context/server.hpp"

#include "internal/context/client.hpp"
#include "internal/platform/http/bind.hpp"

namespace vorn::context {
namespace {

template <class T>
Status DecodeBody(http::Context& c, T& out, std::string_view type) {
  return http::Bind(c, out, type);
}

template <class T>
Status Answer(http::Context& c, const T& record) {
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(record));
  return c.JSON(200, text);
}

// The engine's error, as the client sees it.
Error EngineError(const Error& e) { return http::HttpError(500, e.Text()); }

}  // namespace

Status Server::CheckOwner(int64_t scenario_id) {
  if (!owns_) return {};
  auto owned = owns_(scenario_id);
  if (!owned) return Fail(http::HttpError(500, owned.error().Text()));
  if (!*owned) return Fail(http::HttpError(404, "scenario not found"));
  return {};
}

Status Server::ContextMessage(http::Context& c, contextapi::ContextMessageParams params) {
  contextapi::ContextFoundMessageDto msg;
  VORN_TRY(DecodeBody(c, msg, "api.ContextFoundMessageDto"));
  store_->ContextMessage(params.scenario_uuid, msg);
  return c.NoContent(200);
}

Status Server::GetMessages(http::Context& c, std::string, std::string,
                           contextapi::GetMessagesParams) {
  return c.JSON(200, "[]");
}

Status Server::SendMessage(http::Context& c, std::string, std::string,
                           contextapi::SendMessageParams) {
  contextapi::MessageDto msg;
  VORN_TRY(DecodeBody(c, msg, "api.MessageDto"));
  return c.NoContent(200);
}

Status Server::GetRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                          contextapi::GetRequestParams) {
  auto [draft, found] = store_->GetRestRequest(scenario_id, task_id);
  if (!found) return Fail(http::HttpError(404, "request draft not found"));
  return Answer(c, draft);
}

Status Server::SendRequest(http::Context& c, int64_t scenario_id, std::string task_id,
                           contextapi::SendRequestParams) {
  contextapi::HttpRequestDto draft;
  VORN_TRY(DecodeBody(c, draft, "api.HttpRequestDto"));
  store_->PutRestRequest(scenario_id, task_id, draft);
  contextapi::HttpResponseDto resp;
  resp.status = 200;
  store_->PutRestResponse(scenario_id, task_id, resp);
  return Answer(c, resp);
}

Status Server::DeployScenario(http::Context& c) {
  std::optional<contextapi::DeployScenarioRequest> req(std::in_place);
  VORN_TRY(DecodeBody(c, *req, "api.DeployScenarioRequest"));
  // A request without a scenario id stops at the store; one naming another user's scenario
  // before it.
  if (req->scenario_id) VORN_TRY(CheckOwner(*req->scenario_id));
  if (auto st = store_->Deploy(req); !st) return Fail(http::HttpError(400, st.error().Text()));
  if (auto st = workflow_->Deploy(CallContext{}, *req); !st) return Fail(EngineError(st.error()));
  return Answer(c, contextapi::DeployScenarioResponse{});
}

Status Server::StopScenario(http::Context& c, int64_t uuid) {
  VORN_TRY(CheckOwner(uuid));
  store_->Stop(uuid);
  if (auto st = workflow_->OnScenarioStopped(CallContext{}, uuid); !st) {
    return Fail(EngineError(st.error()));
  }
  return c.NoContent(200);
}

Status Server::GetTask(http::Context& c, int64_t scenario_uuid, std::string task_uuid,
                       contextapi::GetTaskParams) {
  auto [task, found] = store_->GetTask(scenario_uuid, task_uuid);
  if (!found) return Fail(http::HttpError(404, "task not found"));
  return Answer(c, task);
}

Status Server::DeleteScenario(http::Context& c, int64_t uuid) {
  store_->Delete(uuid);
  return c.NoContent(200);
}

Status Server::StartScenario(http::Context& c, int64_t uuid,
                             contextapi::StartScenarioParams params) {
  const std::string token =
      params.authorization && !params.authorization->empty() ? *params.authorization : ".";
  VORN_TRY(CheckOwner(uuid));
  if (auto st = BeginRun(*store_, *workflow_, CallContext{}, uuid, params.scheduled.value_or(false),
                         token);
      !st) {
    return Fail(EngineError(st.error()));
  }
  return c.NoContent(200);
}

Status Server::ExecuteSql(http::Context& c, contextapi::ExecuteSqlParams) {
  return Answer(c, contextapi::SqlResultResponse{});
}

Status Server::GetContext(http::Context& c, int64_t scenario_id, contextapi::GetContextParams) {
  auto vars = store_->GetContextMap(scenario_id);
  return Answer(c, vars.value_or(runtime::Variables{}));
}

Status Server::UpdateContext(http::Context& c, int64_t scenario_id,
                             contextapi::UpdateContextParams) {
  contextapi::UpdateContextJSONRequestBody body;
  VORN_TRY(DecodeBody(c, body, "api.UpdateContextJSONRequestBody"));
  store_->UpdateContext(scenario_id, body);
  return c.NoContent(200);
}

}  // namespace vorn::context
