/*
 * Turns HTTP requests under "/context/" into typed calls on a ServerInterface. The route table at
 * the end pairs each HTTP method and path with a wrapper method. That method fills local variables
 * and a parameter record from the path, the query and the headers, then moves them into the
 * handler call. A bind that fails ends the method with its status, so the handler runs with fully
 * bound parameters or not at all. The wrapper keeps no state between requests except its reference
 * to the handler.
 */
#include "pkg/context/api/server.hpp"

#include <fmt/format.h>

#include <memory>

#include "pkg/api/binding.hpp"

namespace vorn::contextapi {
namespace {

using api::BindPath;
using api::BindQuery;

// Required text headers bind into a plain text.
Status BindRequiredHeader(const http::Context& c, std::string_view name, std::string& out) {
  // Passing `true` makes BindHeader fail when the header is missing, so once it has succeeded `v`
  // holds a value and can be dereferenced unchecked.
  std::optional<std::string> v;
  VORN_TRY(BindHeader(c, name, true, v));
  out = std::move(*v);
  return {};
}

// The path values and query values that the message list and the message send share.
template <class Params>
Status BindMessageTarget(const http::Context& c, std::string& broker_name, std::string& queue_name,
                         Params& p) {
  // GetMessagesParams and SendMessageParams are unrelated structs, so this is a template that
  // relies on both having members named `broker_type` and `queue_parent`. Renaming one of these in
  // either record breaks the build here.
  VORN_TRY(BindPath(c, "brokerName", broker_name));
  VORN_TRY(BindPath(c, "queueName", queue_name));
  VORN_TRY(BindQuery(api::QueryOf(c), "brokerType", p.broker_type));
  return BindQuery(api::QueryOf(c), "queueParent", p.queue_parent);
}

// The path values and the header of a REST draft's read and write.
Status BindDraftTarget(const http::Context& c, int64_t& scenario_id, std::string& task_id,
                       AuthorizationParams& p) {
  // One AuthorizationParams overload serves both callers because GetRequestParams and
  // SendRequestParams are aliases of that struct. If either becomes a struct of its own, this
  // signature has to change with it.
  VORN_TRY(BindPath(c, "scenarioId", scenario_id));
  VORN_TRY(BindPath(c, "taskId", task_id));
  return BindHeader(c, "Authorization", false, p.authorization);
}

}  // namespace

Status BindHeader(const http::Context& c, std::string_view name, bool required,
                  std::optional<std::string>& out) {
  // The count is checked before `required` is looked at, so a repeated header is refused even when
  // it is optional. Two Authorization values give "Expected one value for Authorization, got 2".
  std::vector<std::string> values = c.Req().headers.Values(name);
  if (values.size() > 1) {
    return Fail(http::HttpError(
        400, fmt::format("Expected one value for {}, got {}", name, values.size())));
  }
  // A missing optional header succeeds without writing to `out`, so callers must pass in an empty
  // optional. The wrapper methods do, since each one builds a fresh parameter record.
  if (values.empty()) {
    if (required) {
      return Fail(http::HttpError(
          400, fmt::format("Header parameter {} is required, but not found", name)));
    }
    return {};
  }
  // Conversion goes into a local text first, so `out` keeps its former value when the conversion
  // fails.
  std::string text;
  if (auto st = api::ConvertText(values.front(), text); !st) {
    return Fail(api::InvalidParameter(name, st.error()));
  }
  out = std::move(text);
  return {};
}

Status ServerInterfaceWrapper::ContextMessage(http::Context& c) const {
  ContextMessageParams p;
  VORN_TRY(BindQuery(api::QueryOf(c), "scenarioUuid", p.scenario_uuid));
  return Handler.ContextMessage(c, std::move(p));
}

// The names from the path travel as separate arguments, while the query values and the header
// travel in the record. `page` starts at 0 in the record, and the Authorization header is required
// here, unlike in the draft and context operations.
Status ServerInterfaceWrapper::GetMessages(http::Context& c) const {
  std::string broker_name, queue_name;
  GetMessagesParams p;
  VORN_TRY(BindMessageTarget(c, broker_name, queue_name, p));
  VORN_TRY(BindQuery(api::QueryOf(c), "page", p.page));
  VORN_TRY(BindRequiredHeader(c, "Authorization", p.authorization));
  return Handler.GetMessages(c, std::move(broker_name), std::move(queue_name), std::move(p));
}

Status ServerInterfaceWrapper::SendMessage(http::Context& c) const {
  std::string broker_name, queue_name;
  SendMessageParams p;
  VORN_TRY(BindMessageTarget(c, broker_name, queue_name, p));
  // `iterations` is an optional, so the handler can tell a request without it from one that asks
  // for 0.
  VORN_TRY(BindQuery(api::QueryOf(c), "iterations", p.iterations));
  VORN_TRY(BindRequiredHeader(c, "Authorization", p.authorization));
  return Handler.SendMessage(c, std::move(broker_name), std::move(queue_name), std::move(p));
}

Status ServerInterfaceWrapper::GetRequest(http::Context& c) const {
  // The scenario id is bound as a 64-bit number but the task id as text, so a scenario id that
  // does not parse as a number fails before the handler is called.
  int64_t scenario_id = 0;
  std::string task_id;
  GetRequestParams p;
  VORN_TRY(BindDraftTarget(c, scenario_id, task_id, p));
  return Handler.GetRequest(c, scenario_id, std::move(task_id), std::move(p));
}

Status ServerInterfaceWrapper::SendRequest(http::Context& c) const {
  int64_t scenario_id = 0;
  std::string task_id;
  SendRequestParams p;
  VORN_TRY(BindDraftTarget(c, scenario_id, task_id, p));
  return Handler.SendRequest(c, scenario_id, std::move(task_id), std::move(p));
}

// There is nothing to bind, so the handler gets the context alone.
Status ServerInterfaceWrapper::DeployScenario(http::Context& c) const {
  return Handler.DeployScenario(c);
}

Status ServerInterfaceWrapper::StopScenario(http::Context& c) const {
  int64_t uuid = 0;
  VORN_TRY(BindPath(c, "uuid", uuid));
  return Handler.StopScenario(c, uuid);
}

Status ServerInterfaceWrapper::GetTask(http::Context& c) const {
  int64_t scenario_uuid = 0;
  std::string task_uuid;
  VORN_TRY(BindPath(c, "scenarioUuid", scenario_uuid));
  VORN_TRY(BindPath(c, "taskUuid", task_uuid));
  GetTaskParams p;
  VORN_TRY(BindHeader(c, "Authorization", false, p.authorization));
  return Handler.GetTask(c, scenario_uuid, std::move(task_uuid), std::move(p));
}

Status ServerInterfaceWrapper::DeleteScenario(http::Context& c) const {
  int64_t uuid = 0;
  VORN_TRY(BindPath(c, "uuid", uuid));
  return Handler.DeleteScenario(c, uuid);
}

Status ServerInterfaceWrapper::StartScenario(http::Context& c) const {
  int64_t uuid = 0;
  VORN_TRY(BindPath(c, "uuid", uuid));
  StartScenarioParams p;
  VORN_TRY(BindQuery(api::QueryOf(c), "scheduled", p.scheduled));
  VORN_TRY(BindHeader(c, "Authorization", false, p.authorization));
  return Handler.StartScenario(c, uuid, std::move(p));
}

Status ServerInterfaceWrapper::ExecuteSql(http::Context& c) const {
  ExecuteSqlParams p;
  // The query is fetched once and used for all four binds. The const reference is valid whether
  // QueryOf returns a reference or a temporary, because binding a temporary to it extends its
  // lifetime to the end of the method.
  const auto& q = api::QueryOf(c);
  VORN_TRY(BindQuery(q, "sql", p.sql));
  VORN_TRY(BindQuery(q, "credentialsId", p.credentials_id));
  VORN_TRY(BindQuery(q, "scenarioUuid", p.scenario_uuid));
  VORN_TRY(BindQuery(q, "taskUuid", p.task_uuid));
  // The credential comes from a header named "token", not from Authorization, and a request
  // without it is refused.
  VORN_TRY(BindRequiredHeader(c, "token", p.token));
  return Handler.ExecuteSql(c, std::move(p));
}

Status ServerInterfaceWrapper::GetContext(http::Context& c) const {
  int64_t scenario_id = 0;
  VORN_TRY(BindPath(c, "scenarioId", scenario_id));
  GetContextParams p;
  VORN_TRY(BindHeader(c, "Authorization", false, p.authorization));
  return Handler.GetContext(c, scenario_id, std::move(p));
}

Status ServerInterfaceWrapper::UpdateContext(http::Context& c) const {
  int64_t scenario_id = 0;
  VORN_TRY(BindPath(c, "scenarioId", scenario_id));
  UpdateContextParams p;
  VORN_TRY(BindHeader(c, "Authorization", false, p.authorization));
  return Handler.UpdateContext(c, scenario_id, std::move(p));
}

void RegisterHandlersWithBaseURL(http::App& app, ServerInterface& handler,
                                 std::string_view base_url) {
  // Each route's lambda holds a copy of this pointer, so the wrapper lives as long as the last
  // registered route. The handler behind it is held by reference and gets no such protection.
  auto w = std::make_shared<ServerInterfaceWrapper>(handler);
  // The view is copied into a string so that `base + r.path` can concatenate. The paths start with
  // a slash, so a base of "/v1" gives "/v1/context/sql", while "/v1/" would give a double slash.
  const std::string base(base_url);
  using Method = Status (ServerInterfaceWrapper::*)(http::Context&) const;
  struct Route {
    const char* method;
    const char* path;
    Method call;
  };
  // The names after a colon must equal the ones that the wrapper method passes to BindPath, for
  // example ":uuid" for StopScenario but ":scenarioUuid" for GetTask. Fixed paths stand before the
  // parameter paths that would also match them: POST "/context/sql" comes before POST
  // "/context/:scenarioId", and "/context/scenarios/deploy" before "/context/scenarios/:uuid".
  // Keep that order when adding a route, so that matching by first hit would still find the fixed
  // path.
  static const Route kRoutes[] = {
      {"POST", "/context/message", &ServerInterfaceWrapper::ContextMessage},
      {"GET", "/context/messages/:brokerName/:queueName", &ServerInterfaceWrapper::GetMessages},
      {"POST", "/context/messages/:brokerName/:queueName", &ServerInterfaceWrapper::SendMessage},
      {"GET", "/context/rest/request/:scenarioId/:taskId", &ServerInterfaceWrapper::GetRequest},
      {"POST", "/context/rest/request/:scenarioId/:taskId", &ServerInterfaceWrapper::SendRequest},
      {"POST", "/context/scenarios/deploy", &ServerInterfaceWrapper::DeployScenario},
      {"POST", "/context/scenarios/stop/:uuid", &ServerInterfaceWrapper::StopScenario},
      {"GET", "/context/scenarios/:scenarioUuid/task/:taskUuid", &ServerInterfaceWrapper::GetTask},
      {"DELETE", "/context/scenarios/:uuid", &ServerInterfaceWrapper::DeleteScenario},
      {"POST", "/context/scenarios/:uuid", &ServerInterfaceWrapper::StartScenario},
      {"POST", "/context/sql", &ServerInterfaceWrapper::ExecuteSql},
      {"GET", "/context/:scenarioId", &ServerInterfaceWrapper::GetContext},
      {"POST", "/context/:scenarioId", &ServerInterfaceWrapper::UpdateContext},
  };
  for (const Route& r : kRoutes) {
    Method call = r.call;
    // The pointer is dereferenced first because std::shared_ptr has no `->*` operator.
    app.Add(r.method, base + r.path, [w, call](http::Context& c) { return ((*w).*call)(c); });
  }
}

}  // namespace vorn::contextapi
