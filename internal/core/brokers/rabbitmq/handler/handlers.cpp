#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"

#include <mutex>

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

std::optional<std::string> QueryText(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<int64_t> QueryInt(const http::Context& c, std::string_view name) {
  auto v = QueryText(c, name);
  if (!v) return std::nullopt;
  return ParseInt64(*v);
}

std::optional<bool> QueryBool(const http::Context& c, std::string_view name) {
  auto v = QueryText(c, name);
  if (!v) return std::nullopt;
  return *v == "true" || *v == "1";
}

// A failed service call: logged at error level with the names and the error, answered 500.
Status Failed(http::Context& c, log::Logger* lg, std::string_view what, const Error& e,
              std::initializer_list<std::pair<std::string_view, std::string_view>> names) {
  if (lg) {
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
  return ErrorJSON(c, 500, e.Text());
}

Status OkValue(http::Context& c, const json::Value& v) { return c.JSON(200, json::Serialize(v)); }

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

// The creation body: optional flags and the queue type text.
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
  return r;
}

std::optional<Time> QueryTime(const http::Context& c, std::string_view name) {
  auto v = QueryText(c, name);
  if (!v) return std::nullopt;
  auto t = ParseRFC3339(*v);
  if (!t) return std::nullopt;
  return *t;
}

ReadFilter FilterOf(const http::Context& c) {
  ReadFilter f;
  f.search = QueryText(c, "search");
  f.from_date = QueryTime(c, "fromDate");
  f.to_date = QueryTime(c, "toDate");
  f.from_size = QueryInt(c, "fromSize");
  f.to_size = QueryInt(c, "toSize");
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
models::RabbitMessage ApplyParams(models::RabbitMessage m,
                                  const std::map<std::string, std::string>& values) {
  if (values.empty()) return m;
  using core::params::Service;
  if (m.payload) m.payload = Service::ReplaceInContent(*m.payload, values);
  if (m.headers) {
    for (auto& [k, v] : *m.headers) v = Service::ReplaceInContent(v, values);
  }
  if (m.properties) {
    for (auto& [k, v] : *m.properties) v = Service::ReplaceInContent(v, values);
  }
  return m;
}

class Routes {
 public:
  explicit Routes(Services s) : s_(std::move(s)), lg_(s_.brokers->Logger()) {}

  void Register(http::App& app, api::ServedOperations* served) {
    api::AreaRoutes root(app, std::string(kArea), served, "/core/rabbitmq");
    auto self = this;
    auto h = [self](Status (Routes::*fn)(http::Context&)) {
      return [self, fn](http::Context& c) { return (self->*fn)(c); };
    };
    api::AreaRoutes b = root.Sub("/brokers");
    b.GET("GetRabbitBrokerReview", "/:brokerName/review", h(&Routes::BrokerReview));
    b.GET("GetRabbitBrokerConfig", "/:brokerName/config", h(&Routes::BrokerConfig));
    api::AreaRoutes cn = root.Sub("/connections");
    cn.GET("GetRabbitAllConnections", "/:brokerName", h(&Routes::Connections));
    cn.DELETE("CloseRabbitConnection", "/:brokerName/:connectionName", h(&Routes::CloseConnection));
    api::AreaRoutes cs = root.Sub("/consumers");
    cs.GET("GetAllRabbitConsumers", "/:brokerName", h(&Routes::Consumers));
    cs.GET("GetAllRabbitConsumersByQueueName", "/:brokerName/:queueName",
           h(&Routes::ConsumersByQueue));
    api::AreaRoutes q = root.Sub("/queues");
    q.GET("GetAllRabbitQueues", "/:brokerName", h(&Routes::Queues));
    q.GET("GetRabbitQueueOverview", "/:brokerName/:queueName/review", h(&Routes::QueueReview));
    q.GET("GetRabbitQueueConfig", "/:brokerName/:queueName/config", h(&Routes::QueueConfig));
    q.GET("GetAllRabbitQueueBindings", "/:brokerName/:queueName/bindings",
          h(&Routes::QueueBindings));
    q.POST("CreateRabbitQueue", "/:brokerName/:queueName", h(&Routes::CreateQueue));
    q.DELETE("DeleteRabbitQueue", "/:brokerName/:queueName", h(&Routes::DeleteQueue));
    q.DELETE("ClearRabbitQueue", "/:brokerName/:queueName/purge", h(&Routes::ClearQueue));
    api::AreaRoutes e = root.Sub("/exchanges");
    e.GET("GetAllRabbitExchanges", "/:brokerName", h(&Routes::Exchanges));
    e.GET("GetRabbitExchangeReview", "/:brokerName/:exchangeName/review",
          h(&Routes::ExchangeReview));
    e.GET("GetRabbitExchangeConfig", "/:brokerName/:exchangeName/config",
          h(&Routes::ExchangeConfig));
    e.GET("GetRabbitExchangeAllBindings", "/:brokerName/:exchangeName/bindings",
          h(&Routes::ExchangeAllBindings));
    e.GET("GetRabbitExchangeBindings", "/:brokerName/:exchangeName/:bindingType/bindings",
          h(&Routes::ExchangeBindings));
    e.POST("CreateRabbitExchange", "/:brokerName/:exchangeName/:exchangeType",
           h(&Routes::CreateExchange));
    e.DELETE("DeleteRabbitExchange", "/:brokerName/:exchangeName", h(&Routes::DeleteExchange));
    api::AreaRoutes bi = root.Sub("/bindings");
    bi.POST("BindQueue", "/:brokerName/:queueName/:exchangeName/bindQueue", h(&Routes::BindQueue));
    bi.POST("UnbindQueue", "/:brokerName/:queueName/:exchangeName/unbindQueue",
            h(&Routes::UnbindQueue));
    bi.POST("BindExchange", "/:brokerName/:source/:destination/bindExchange",
            h(&Routes::BindExchange));
    bi.POST("UnbindExchange", "/:brokerName/:source/:destination/unbindExchange",
            h(&Routes::UnbindExchange));
    if (!s_.messages) return;
    api::AreaRoutes m = root.Sub("/messages");
    m.POST("SendRabbitMessage", "/:brokerName/:publishType", h(&Routes::SendMessage));
    m.GET("GetRabbitMessages", "/:brokerName/:queueName", h(&Routes::GetMessages));
    m.GET("GetAllRabbitMessages", "/:brokerName/:queueName/all", h(&Routes::GetAllMessages));
    m.GET("GetRabbitMessage", "/:brokerName/:queueName/:id", h(&Routes::GetMessage));
  }

 private:
  // ---- brokers ----
  template <class Fn>
  Status BrokerView(http::Context& c, std::string_view what, Fn fn) {
    const std::string broker = Name(c, "brokerName");
    if (broker.empty()) return ErrorJSON(c, 400, "brokerName is required");
    auto r = fn(broker);
    if (!r) return Failed(c, lg_, what, r.error(), {{"broker", broker}});
    return OkJSON(c, *r);
  }
  Status BrokerReview(http::Context& c) {
    return BrokerView(c, "failed to get broker review", [&](const std::string& b) {
      return s_.brokers->GetBrokerReview(StopOf(c), b);
    });
  }
  Status BrokerConfig(http::Context& c) {
    return BrokerView(c, "failed to get broker config", [&](const std::string& b) {
      return s_.brokers->GetBrokerConfig(StopOf(c), b);
    });
  }

  // ---- connections ----
  Status Connections(http::Context& c) {
    return BrokerView(c, "failed to get connections", [&](const std::string& b) {
      return s_.brokers->GetAllConnections(StopOf(c), b, QueryText(c, "search"),
                                           QueryInt(c, "page"), QueryInt(c, "perPage"),
                                           QueryBool(c, "stub"));
    });
  }
  Status CloseConnection(http::Context& c) {
    const std::string broker = Name(c, "brokerName");
    const std::string conn = Name(c, "connectionName");
    if (broker.empty() || conn.empty()) {
      return ErrorJSON(c, 400, "brokerName and connectionName are required");
    }
    if (auto st = s_.brokers->CloseConnection(StopOf(c), broker, conn); !st) {
      return Failed(c, lg_, "failed to close connection", st.error(),
                    {{"broker", broker}, {"connection", conn}});
    }
    return c.NoContent(200);
  }

  // ---- consumers ----
  Status Consumers(http::Context& c) {
    return BrokerView(c, "failed to get consumers", [&](const std::string& b) {
      return s_.consumers->GetConsumers(StopOf(c), b, QueryText(c, "search"), QueryInt(c, "page"),
                                        QueryInt(c, "perPage"));
    });
  }
  Status ConsumersByQueue(http::Context& c) {
    const std::string broker = Name(c, "brokerName");
    const std::string queue = Name(c, "queueName");
    if (broker.empty() || queue.empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    auto r = s_.consumers->GetConsumersByQueue(StopOf(c), broker, queue, QueryBool(c, "stub"));
    if (!r) {
      return Failed(c, lg_, "failed to get consumers by queue", r.error(),
                    {{"broker", broker}, {"queue", queue}});
    }
    return OkJSON(c, *r);
  }

  // ---- queues ----
  Status Queues(http::Context& c) {
    return BrokerView(c, "failed to get queues", [&](const std::string& b) {
      QueueService::ListQuery q;
      q.search = QueryText(c, "search");
      q.page = QueryInt(c, "page");
      q.per_page = QueryInt(c, "perPage");
      q.not_empty = QueryBool(c, "notEmpty");
      q.only_favorites = QueryBool(c, "onlyFavorites");
      q.only_durable = QueryBool(c, "onlyDurable");
      return s_.queues->GetAll(CallOf(c), b, q);
    });
  }
  // A route of one queue: both names present, else 400.
  template <class Fn>
  Status OneQueue(http::Context& c, std::string_view what, Fn fn) {
    const std::string broker = Name(c, "brokerName");
    const std::string queue = Name(c, "queueName");
    if (broker.empty() || queue.empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    return fn(broker, queue, [&](const Error& e) {
      return Failed(c, lg_, what, e, {{"broker", broker}, {"queue", queue}});
    });
  }
  Status QueueReview(http::Context& c) {
    return OneQueue(c, "failed to get queue overview", [&](auto& b, auto& q, auto fail) {
      auto r = s_.queues->GetReview(StopOf(c), b, q);
      return r ? OkJSON(c, *r) : fail(r.error());
    });
  }
  Status QueueConfig(http::Context& c) {
    return OneQueue(c, "failed to get queue config", [&](auto& b, auto& q, auto fail) {
      auto r = s_.queues->GetConfig(StopOf(c), b, q);
      return r ? OkValue(c, *r) : fail(r.error());
    });
  }
  Status QueueBindings(http::Context& c) {
    return OneQueue(c, "failed to get queue bindings", [&](auto& b, auto& q, auto fail) {
      auto r = s_.queues->GetAllBindings(StopOf(c), b, q);
      return r ? OkJSON(c, *r) : fail(r.error());
    });
  }
  Status CreateQueue(http::Context& c) {
    return OneQueue(c, "failed to create queue", [&](auto& b, auto& q, auto fail) -> Status {
      auto body = CreateBody(c);
      if (!body) return ErrorJSON(c, 400, "invalid request body");
      auto st =
          s_.queues->CreateQueue(StopOf(c), b, q, QueryText(c, "exchange"),
                                 QueryText(c, "exchangeType"), QueryText(c, "routingKey"), *body);
      if (!st) {
        if (st.error().Is(kErrQueueAlreadyExists)) {
          return ErrorJSON(c, 409, kErrQueueAlreadyExists.Text());
        }
        return fail(st.error());
      }
      return c.NoContent(200);
    });
  }
  Status DeleteQueue(http::Context& c) {
    return OneQueue(c, "failed to delete queue", [&](auto& b, auto& q, auto fail) {
      auto st = s_.queues->DeleteQueue(CallOf(c), b, q);
      return st ? c.NoContent(200) : fail(st.error());
    });
  }
  Status ClearQueue(http::Context& c) {
    return OneQueue(c, "failed to clear queue", [&](auto& b, auto& q, auto fail) {
      auto n = s_.queues->ClearQueue(StopOf(c), b, q);
      if (!n) return fail(n.error());
      json::Value v = json::Value::MakeObject();
      v.Set("purged", json::Value::Int(*n));
      return OkValue(c, v);
    });
  }

  // ---- exchanges ----
  Status Exchanges(http::Context& c) {
    return BrokerView(c, "failed to get exchanges", [&](const std::string& b) {
      ExchangeService::ListQuery q;
      q.search = QueryText(c, "search");
      q.page = QueryInt(c, "page");
      q.per_page = QueryInt(c, "perPage");
      q.only_favorites = QueryBool(c, "onlyFavorites");
      q.type = QueryText(c, "type");
      q.internal = QueryBool(c, "internal");
      q.durable = QueryBool(c, "durable");
      q.auto_delete = QueryBool(c, "autoDelete");
      return s_.exchanges->GetAll(CallOf(c), b, q);
    });
  }
  template <class Fn>
  Status OneExchange(http::Context& c, std::string_view what, Fn fn) {
    const std::string broker = Name(c, "brokerName");
    const std::string exchange = Name(c, "exchangeName");
    if (broker.empty() || exchange.empty()) {
      return ErrorJSON(c, 400, "brokerName and exchangeName are required");
    }
    return fn(broker, exchange, [&](const Error& e) {
      return Failed(c, lg_, what, e, {{"broker", broker}, {"exchange", exchange}});
    });
  }
  Status ExchangeReview(http::Context& c) {
    return OneExchange(c, "failed to get exchange review", [&](auto& b, auto& e, auto fail) {
      auto r = s_.exchanges->GetReview(StopOf(c), b, e);
      return r ? OkJSON(c, *r) : fail(r.error());
    });
  }
  Status ExchangeConfig(http::Context& c) {
    return OneExchange(c, "failed to get exchange config", [&](auto& b, auto& e, auto fail) {
      auto r = s_.exchanges->GetConfig(StopOf(c), b, e);
      return r ? OkValue(c, *r) : fail(r.error());
    });
  }
  Status ExchangeAllBindings(http::Context& c) {
    return OneExchange(c, "failed to get exchange bindings", [&](auto& b, auto& e, auto fail) {
      ExchangeService::BindingFilter f{QueryText(c, "type"), QueryText(c, "source"),
                                       QueryText(c, "destination")};
      auto r = s_.exchanges->GetAllBindings(StopOf(c), b, e, f);
      return r ? OkJSON(c, *r) : fail(r.error());
    });
  }
  Status ExchangeBindings(http::Context& c) {
    return OneExchange(c, "failed to get exchange bindings",
                       [&](auto& b, auto& e, auto fail) -> Status {
                         const std::string type = Name(c, "bindingType");
                         if (type.empty()) return ErrorJSON(c, 400, "bindingType is required");
                         if (type != "SOURCE" && type != "DESTINATION") {
                           return ErrorJSON(c, 400, "bindingType must be SOURCE or DESTINATION");
                         }
                         auto r = s_.exchanges->GetBindings(StopOf(c), b, e, type, {});
                         return r ? OkJSON(c, *r) : fail(r.error());
                       });
  }
  Status CreateExchange(http::Context& c) {
    return OneExchange(c, "failed to create exchange", [&](auto& b, auto& e, auto fail) -> Status {
      const std::string type = Name(c, "exchangeType");
      if (type.empty()) return ErrorJSON(c, 400, "exchangeType is required");
      if (!models::ExchangeType::IsValid(type)) {
        return ErrorJSON(c, 400, "exchangeType must be DIRECT, FANOUT, TOPIC or HEADERS");
      }
      ExchangeService::CreateFlags f{QueryBool(c, "durable"), QueryBool(c, "autoDelete"),
                                     QueryBool(c, "internal"), QueryText(c, "alternate-exchange")};
      auto st = s_.exchanges->CreateExchange(StopOf(c), b, e, type, f);
      return st ? c.NoContent(200) : fail(st.error());
    });
  }
  Status DeleteExchange(http::Context& c) {
    return OneExchange(c, "failed to delete exchange", [&](auto& b, auto& e, auto fail) {
      auto st = s_.exchanges->DeleteExchange(StopOf(c), b, e, QueryBool(c, "ifUnused"));
      return st ? c.NoContent(200) : fail(st.error());
    });
  }

  // ---- bindings ----
  Status BindQueue(http::Context& c) { return QueueBinding(c, true); }
  Status UnbindQueue(http::Context& c) { return QueueBinding(c, false); }
  Status QueueBinding(http::Context& c, bool bind) {
    const std::string broker = Name(c, "brokerName");
    const std::string queue = Name(c, "queueName");
    const std::string exchange = Name(c, "exchangeName");
    if (broker.empty() || queue.empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    if (exchange.empty()) return ErrorJSON(c, 400, "exchangeName is required");
    const std::string key = c.QueryParam("routingKey").value_or("");
    Status st =
        bind ? s_.bindings->BindQueue(StopOf(c), broker, queue, exchange, key, BindArguments(c))
             : s_.bindings->UnbindQueue(StopOf(c), broker, queue, exchange, key);
    if (!st) {
      return Failed(c, lg_, bind ? "failed to bind queue" : "failed to unbind queue", st.error(),
                    {{"broker", broker}, {"queue", queue}, {"exchange", exchange}});
    }
    return c.NoContent(200);
  }
  Status BindExchange(http::Context& c) { return ExchangeBinding(c, true); }
  Status UnbindExchange(http::Context& c) { return ExchangeBinding(c, false); }
  Status ExchangeBinding(http::Context& c, bool bind) {
    const std::string broker = Name(c, "brokerName");
    const std::string source = Name(c, "source");
    const std::string destination = Name(c, "destination");
    if (broker.empty() || source.empty()) {
      return ErrorJSON(c, 400, "brokerName and source are required");
    }
    if (destination.empty()) return ErrorJSON(c, 400, "destination is required");
    const std::string key = c.QueryParam("routingKey").value_or("");
    Status st = bind ? s_.bindings->BindExchange(StopOf(c), broker, source, destination, key,
                                                 BindArguments(c))
                     : s_.bindings->UnbindExchange(StopOf(c), broker, source, destination, key);
    if (!st) {
      return Failed(c, lg_, bind ? "failed to bind exchange" : "failed to unbind exchange",
                    st.error(),
                    {{"broker", broker}, {"source", source}, {"destination", destination}});
    }
    return c.NoContent(200);
  }

  // ---- messages ----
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
    if (!message) return ErrorJSON(c, 400, "invalid request body");
    if (auto bytes = PayloadBytes(*message); !bytes) {
      return ErrorJSON(c, 400, bytes.error().Text());
    }
    const std::vector<core::params::UserParam> params = BodyParams(c.Req().body);
    const int64_t count = message->iteration && *message->iteration > 1 ? *message->iteration : 1;
    if (count > kMaxIterations) {
      return ErrorJSON(c, 400, fmt::format("iteration must not exceed {}", kMaxIterations));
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
    if (auto st = s_.messages->Send(ctx, broker, type, key, exchange,
                                    ApplyParams(*message, Resolve(ctx, params)));
        !st) {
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
            auto sent = s_.messages->Send(ctx, broker, type, key, exchange,
                                          ApplyParams(m, Resolve(ctx, params)));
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

  // The names of a read route: the broker as it arrives, the queue decoded once.
  template <class Fn>
  Status OneRead(http::Context& c, Fn fn) {
    const std::string broker = RawParam(c, "brokerName");
    const std::optional<std::string> queue = DecodeParam(RawParam(c, "queueName"));
    if (broker.empty() || !queue || queue->empty()) {
      return ErrorJSON(c, 400, "brokerName and queueName are required");
    }
    return fn(broker, *queue);
  }

  Status GetMessages(http::Context& c) {
    return OneRead(c, [&](const std::string& b, const std::string& q) {
      auto r = s_.messages->GetMessages(CallOf(c), b, q, QueryInt(c, "maxCount"), FilterOf(c),
                                        QueryInt(c, "page"), QueryInt(c, "perPage"),
                                        QueryText(c, "orderBy"));
      if (!r)
        return Failed(c, lg_, "failed to get messages", r.error(), {{"broker", b}, {"queue", q}});
      return OkJSON(c, *r);
    });
  }
  Status GetAllMessages(http::Context& c) {
    return OneRead(c, [&](const std::string& b, const std::string& q) {
      auto r = s_.messages->GetAllMessages(CallOf(c), b, q, FilterOf(c), QueryText(c, "orderBy"));
      if (!r) {
        return Failed(c, lg_, "failed to get all messages", r.error(),
                      {{"broker", b}, {"queue", q}});
      }
      return OkJSON(c, *r);
    });
  }
  Status GetMessage(http::Context& c) {
    return OneRead(c, [&](const std::string& b, const std::string& q) {
      auto id = ParseInt64(RawParam(c, "id"));
      if (!id || *id <= 0) return ErrorJSON(c, 400, "valid id is required");
      auto r = s_.messages->Get(CallOf(c), b, q, *id);
      if (!r) {
        if (r.error().Text().find("not found") != std::string::npos) {
          return ErrorJSON(c, 404, r.error().Text());
        }
        const std::string id_text = std::to_string(*id);
        return Failed(c, lg_, "failed to get message", r.error(),
                      {{"broker", b}, {"queue", q}, {"id", id_text}});
      }
      return OkJSON(c, *r);
    });
  }

  Services s_;
  log::Logger* lg_;
};

}  // namespace

std::optional<models::RabbitMessage> ParseRabbitMessage(std::string_view body) {
  auto v = json::Parse(body);
  if (!v || !v->is_object()) return std::nullopt;
  if (const json::Value* it = v->Find("iteration"); it != nullptr && it->is_string()) {
    const std::string& t = it->text();
    if (!t.empty() && ParseInt64(t)) v->Set("iteration", json::Value::Number(t));
  }
  models::RabbitMessage m;
  if (!json::Decode(json::Serialize(*v), m, models::RabbitMessage::kGoType)) return std::nullopt;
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
