/*
 * Translates Kafka Connect requests into calls on connect::Service and its results into responses.
 * Reads and plain commands use the generated response types, while the flat configuration and the
 * connector record have response types of their own here, which write their JSON through
 * WriteJSON. Create and update share one path: UserConfig cleans the body, the service sends it,
 * and WireAnswer parses the returned text into a record. Errors are returned as the reply itself,
 * and nothing is logged here.
 */
#include "internal/core/brokers/kafka/handler/connect_handler.hpp"

#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::kafka::handler {
namespace {

// Passes on the request's stop signal and nothing else of the API context.
CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

// Writes a value as the generated responses do: status 200, JSON, a line feed at the end.
template <class T>
Status WriteJSON(http::Context& w, const T& value) {
  // Encoding comes first and returns on failure, so a value that cannot be encoded leaves the
  // response untouched.
  VORN_ASSIGN_OR_RETURN(auto text, json::Encode(value));
  return w.JSON(200, text);
}

// The flat configuration answer.
struct ConnectorConfigFlat final : api::GetActiveConnectorConfigResponseObject {
  // Filled by GetActiveConnectorConfig and written as a bare JSON object, without a wrapper around
  // the entries.
  connect::ConfigMap value;
  Status VisitGetActiveConnectorConfigResponse(http::Context& w) const override {
    return WriteJSON(w, value);
  }
};

// The connector record after a create or an update.
struct ConnectorWireResponse final : api::CreateActiveConnectorResponseObject,
                                     api::SetActiveConnectorConfigResponseObject {
  // One record serves two operations. The struct implements both response interfaces, each with
  // its own visit method, so a change to the output has to be made in both visits to keep create
  // and update alike.
  connect::ConnectorWire value;
  Status VisitCreateActiveConnectorResponse(http::Context& w) const override {
    return WriteJSON(w, value);
  }
  Status VisitSetActiveConnectorConfigResponse(http::Context& w) const override {
    return WriteJSON(w, value);
  }
};

// The request binder puts the path values into a map body under the parameters' names; they are
// no configuration entries of the user's and are taken out again before the body is sent.
std::optional<connect::ConfigBody> UserConfig(std::optional<connect::ConfigBody> body,
                                              const std::string& broker,
                                              const std::string& connector) {
  // A missing body stays missing rather than becoming an empty map, so the service can still tell
  // the two apart.
  if (!body) return body;
  // The pairs hold references to the caller's strings, which outlive the loop, so the path values
  // are not copied.
  for (const auto& [key, value] :
       {std::pair<std::string_view, const std::string&>{"brokerName", broker},
        std::pair<std::string_view, const std::string&>{"connectorName", connector}}) {
    auto it = body->find(std::string(key));
    // An entry goes only if it is a string equal to the path value. For broker "k" and connector
    // "orders", {"brokerName":"k","connectorName":"orders","tasks.max":1} becomes {"tasks.max":1},
    // while "brokerName":"other" would stay as the user's own entry.
    if (it != body->end() && it->second.is_string() && it->second.text() == value) body->erase(it);
  }
  return body;
}

// Kafka Connect's answer to a create or an update, as the connector record answer.
template <class R>
api::Reply<R> WireAnswer(Result<std::string> body) {
  // There are two ways to fail: the call itself, or an answer that does not parse as a connector
  // record. Both come back as the reply's error, and the body must not be read before the first
  // check.
  if (!body) return body.error();
  auto wire = connect::ParseConnectorWire(*body);
  if (!wire) return wire.error();
  auto out = std::make_shared<ConnectorWireResponse>();
  out->value = std::move(*wire);
  // The pointer converts to the interface R that the caller names, which works because
  // ConnectorWireResponse derives from both response interfaces used with this template.
  return std::shared_ptr<const R>(std::move(out));
}

// These defaults stand in only for absent parameters. An explicit perPage=0 is a present value, so
// it reaches the service as 0.
constexpr int64_t kFirstPage = 1;
constexpr int64_t kPageSize = 10;

}  // namespace

api::Reply<api::GetPossibleConnectorsResponseObject> ConnectHandler::GetPossibleConnectors(
    const api::CallContext& ctx, api::GetPossibleConnectorsRequestObject request) {
  auto r = svc_->ListPlugins(Ctx(ctx), request.broker_name);
  if (!r) return r.error();
  api::GetPossibleConnectors200JSONResponse out;
  // The value is set only for a non-empty list, so with no plugins the answer keeps the unset
  // value it was created with.
  if (!r->empty()) out.value = std::move(*r);
  return out;
}

api::Reply<api::GetConnectorConfigDefinitionResponseObject>
ConnectHandler::GetConnectorConfigDefinition(
    const api::CallContext& ctx, api::GetConnectorConfigDefinitionRequestObject request) {
  auto r = svc_->GetPluginConfigDefinitions(Ctx(ctx), request.broker_name, request.plugin_name);
  if (!r) return r.error();
  api::GetConnectorConfigDefinition200JSONResponse out;
  // As with the plugin list, an empty result leaves the value unset. The client then reads the
  // JSON text null, not [].
  if (!r->empty()) out.value = std::move(*r);
  return out;
}

api::Reply<api::GetActiveConnectorsResponseObject> ConnectHandler::GetActiveConnectors(
    const api::CallContext& ctx, api::GetActiveConnectorsRequestObject request) {
  const auto& p = request.params;
  // A missing search becomes the empty string, and paging is left to the service, which returns
  // the finished page.
  auto r = svc_->ListConnectors(Ctx(ctx), request.broker_name, p.search.value_or(""),
                                p.page.value_or(kFirstPage), p.per_page.value_or(kPageSize));
  if (!r) return r.error();
  return api::GetActiveConnectors200JSONResponse(std::move(*r));
}

api::Reply<api::GetActiveConnectorResponseObject> ConnectHandler::GetActiveConnector(
    const api::CallContext& ctx, api::GetActiveConnectorRequestObject request) {
  auto r = svc_->GetConnectorMini(Ctx(ctx), request.broker_name, request.connector_name);
  if (!r) return r.error();
  return api::GetActiveConnector200JSONResponse(std::move(*r));
}

api::Reply<api::CreateActiveConnectorResponseObject> ConnectHandler::CreateActiveConnector(
    const api::CallContext& ctx, api::CreateActiveConnectorRequestObject request) {
  // Moving the body out of the request leaves the broker and connector names intact, so they can
  // be used as call arguments and for the comparison in UserConfig.
  return WireAnswer<api::CreateActiveConnectorResponseObject>(svc_->CreateConnector(
      Ctx(ctx), request.broker_name, request.connector_name,
      UserConfig(std::move(request.body), request.broker_name, request.connector_name)));
}

api::Reply<api::DeleteActiveConnectorResponseObject> ConnectHandler::DeleteActiveConnector(
    const api::CallContext& ctx, api::DeleteActiveConnectorRequestObject request) {
  // The status lives only within the if statement; success carries no data, so the answer is an
  // empty 200.
  if (auto st = svc_->DeleteConnector(Ctx(ctx), request.broker_name, request.connector_name); !st) {
    return st.error();
  }
  return api::DeleteActiveConnector200Response{};
}

api::Reply<api::GetActiveConnectorConfigResponseObject> ConnectHandler::GetActiveConnectorConfig(
    const api::CallContext& ctx, api::GetActiveConnectorConfigRequestObject request) {
  auto r = svc_->GetConnectorConfigStr(Ctx(ctx), request.broker_name, request.connector_name);
  if (!r) return r.error();
  // Uses the local flat type so that the answer is the map itself, as in
  // {"connector.class":"demo.FileSink","tasks.max":"1"}.
  ConnectorConfigFlat out;
  out.value = std::move(*r);
  return out;
}

api::Reply<api::SetActiveConnectorConfigResponseObject> ConnectHandler::SetActiveConnectorConfig(
    const api::CallContext& ctx, api::SetActiveConnectorConfigRequestObject request) {
  // Takes the same route as CreateActiveConnector, differing only in the service call and in the
  // response interface that WireAnswer is asked for.
  return WireAnswer<api::SetActiveConnectorConfigResponseObject>(svc_->PutConnectorConfig(
      Ctx(ctx), request.broker_name, request.connector_name,
      UserConfig(std::move(request.body), request.broker_name, request.connector_name)));
}

api::Reply<api::ResetActiveConnectorOffsetsResponseObject>
ConnectHandler::ResetActiveConnectorOffsets(const api::CallContext& ctx,
                                            api::ResetActiveConnectorOffsetsRequestObject request) {
  if (auto st = svc_->ResetOffsets(Ctx(ctx), request.broker_name, request.connector_name); !st) {
    return st.error();
  }
  return api::ResetActiveConnectorOffsets200Response{};
}

api::Reply<api::SetActiveConnectorStateResponseObject> ConnectHandler::SetActiveConnectorState(
    const api::CallContext& ctx, api::SetActiveConnectorStateRequestObject request) {
  std::optional<std::string> state;
  // Both the body and its state field may be absent. Either way the state stays empty and the
  // service is still called, so refusing a missing state is its job and not done here.
  if (request.body && request.body->state) state = request.body->state->str();
  if (auto st =
          svc_->SetConnectorState(Ctx(ctx), request.broker_name, request.connector_name, state);
      !st) {
    return st.error();
  }
  return api::SetActiveConnectorState200Response{};
}

api::Reply<api::GetActiveConnectorTasksResponseObject> ConnectHandler::GetActiveConnectorTasks(
    const api::CallContext& ctx, api::GetActiveConnectorTasksRequestObject request) {
  const auto& p = request.params;
  // Shares the paging defaults with GetActiveConnectors, so a change to the constants affects both
  // lists.
  auto r = svc_->GetConnectorTasks(Ctx(ctx), request.broker_name, request.connector_name,
                                   p.search.value_or(""), p.page.value_or(kFirstPage),
                                   p.per_page.value_or(kPageSize));
  if (!r) return r.error();
  return api::GetActiveConnectorTasks200JSONResponse(std::move(*r));
}

api::Reply<api::RestartActiveConnectorTaskResponseObject>
ConnectHandler::RestartActiveConnectorTask(const api::CallContext& ctx,
                                           api::RestartActiveConnectorTaskRequestObject request) {
  // The task id arrives already bound to its type; a target such as tasks/x/restart is refused
  // with 400.
  if (auto st =
          svc_->RestartTask(Ctx(ctx), request.broker_name, request.connector_name, request.task_id);
      !st) {
    return st.error();
  }
  return api::RestartActiveConnectorTask200Response{};
}

}  // namespace vorn::kafka::handler
