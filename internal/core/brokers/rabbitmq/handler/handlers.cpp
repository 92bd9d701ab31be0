#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"

#include <mutex>
#include <type_traits>
#include <variant>

#include "internal/core/brokers/series_count.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/interval.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::rabbitmq {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;
using core::handler::ParseInt64;

constexpr std::string_view kArea = "RabbitMQ";

// The stop of a hand-written route's outbound calls: each call is bounded by its own limits.
std::stop_token StopOf(const http::Context& c) { return c.StopToken(); }
CallContext CallOf(const http::Context& c) { return CallContext(StopOf(c)); }

// The raw (undecoded) value of a path parameter: the request path's segment at the position of
// ":name" in the matched pattern.
std::string RawParam(const http::Context& c, std::string_view name) {
  auto pattern = http::SplitPath(c.RoutePath());
  auto path = http::SplitPath(c.Req().path);
  for (size_t i = 0; i < pattern.size() && i < path.size(); ++i) {
    if (pattern[i].size() == name.size() + 1 && pattern[i][0] == ':' &&
        pattern[i].substr(1) == name) {
      return std::string(path[i]);
    }
  }
  return {};
}

// A name of the path, decoded once; empty when missing or malformed.
std::string Name(const http::Context& c, std::string_view name) {
  return DecodeParam(RawParam(c, name)).value_or("");
}

// A query value that is absent or empty gives nothing.
std::optional<std::string> Text(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}
template <json::TextEnumeration E>
std::optional<std::string> Text(const std::optional<E>& v) {
  if (!v) return std::nullopt;
  return Text(v->str());
}

std::optional<std::string> QueryText(const http::Context& c, std::string_view name) {
  return Text(c.QueryParam(name));
}

// A flag as the area reads one: "true" or "1" is set, any other text is cleared.
std::optional<bool> Flag(const std::optional<std::string>& v) {
  if (!Text(v)) return std::nullopt;
  return *v == "true" || *v == "1";
}

std::optional<Time> TimeOf(const std::optional<std::string>& v) {
  if (!Text(v)) return std::nullopt;
  auto t = ParseRFC3339(*v);
  if (!t) return std::nullopt;
  return *t;
}

// A failed service call, logged at error level with the names and the error.
void LogFailure(log::Logger* lg, std::string_view what, const Error& e,
                std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  if (!lg) return;
  std::vector<log::Field> f;
  for (const auto& [k, v] : names) f.push_back(log::F(std::string(k), v));
  f.push_back(log::Err(e));
  switch (f.size()) {
    case 2:
      lg->Error(what, {f[0], f[1]});
      break;
    case 3:
      lg->Error(what, {f[0], f[1], f[2]});
      break;
    default:
      lg->Error(what, {f[0], f[1], f[2], f[3]});
      break;
  }
}

// A failed service call of a route: logged, answered 500.
Status Failed(http::Context& c, log::Logger* lg, std::string_view what, const Error& e,
              std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  LogFailure(lg, what, e, names);
  return ErrorJSON(c, 500, e.Text());
}

// A failed service call of operation Op: logged, answered with Op500JSONResponse.
template <class Internal>
Internal Failed(log::Logger* lg, std::string_view what, const Error& e,
                std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  LogFailure(lg, what, e, names);
  return Internal(e.Text());
}

// One of two replies of an operation, handed back as the reply of the operation both belong to.
template <class Ok, class Internal>
struct OneOf {
  std::variant<Ok, Internal> reply;
  template <class R>
  operator api::Reply<R>() && {  // NOLINT(google-explicit-constructor)
    return std::visit([](auto&& v) -> api::Reply<R> { return std::move(v); }, std::move(reply));
  }
};

// The reply of an operation to its service call: Ok made from the value (from nothing when the
// call gives none), or Internal from the error's text, the failure logged.
template <class Ok, class Internal, class T>
OneOf<Ok, Internal> Answer(
    log::Logger* lg, Result<T> out, std::string_view what,
    std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  if (!out) return {Failed<Internal>(lg, what, out.error(), names)};
  if constexpr (std::is_void_v<T>) {
    return {Ok()};
  } else {
    return {Ok(std::move(*out))};
  }
}

// The arguments of a bind body: a JSON body whose "arguments" member is an object; anything else
// binds without arguments.
std::optional<client::Arguments> BindArguments(const http::Context& c) {
  const std::string type = c.Req().headers.Get("Content-Type");
  if (type.rfind("application/json", 0) != 0 || c.Req().body.empty()) return std::nullopt;
  auto v = json::Parse(c.Req().body);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* args = v->Find("arguments");
  if (args == nullptr || !args->is_object()) return std::nullopt;
  client::Arguments out;
  for (const auto& m : args->object()) out[m.key] = m.value;
  return out;
}

// The creation body: optional flags, the queue type text, and the queue's arguments: the members
// named "x-..." and the rows of "properties" (a row naming an argument the members name too
// gives way to the member).
std::optional<CreateQueueRequest> CreateBody(const http::Context& c) {
  CreateQueueRequest r;
  if (c.Req().body.empty()) return r;
  auto v = json::Parse(c.Req().body);
  if (!v || !v->is_object()) return std::nullopt;
  auto flag = [&](std::string_view key, std::optional<bool>& out) {
    const json::Value* m = v->Find(key);
    if (m == nullptr || m->is_null()) return true;
    if (!m->is_bool()) return false;
    out = m->bool_value();
    return true;
  };
  if (!flag("durable", r.durable) || !flag("autoDelete", r.auto_delete) ||
      !flag("exclusive", r.exclusive)) {
    return std::nullopt;
  }
  if (const json::Value* t = v->Find("type"); t != nullptr && !t->is_null()) {
    if (!t->is_string()) return std::nullopt;
    r.type = t->text();
  }
  if (const json::Value* rows = v->Find("properties"); rows != nullptr && !rows->is_null()) {
    if (!rows->is_object()) return std::nullopt;
    for (const auto& m : rows->object()) r.arguments[m.key] = m.value;
  }
  for (const auto& m : v->object()) {
    if (m.key.starts_with("x-") && !m.value.is_null()) r.arguments[m.key] = m.value;
  }
  return r;
}

// The filter of a message read.
template <class Params>
ReadFilter FilterOf(const Params& p) {
  ReadFilter f;
  f.search = Text(p.search);
  f.from_date = TimeOf(p.from_date);
  f.to_date = TimeOf(p.to_date);
  f.from_size = p.from_size;
  f.to_size = p.to_size;
  return f;
}

// The "params" list of a send body as parameter definitions (each value as raw JSON); empty when
// the body holds none or it does not decode.
std::vector<core::params::UserParam> BodyParams(std::string_view body) {
  std::vector<core::params::UserParam> out;
  auto v = json::Parse(body);
  if (!v || !v->is_object()) return out;
  const json::Value* list = v->Find("params");
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->array()) {
    if (!item.is_object()) return {};
    core::params::UserParam p;
    if (const json::Value* k = item.Find("key"); k != nullptr && !k->is_null()) {
      if (!k->is_string()) return {};
      p.key = k->text();
    }
    if (const json::Value* val = item.Find("value"); val != nullptr && !val->is_null()) {
      p.value = json::Serialize(*val);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The message with the values put in for their placeholders: payload, header and property values
// (never their keys). The keys are taken in one fixed (sorted) order.
Result<models::RabbitMessage> ApplyParams(models::RabbitMessage m,
                                          const std::map<std::string, std::string>& values) {
  VORN_TRY(core::brokers::FillAll(values, m.payload, m.headers, m.properties));
  return m;
}

// The routes that read their bodies themselves.
class Routes {
 public:
  explicit Routes(Services s) : s_(std::move(s)), lg_(s_.brokers->Logger()) {}

  void Register(http::App& app, api::ServedOperations* served) {
    api::AreaRoutes root(app, std::string(kArea), served, "/core/rabbitmq");
    auto self = this;
    auto h = [self](Status (Routes::*fn)(http::Context&)) {
      return [self, fn](http::Context& c) { return (self->*fn)(c); };
    };
    root.Sub("/queues").POST("CreateRabbitQueue", "/:brokerName/:queueName",
                             h(&Routes::CreateQueue));
    api::AreaRoutes bi = root.Sub("/bindings");
    bi.POST("BindQueue", "/:brokerName/:queueName/:exchangeName/bindQueue", h(&Routes::BindQueue));
    bi.POST("BindExchange", "/:brokerName/:source/:destination/bindExchange",
            h(&Routes::BindExchange));
    if (!s_.messages) return;
    root.Sub("/messages")
        .POST("SendRabbitMessage", "/:brokerName/:publishType", h(&Routes::SendMessage));
  }

 private:
  Status CreateQueue(http::Context& c) {
    const std::string broker = Name(c, "brokerName");
    const std::string queue = Name(c, "queueName");
    if (broker.empty() || queue.empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    auto body = CreateBody(c);
    if (!body) return ErrorJSON(c, 400, "invalid request body");
    auto st =
        s_.queues->CreateQueue(StopOf(c), broker, queue, QueryText(c, "exchange"),
                               QueryText(c, "exchangeType"), QueryText(c, "routingKey"), *body);
    if (!st) {
      if (st.error().Is(kErrQueueAlreadyExists)) {
        return ErrorJSON(c, 409, kErrQueueAlreadyExists.Text());
      }
      return Failed(c, lg_, "failed to create queue", st.error(),
                    {{"broker", broker}, {"queue", queue}});
    }
    return c.NoContent(200);
  }

  Status BindQueue(http::Context& c) {
    const std::string broker = Name(c, "brokerName");
    const std::string queue = Name(c, "queueName");
    const std::string exchange = Name(c, "exchangeName");
    if (broker.empty() || queue.empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    if (exchange.empty()) return ErrorJSON(c, 400, "exchangeName is required");
    const std::string key = c.QueryParam("routingKey").value_or("");
    if (auto st = s_.bindings->BindQueue(StopOf(c), broker, queue, exchange, key, BindArguments(c));
        !st) {
      return Failed(c, lg_, "failed to bind queue", st.error(),
                    {{"broker", broker}, {"queue", queue}, {"exchange", exchange}});
    }
    return c.NoContent(200);
  }

  Status BindExchange(http::Context& c) {
    const std::string broker = Name(c, "brokerName");
    const std::string source = Name(c, "source");
    const std::string destination = Name(c, "destination");
    if (broker.empty() || source.empty()) {
      return ErrorJSON(c, 400, "brokerName and source are required");
    }
    if (destination.empty()) return ErrorJSON(c, 400, "destination is required");
    const std::string key = c.QueryParam("routingKey").value_or("");
    if (auto st = s_.bindings->BindExchange(StopOf(c), broker, source, destination, key,
                                            BindArguments(c));
        !st) {
      return Failed(c, lg_, "failed to bind exchange", st.error(),
                    {{"broker", broker}, {"source", source}, {"destination", destination}});
    }
    return c.NoContent(200);
  }

  std::map<std::string, std::string> Resolve(const CallContext& ctx,
                                             const std::vector<core::params::UserParam>& params) {
    if (!s_.workspace.params || params.empty()) return {};
    return s_.workspace.params->HandleParams(ctx, params);
  }

  Status SendMessage(http::Context& c) {
    const std::string broker = RawParam(c, "brokerName");
    const std::string type = RawParam(c, "publishType");
    if (broker.empty() || type.empty()) {
      return ErrorJSON(c, 400, "brokerName and publishType are required");
    }
    if (type != "ROUTING_KEY" && type != "EXCHANGE" && type != "ALL") {
      return ErrorJSON(c, 400, "publishType must be ROUTING_KEY, EXCHANGE or ALL");
    }
    const std::string key = c.QueryParam("routingKey").value_or("");
    const std::string exchange = c.QueryParam("exchangeName").value_or("");
    auto message = ParseRabbitMessage(c.Req().body);
    if (!message) return ErrorJSON(c, 400, message.error().Text());
    if (auto bytes = PayloadBytes(*message); !bytes) {
      return ErrorJSON(c, 400, bytes.error().Text());
    }
    const std::vector<core::params::UserParam> params = BodyParams(c.Req().body);
    const int64_t count = message->iteration && *message->iteration > 1 ? *message->iteration : 1;
    if (Status bound = core::brokers::CheckSeriesBound(count); !bound) {
      return ErrorJSON(c, 400, bound.error().Text());
    }
    std::chrono::nanoseconds wait{0};
    auto interval = core::utils::ParseFlexibleInterval(
        message->interval ? std::optional<std::string_view>(*message->interval) : std::nullopt);
    if (!interval) {
      // A series without its pause would flood the queue: refused before anything is sent.
      if (count > 1) return ErrorJSON(c, 400, "invalid interval: " + interval.error().Text());
      if (lg_) {
        lg_->Warn("failed to parse rabbit message interval",
                  {log::F("broker", broker), log::F("publishType", type),
                   log::F("interval", message->interval.value_or("")), log::Err(interval.error())});
      }
    } else {
      wait = *interval;
    }
    const CallContext ctx = CallOf(c);
    auto filled = ApplyParams(*message, Resolve(ctx, params));
    if (!filled) return ErrorJSON(c, 400, filled.error().Text());
    if (auto st = s_.messages->Send(ctx, broker, type, key, exchange, std::move(*filled)); !st) {
      if (lg_) lg_->Error("failed to send message", {log::Err(st.error()), log::F("iteration", 0)});
      return ErrorJSON(c, 500, st.error().Text());
    }
    if (count > 1) {
      // Sends 2 to `count`, each with freshly resolved parameters; the first failure ends them,
      // and the sender is told how they ended.
      auto st = s_.messages->Series().Start(
          count, wait,
          [this, broker, type, key, exchange, m = *message, params](std::stop_token stop,
                                                                    int64_t n) -> Status {
            const CallContext ctx(stop);
            auto filled = ApplyParams(m, Resolve(ctx, params));
            Status sent =
                filled ? s_.messages->Send(ctx, broker, type, key, exchange, std::move(*filled))
                       : Status(tl::unexpected(filled.error()));
            if (!sent && lg_) {
              lg_->Error("failed to send async rabbit message",
                         {log::Err(sent.error()), log::F("iteration", n)});
            }
            return sent;
          },
          [this, broker, path = exchange + "/" + key, count](const std::optional<Error>& failure) {
            core::utils::NotifyMessageDispatchResult(s_.workspace.users.get(),
                                                     s_.workspace.notifications.get(), lg_, broker,
                                                     path, count, failure);
          });
      if (!st) {
        if (lg_) lg_->Error("failed to start repeated sends", {log::Err(st.error())});
        return ErrorJSON(c, 500, st.error().Text());
      }
    }
    if (s_.workspace.audit) {
      s_.workspace.audit->DoAudit("SEND_RABBIT_MESSAGE", {{"brokerName", broker},
                                                          {"publishType", type},
                                                          {"routingKey", key},
                                                          {"exchangeName", exchange},
                                                          {"count", std::to_string(count)}});
    }
    return c.NoContent(200);
  }

  Services s_;
  log::Logger* lg_;
};

}  // namespace

Handler::Handler(Services services) : s_(std::move(services)), lg_(s_.brokers->Logger()) {}

// Brokers and connections.

api::Reply<api::GetRabbitBrokerReviewResponseObject> Handler::GetRabbitBrokerReview(
    const api::CallContext& ctx, api::GetRabbitBrokerReviewRequestObject r) {
  return Answer<api::GetRabbitBrokerReview200JSONResponse,
                api::GetRabbitBrokerReview500JSONResponse>(
      lg_, s_.brokers->GetBrokerReview(ctx.stop, r.broker_name), "failed to get broker review",
      {{"broker", r.broker_name}});
}

api::Reply<api::GetRabbitBrokerConfigResponseObject> Handler::GetRabbitBrokerConfig(
    const api::CallContext& ctx, api::GetRabbitBrokerConfigRequestObject r) {
  return Answer<api::GetRabbitBrokerConfig200JSONResponse,
                api::GetRabbitBrokerConfig500JSONResponse>(
      lg_, s_.brokers->GetBrokerConfig(ctx.stop, r.broker_name), "failed to get broker config",
      {{"broker", r.broker_name}});
}

api::Reply<api::GetRabbitAllConnectionsResponseObject> Handler::GetRabbitAllConnections(
    const api::CallContext& ctx, api::GetRabbitAllConnectionsRequestObject r) {
  const auto& p = r.params;
  return Answer<api::GetRabbitAllConnections200JSONResponse,
                api::GetRabbitAllConnections500JSONResponse>(
      lg_,
      s_.brokers->GetAllConnections(ctx.stop, r.broker_name, Text(p.search), p.page, p.per_page,
                                    Flag(p.stub)),
      "failed to get connections", {{"broker", r.broker_name}});
}

api::Reply<api::CloseRabbitConnectionResponseObject> Handler::CloseRabbitConnection(
    const api::CallContext& ctx, api::CloseRabbitConnectionRequestObject r) {
  return Answer<api::CloseRabbitConnection200Response, api::CloseRabbitConnection500JSONResponse>(
      lg_, s_.brokers->CloseConnection(ctx.stop, r.broker_name, r.connection_name),
      "failed to close connection", {{"broker", r.broker_name}, {"connection", r.connection_name}});
}

// Consumers.

api::Reply<api::GetAllRabbitConsumersResponseObject> Handler::GetAllRabbitConsumers(
    const api::CallContext& ctx, api::GetAllRabbitConsumersRequestObject r) {
  const auto& p = r.params;
  return Answer<api::GetAllRabbitConsumers200JSONResponse,
                api::GetAllRabbitConsumers500JSONResponse>(
      lg_, s_.consumers->GetConsumers(ctx.stop, r.broker_name, Text(p.search), p.page, p.per_page),
      "failed to get consumers", {{"broker", r.broker_name}});
}

api::Reply<api::GetAllRabbitConsumersByQueueNameResponseObject>
Handler::GetAllRabbitConsumersByQueueName(const api::CallContext& ctx,
                                          api::GetAllRabbitConsumersByQueueNameRequestObject r) {
  return Answer<api::GetAllRabbitConsumersByQueueName200JSONResponse,
                api::GetAllRabbitConsumersByQueueName500JSONResponse>(
      lg_,
      s_.consumers->GetConsumersByQueue(ctx.stop, r.broker_name, r.queue_name, Flag(r.params.stub)),
      "failed to get consumers by queue", {{"broker", r.broker_name}, {"queue", r.queue_name}});
}

// Queues.

api::Reply<api::GetAllRabbitQueuesResponseObject> Handler::GetAllRabbitQueues(
    const api::CallContext& ctx, api::GetAllRabbitQueuesRequestObject r) {
  const auto& p = r.params;
  QueueService::ListQuery q;
  q.search = Text(p.search);
  q.page = p.page;
  q.per_page = p.per_page;
  q.not_empty = Flag(p.not_empty);
  q.only_favorites = Flag(p.only_favorites);
  q.only_durable = Flag(p.only_durable);
  return Answer<api::GetAllRabbitQueues200JSONResponse, api::GetAllRabbitQueues500JSONResponse>(
      lg_, s_.queues->GetAll(CallContext(ctx.stop), r.broker_name, q), "failed to get queues",
      {{"broker", r.broker_name}});
}

api::Reply<api::GetRabbitQueueOverviewResponseObject> Handler::GetRabbitQueueOverview(
    const api::CallContext& ctx, api::GetRabbitQueueOverviewRequestObject r) {
  return Answer<api::GetRabbitQueueOverview200JSONResponse,
                api::GetRabbitQueueOverview500JSONResponse>(
      lg_, s_.queues->GetReview(ctx.stop, r.broker_name, r.queue_name),
      "failed to get queue overview", {{"broker", r.broker_name}, {"queue", r.queue_name}});
}

api::Reply<api::GetRabbitQueueConfigResponseObject> Handler::GetRabbitQueueConfig(
    const api::CallContext& ctx, api::GetRabbitQueueConfigRequestObject r) {
  return Answer<api::GetRabbitQueueConfig200JSONResponse, api::GetRabbitQueueConfig500JSONResponse>(
      lg_, s_.queues->GetConfig(ctx.stop, r.broker_name, r.queue_name),
      "failed to get queue config", {{"broker", r.broker_name}, {"queue", r.queue_name}});
}

api::Reply<api::GetAllRabbitQueueBindingsResponseObject> Handler::GetAllRabbitQueueBindings(
    const api::CallContext& ctx, api::GetAllRabbitQueueBindingsRequestObject r) {
  return Answer<api::GetAllRabbitQueueBindings200JSONResponse,
                api::GetAllRabbitQueueBindings500JSONResponse>(
      lg_, s_.queues->GetAllBindings(ctx.stop, r.broker_name, r.queue_name),
      "failed to get queue bindings", {{"broker", r.broker_name}, {"queue", r.queue_name}});
}

api::Reply<api::DeleteRabbitQueueResponseObject> Handler::DeleteRabbitQueue(
    const api::CallContext& ctx, api::DeleteRabbitQueueRequestObject r) {
  return Answer<api::DeleteRabbitQueue200Response, api::DeleteRabbitQueue500JSONResponse>(
      lg_, s_.queues->DeleteQueue(CallContext(ctx.stop), r.broker_name, r.queue_name),
      "failed to delete queue", {{"broker", r.broker_name}, {"queue", r.queue_name}});
}

api::Reply<api::ClearRabbitQueueResponseObject> Handler::ClearRabbitQueue(
    const api::CallContext& ctx, api::ClearRabbitQueueRequestObject r) {
  auto n = s_.queues->ClearQueue(ctx.stop, r.broker_name, r.queue_name);
  if (!n) {
    return Failed<api::ClearRabbitQueue500JSONResponse>(
        lg_, "failed to clear queue", n.error(),
        {{"broker", r.broker_name}, {"queue", r.queue_name}});
  }
  api::ClearRabbitQueue200JSONResponse out;
  out.purged = *n;
  return out;
}

// Exchanges.

api::Reply<api::GetAllRabbitExchangesResponseObject> Handler::GetAllRabbitExchanges(
    const api::CallContext& ctx, api::GetAllRabbitExchangesRequestObject r) {
  const auto& p = r.params;
  ExchangeService::ListQuery q;
  q.search = Text(p.search);
  q.page = p.page;
  q.per_page = p.per_page;
  q.only_favorites = Flag(p.only_favorites);
  q.type = Text(p.type);
  q.internal = Flag(p.internal);
  q.durable = Flag(p.durable);
  q.auto_delete = Flag(p.auto_delete);
  return Answer<api::GetAllRabbitExchanges200JSONResponse,
                api::GetAllRabbitExchanges500JSONResponse>(
      lg_, s_.exchanges->GetAll(CallContext(ctx.stop), r.broker_name, q), "failed to get exchanges",
      {{"broker", r.broker_name}});
}

api::Reply<api::GetRabbitExchangeReviewResponseObject> Handler::GetRabbitExchangeReview(
    const api::CallContext& ctx, api::GetRabbitExchangeReviewRequestObject r) {
  return Answer<api::GetRabbitExchangeReview200JSONResponse,
                api::GetRabbitExchangeReview500JSONResponse>(
      lg_, s_.exchanges->GetReview(ctx.stop, r.broker_name, r.exchange_name),
      "failed to get exchange review", {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::GetRabbitExchangeConfigResponseObject> Handler::GetRabbitExchangeConfig(
    const api::CallContext& ctx, api::GetRabbitExchangeConfigRequestObject r) {
  return Answer<api::GetRabbitExchangeConfig200JSONResponse,
                api::GetRabbitExchangeConfig500JSONResponse>(
      lg_, s_.exchanges->GetConfig(ctx.stop, r.broker_name, r.exchange_name),
      "failed to get exchange config", {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::GetRabbitExchangeAllBindingsResponseObject> Handler::GetRabbitExchangeAllBindings(
    const api::CallContext& ctx, api::GetRabbitExchangeAllBindingsRequestObject r) {
  const auto& p = r.params;
  ExchangeService::BindingFilter f{Text(p.type), Text(p.source), Text(p.destination)};
  return Answer<api::GetRabbitExchangeAllBindings200JSONResponse,
                api::GetRabbitExchangeAllBindings500JSONResponse>(
      lg_, s_.exchanges->GetAllBindings(ctx.stop, r.broker_name, r.exchange_name, f),
      "failed to get exchange bindings",
      {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::GetRabbitExchangeBindingsResponseObject> Handler::GetRabbitExchangeBindings(
    const api::CallContext& ctx, api::GetRabbitExchangeBindingsRequestObject r) {
  const std::string& type = r.binding_type.str();
  if (type != "SOURCE" && type != "DESTINATION") {
    return api::GetRabbitExchangeBindings400JSONResponse(
        "bindingType must be SOURCE or DESTINATION");
  }
  return Answer<api::GetRabbitExchangeBindings200JSONResponse,
                api::GetRabbitExchangeBindings500JSONResponse>(
      lg_, s_.exchanges->GetBindings(ctx.stop, r.broker_name, r.exchange_name, type, {}),
      "failed to get exchange bindings",
      {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::CreateRabbitExchangeResponseObject> Handler::CreateRabbitExchange(
    const api::CallContext& ctx, api::CreateRabbitExchangeRequestObject r) {
  const std::string& type = r.exchange_type.str();
  if (!models::ExchangeType::IsValid(type)) {
    return api::CreateRabbitExchange400JSONResponse(
        "exchangeType must be DIRECT, FANOUT, TOPIC or HEADERS");
  }
  const auto& p = r.params;
  ExchangeService::CreateFlags f{Flag(p.durable), Flag(p.auto_delete), Flag(p.internal),
                                 Text(p.alternate_exchange)};
  return Answer<api::CreateRabbitExchange200Response, api::CreateRabbitExchange500JSONResponse>(
      lg_, s_.exchanges->CreateExchange(ctx.stop, r.broker_name, r.exchange_name, type, f),
      "failed to create exchange", {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::DeleteRabbitExchangeResponseObject> Handler::DeleteRabbitExchange(
    const api::CallContext& ctx, api::DeleteRabbitExchangeRequestObject r) {
  return Answer<api::DeleteRabbitExchange200Response, api::DeleteRabbitExchange500JSONResponse>(
      lg_,
      s_.exchanges->DeleteExchange(ctx.stop, r.broker_name, r.exchange_name,
                                   Flag(r.params.if_unused)),
      "failed to delete exchange", {{"broker", r.broker_name}, {"exchange", r.exchange_name}});
}

// Bindings.

api::Reply<api::UnbindQueueResponseObject> Handler::UnbindQueue(const api::CallContext& ctx,
                                                                api::UnbindQueueRequestObject r) {
  return Answer<api::UnbindQueue200Response, api::UnbindQueue500JSONResponse>(
      lg_,
      s_.bindings->UnbindQueue(ctx.stop, r.broker_name, r.queue_name, r.exchange_name,
                               r.params.routing_key.value_or("")),
      "failed to unbind queue",
      {{"broker", r.broker_name}, {"queue", r.queue_name}, {"exchange", r.exchange_name}});
}

api::Reply<api::UnbindExchangeResponseObject> Handler::UnbindExchange(
    const api::CallContext& ctx, api::UnbindExchangeRequestObject r) {
  return Answer<api::UnbindExchange200Response, api::UnbindExchange500JSONResponse>(
      lg_,
      s_.bindings->UnbindExchange(ctx.stop, r.broker_name, r.source, r.destination,
                                  r.params.routing_key.value_or("")),
      "failed to unbind exchange",
      {{"broker", r.broker_name}, {"source", r.source}, {"destination", r.destination}});
}

// Messages.

api::Reply<api::GetRabbitMessagesResponseObject> Handler::GetRabbitMessages(
    const api::CallContext& ctx, api::GetRabbitMessagesRequestObject r) {
  if (!s_.messages) return api::kErrUnimplemented;
  if (r.broker_name.empty()) {
    return api::GetRabbitMessages400JSONResponse("brokerName and queueName are required");
  }
  const auto& p = r.params;
  auto out =
      s_.messages->GetMessages(CallContext(ctx.stop), r.broker_name, r.queue_name, p.max_count,
                               FilterOf(p), p.page, p.per_page, Text(p.order_by));
  if (!out) {
    return Failed<api::GetRabbitMessages500JSONResponse>(
        lg_, "failed to get messages", out.error(),
        {{"broker", r.broker_name}, {"queue", r.queue_name}});
  }
  return api::GetRabbitMessages200JSONResponse(std::move(*out));
}

api::Reply<api::GetAllRabbitMessagesResponseObject> Handler::GetAllRabbitMessages(
    const api::CallContext& ctx, api::GetAllRabbitMessagesRequestObject r) {
  if (!s_.messages) return api::kErrUnimplemented;
  if (r.broker_name.empty()) {
    return api::GetAllRabbitMessages400JSONResponse("brokerName and queueName are required");
  }
  const auto& p = r.params;
  auto out = s_.messages->GetAllMessages(CallContext(ctx.stop), r.broker_name, r.queue_name,
                                         FilterOf(p), Text(p.order_by));
  if (!out) {
    return Failed<api::GetAllRabbitMessages500JSONResponse>(
        lg_, "failed to get all messages", out.error(),
        {{"broker", r.broker_name}, {"queue", r.queue_name}});
  }
  return api::GetAllRabbitMessages200JSONResponse(std::move(*out));
}

api::Reply<api::GetRabbitMessageResponseObject> Handler::GetRabbitMessage(
    const api::CallContext& ctx, api::GetRabbitMessageRequestObject r) {
  if (!s_.messages) return api::kErrUnimplemented;
  if (r.broker_name.empty()) {
    return api::GetRabbitMessage400JSONResponse("brokerName and queueName are required");
  }
  if (r.id <= 0) return api::GetRabbitMessage400JSONResponse("valid id is required");
  auto out = s_.messages->Get(CallContext(ctx.stop), r.broker_name, r.queue_name, r.id);
  if (!out) {
    if (out.error().Text().find("not found") != std::string::npos) {
      return api::GetRabbitMessage404JSONResponse(out.error().Text());
    }
    const std::string id = std::to_string(r.id);
    return Failed<api::GetRabbitMessage500JSONResponse>(
        lg_, "failed to get message", out.error(),
        {{"broker", r.broker_name}, {"queue", r.queue_name}, {"id", id}});
  }
  return api::GetRabbitMessage200JSONResponse(std::move(*out));
}

Result<models::RabbitMessage> ParseRabbitMessage(std::string_view body) {
  auto v = json::Parse(body);
  if (!v) return FailWrap("invalid request body", v.error());
  if (!v->is_object()) return Fail("invalid request body: the message must be a JSON object");
  if (const json::Value* it = v->Find("iteration"); it != nullptr && it->is_string()) {
    const std::string& t = it->text();
    if (!t.empty() && ParseInt64(t)) v->Set("iteration", json::Value::Number(t));
  }
  models::RabbitMessage m;
  if (auto st = json::Decode(json::Serialize(*v), m, models::RabbitMessage::kGoType); !st) {
    return FailWrap("invalid request body", st.error());
  }
  return m;
}

std::optional<std::string> DecodeParam(std::string_view raw) {
  auto r = http::PathUnescape(raw);
  if (!r) return std::nullopt;
  return *r;
}

Services Services::Build(std::shared_ptr<BrokerService> brokers,
                         std::shared_ptr<FavoriteProvider> favorites) {
  Services s;
  s.brokers = brokers;
  s.consumers = std::make_shared<ConsumerService>(brokers);
  s.queues = std::make_shared<QueueService>(brokers, favorites);
  s.exchanges = std::make_shared<ExchangeService>(brokers, favorites);
  s.bindings = std::make_shared<BindingService>(brokers);
  return s;
}

void RegisterRoutes(http::App& app, api::ServedOperations* served, const Services& services) {
  // The routes live as long as the process's route table.
  static std::vector<std::unique_ptr<Routes>> kept;
  static std::mutex mu;
  auto routes = std::make_unique<Routes>(services);
  routes->Register(app, served);
  std::lock_guard lk(mu);
  kept.push_back(std::move(routes));
}

}  // namespace vorn::rabbitmq
