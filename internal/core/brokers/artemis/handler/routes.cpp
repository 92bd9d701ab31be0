#include "internal/core/brokers/artemis/handler/routes.hpp"

#include <climits>

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/service/address_service.hpp"
#include "internal/core/brokers/artemis/service/client_service.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/artemis/service/queue_service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::artemis {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;

CallContext Ctx(const http::Context& c) { return CallContext(api::CallContextOf(c).stop); }

// Exactly "true" or "1".
bool Flag(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  return v && (*v == "true" || *v == "1");
}

std::optional<int64_t> Int(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return core::handler::ParseInt64(*v);
}

int64_t Positive(const http::Context& c, std::string_view name, int64_t fallback) {
  auto v = Int(c, name);
  return v && *v > 0 ? *v : fallback;
}

std::optional<std::string> Search(const http::Context& c) {
  auto v = c.QueryParam("search");
  return v ? OptionalQueryValue(*v) : std::nullopt;
}

std::optional<Time> Date(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  auto t = ParseRFC3339(*v);
  if (!t) return std::nullopt;
  return *t;
}

std::string ConfigJSON(const std::optional<QueueConfig>& config) {
  if (!config) return "null";
  json::Value o = json::Value::MakeObject();
  for (const auto& [k, v] : *config) o.object().push_back({k, json::Value::String(v)});
  return json::Serialize(o);
}

// A JSON array of texts (an empty body is an empty list).
std::optional<std::vector<std::string>> TextList(const http::Context& c) {
  std::vector<std::string> out;
  if (c.Req().body.empty()) return out;
  auto v = json::Parse(c.Req().body);
  if (!v) return std::nullopt;
  if (v->is_null()) return out;
  if (!v->is_array()) return std::nullopt;
  for (const auto& e : v->array()) {
    if (e.is_null()) {
      out.emplace_back();
    } else if (e.is_string()) {
      out.push_back(e.text());
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The "params" of a send body as user parameters; empty when they cannot be read.
std::vector<core::params::UserParam> SendParams(std::string_view body) {
  std::vector<core::params::UserParam> out;
  auto v = json::Parse(body);
  if (!v || !v->is_object()) return out;
  const json::Value* params = v->Find("params");
  if (params == nullptr || params->is_null()) return out;
  if (!params->is_array()) return {};
  for (const auto& p : params->array()) {
    if (!p.is_object()) return {};
    core::params::UserParam up;
    if (const json::Value* k = p.Find("key"); k != nullptr && !k->is_null()) {
      if (!k->is_string()) return {};
      up.key = k->text();
    }
    if (const json::Value* val = p.Find("value"); val != nullptr) up.value = json::Serialize(*val);
    out.push_back(std::move(up));
  }
  return out;
}

// The current user for the notification that ends a series of sends.
class CurrentUser : public core::utils::NotificationUserGetter {
 public:
  explicit CurrentUser(std::shared_ptr<core::service::UserProvider> users)
      : users_(std::move(users)) {}
  Result<core::model::UserEntity> GetUser() override { return users_->GetUser(); }

 private:
  std::shared_ptr<core::service::UserProvider> users_;
};

class Routes : public std::enable_shared_from_this<Routes> {
 public:
  Routes(std::shared_ptr<AdapterService> adapter, AreaServices services, log::Logger& lg)
      : adapter_(std::move(adapter)),
        brokers_(adapter_->GetBrokerService()),
        addresses_(std::make_shared<AddressService>(brokers_, services.favorites)),
        queues_(std::make_shared<QueueService>(brokers_, services.favorites)),
        clients_(std::make_shared<ClientService>(brokers_)),
        messages_(adapter_->GetMessageService()),
        params_(std::move(services.params)),
        lg_(lg) {}

  Status Failed(http::Context& c, std::string_view what, const Error& e,
                std::optional<std::string> broker = std::nullopt) {
    if (broker) {
      lg_.Error(what, {log::F("broker", *broker), log::Err(e)});
    } else {
      lg_.Error(what, {log::Err(e)});
    }
    return ErrorJSON(c, 500, e.Text());
  }
  Status Done(http::Context& c, std::string_view what, const Status& st) {
    if (!st) return Failed(c, what, st.error());
    return c.NoContent(200);
  }
  // One page of a whole list, with its page count, into the response's `list` member.
  template <class Resp, class T>
  Status Page(http::Context& c, std::string_view what, Result<std::vector<T>> r,
              std::optional<std::vector<T>> Resp::*list) {
    if (!r) return Failed(c, what, r.error());
    int64_t pages = 0;
    Resp d;
    d.*list = Paginate(std::move(*r), Positive(c, "page", 1), Positive(c, "perPage", 25), pages);
    d.page_count = pages;
    return OkJSON(c, d);
  }
  template <class R>
  Status Json(http::Context& c, std::string_view what, const Result<R>& r) {
    if (!r) return Failed(c, what, r.error());
    return OkJSON(c, *r);
  }

  void Register(http::App& app, api::ServedOperations* served);

 private:
  void Brokers(api::AreaRoutes g);
  void Addresses(api::AreaRoutes g);
  void Queues(api::AreaRoutes g);
  void Messages(api::AreaRoutes g);
  void Clients(api::AreaRoutes root);
  Status RespondMessages(http::Context& c, bool all);

  std::shared_ptr<AdapterService> adapter_;
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<AddressService> addresses_;
  std::shared_ptr<QueueService> queues_;
  std::shared_ptr<ClientService> clients_;
  std::shared_ptr<MessageService> messages_;
  std::shared_ptr<core::params::Service> params_;
  log::Logger& lg_;
};

using H = http::HandlerFunc;

void Routes::Register(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes root(app, "Artemis", served, "/core/artemis");
  Brokers(root.Sub("/brokers"));
  Addresses(root.Sub("/addresses"));
  Queues(root.Sub("/queues"));
  Messages(root.Sub("/messages"));
  Clients(root);
}

void Routes::Brokers(api::AreaRoutes g) {
  auto self = shared_from_this();
  g.GET("GetAllBrokers", "",
        [self](http::Context& c) { return OkJSON(c, self->brokers_->GetBrokers()); });
  g.GET("GetBrokerConfig", "/:brokerName/config", [self](http::Context& c) {
    std::string name = c.Param("brokerName");
    if (name.empty()) return ErrorJSON(c, 400, "brokerName is required");
    auto r = self->brokers_->GetBrokerConfig(Ctx(c).StopToken(), name);
    if (!r) return self->Failed(c, "failed to get broker config", r.error(), name);
    return OkJSON(c, *r);
  });
  g.GET("GetBrokerConfigReview", "/:brokerName/review", [self](http::Context& c) {
    std::string name = c.Param("brokerName");
    if (name.empty()) return ErrorJSON(c, 400, "brokerName is required");
    auto r = self->brokers_->GetBrokerReview(Ctx(c).StopToken(), name);
    if (!r) return self->Failed(c, "failed to get broker review", r.error(), name);
    return OkJSON(c, *r);
  });
}

void Routes::Addresses(api::AreaRoutes g) {
  auto self = shared_from_this();
  g.GET("GetAllBrokerAddresses", "/:brokerName", [self](http::Context& c) {
    AddressFilter f;
    f.search = Search(c);
    f.not_empty = Flag(c, "notEmpty");
    f.show_managements = Flag(c, "showManagements");
    f.only_favorites = Flag(c, "onlyFavorites");
    f.routing_types = c.Query().Values("routingTypes");
    const std::string broker = c.Param("brokerName");
    int64_t pages = 0;
    auto r = self->addresses_->GetBrokerAddressesPage(Ctx(c), broker, f, Positive(c, "page", 1),
                                                      Positive(c, "perPage", 25), pages);
    if (!r) return self->Failed(c, "failed to get artemis addresses", r.error(), broker);
    models::AddressesResponseDto d;
    d.addresses = std::move(*r);
    d.page_count = pages;
    return OkJSON(c, d);
  });
  auto with_types = [self](bool create) -> H {
    return [self, create](http::Context& c) {
      auto types = TextList(c);
      if (!types) return ErrorJSON(c, 400, "invalid request body");
      const auto ctx = Ctx(c);
      Status st = create ? self->addresses_->CreateAddress(ctx, c.Param("brokerName"),
                                                           c.Param("addressName"), *types)
                         : self->addresses_->UpdateAddress(ctx, c.Param("brokerName"),
                                                           c.Param("addressName"), *types);
      return self->Done(
          c, create ? "failed to create artemis address" : "failed to update artemis address", st);
    };
  };
  g.POST("CreateAddresses", "/:brokerName/:addressName", with_types(true));
  g.PUT("UpdateAddress", "/:brokerName/:addressName", with_types(false));
  g.PATCH("PauseAddress", "/:brokerName/:addressName/pause", [self](http::Context& c) {
    return self->Done(
        c, "failed to pause artemis address",
        self->addresses_->PauseAddress(Ctx(c), c.Param("brokerName"), c.Param("addressName")));
  });
  g.PATCH("ResumeAddress", "/:brokerName/:addressName/resume", [self](http::Context& c) {
    return self->Done(
        c, "failed to resume artemis address",
        self->addresses_->ResumeAddress(Ctx(c), c.Param("brokerName"), c.Param("addressName")));
  });
  g.DELETE("PurgeAddress", "/:brokerName/:addressName/purge", [self](http::Context& c) {
    auto r = self->addresses_->PurgeAddress(Ctx(c), c.Param("brokerName"), c.Param("addressName"));
    if (!r) return self->Failed(c, "failed to purge artemis address", r.error());
    return c.JSON(200, std::to_string(*r));
  });
  g.DELETE("DeleteAddress", "/:brokerName/:addressName", [self](http::Context& c) {
    return self->Done(
        c, "failed to delete artemis address",
        self->addresses_->DeleteAddress(Ctx(c), c.Param("brokerName"), c.Param("addressName"),
                                        Flag(c, "forceDelete")));
  });
}

void Routes::Queues(api::AreaRoutes g) {
  auto self = shared_from_this();
  g.GET("GetAllBrokerAddressQueues", "/:brokerName/:addressName", [self](http::Context& c) {
    QueueFilter f;
    f.search = Search(c);
    f.not_empty = Flag(c, "notEmpty");
    f.only_favorites = Flag(c, "onlyFavorites");
    f.only_enabled = Flag(c, "onlyEnabled");
    f.only_durable = Flag(c, "onlyDurable");
    f.has_consumers = Flag(c, "hasConsumers");
    int64_t pages = 0;
    auto r = self->queues_->GetBrokerAddressQueuesPage(
        Ctx(c), c.Param("brokerName"), c.Param("addressName"), f, Positive(c, "page", 1),
        Positive(c, "perPage", 25), pages);
    if (!r) return self->Failed(c, "failed to get artemis queues", r.error());
    models::QueueResponseDto d;
    d.queues = std::move(*r);
    d.page_count = pages;
    return OkJSON(c, d);
  });
  g.GET("GetQueueConfiguration", "/:brokerName/:addressName/:queueName/config",
        [self](http::Context& c) {
          auto r = self->queues_->GetQueueConfiguration(Ctx(c), c.Param("brokerName"),
                                                        c.Param("queueName"));
          if (!r) return self->Failed(c, "failed to get artemis queue config", r.error());
          return c.JSON(200, ConfigJSON(*r));
        });
  g.GET("GetQueueConfigurationReview", "/:brokerName/:addressName/:queueName/review",
        [self](http::Context& c) {
          return self->Json(
              c, "failed to get artemis queue review",
              self->queues_->GetQueueConfigurationReview(
                  Ctx(c), c.Param("brokerName"), c.Param("addressName"), c.Param("queueName")));
        });
  g.POST("CreateQueue", "/:brokerName/:addressName/:queueName", [self](http::Context& c) {
    CreateQueueSettings s;
    auto text = [&](std::string_view n) { return c.QueryParam(n).value_or(""); };
    auto flag_or = [&](std::string_view n, bool fallback) {
      auto v = c.QueryParam(n);
      if (!v || v->empty()) return fallback;
      return *v == "true" || *v == "1";
    };
    auto int_or = [&](std::string_view n, int64_t fallback, int64_t bad, bool narrow) {
      auto v = c.QueryParam(n);
      if (!v) return fallback;
      auto parsed = core::handler::ParseInt64(*v);
      if (!parsed || (narrow && (*parsed < INT_MIN || *parsed > INT_MAX))) return bad;
      return *parsed;
    };
    if (std::string rt = text("routingType"); !rt.empty()) s.routing_type = rt;
    s.filter = text("filter");
    s.durable = flag_or("durable", true);
    s.max_consumers = int_or("maxConsumers", -1, -1, true);
    s.purge_on_no_consumers = Flag(c, "purgeOnNoConsumers");
    s.exclusive = Flag(c, "exclusive");
    s.group_rebalance = Flag(c, "groupRebalance");
    s.group_buckets = int_or("groupBuckets", -1, -1, true);
    s.group_first_key = text("groupFirstKey");
    s.last_value = Flag(c, "lastValue");
    s.last_value_key = text("lastValueKey");
    s.non_destructive = Flag(c, "nonDestructive");
    s.consumers_before_dispatch = int_or("consumersBeforeDispatch", 0, 0, true);
    s.delay_before_dispatch = int_or("delayBeforeDispatch", -1, -1, false);
    s.auto_delete = Flag(c, "autoDelete");
    s.auto_delete_delay = int_or("autoDeleteDelay", -1, -1, false);
    s.auto_delete_message_count = int_or("autoDeleteMessageCount", -1, -1, false);
    return self->Done(c, "failed to create artemis queue",
                      self->queues_->CreateQueue(Ctx(c), c.Param("brokerName"),
                                                 c.Param("addressName"), c.Param("queueName"), s));
  });
  g.PUT("UpdateQueue", "/:brokerName/:addressName/:queueName", [self](http::Context& c) {
    QueueConfig config = {{"brokerName", c.Param("brokerName")},
                          {"addressName", c.Param("addressName")},
                          {"queueName", c.Param("queueName")}};
    if (!c.Req().body.empty()) {
      auto v = json::Parse(c.Req().body);
      if (!v || !(v->is_object() || v->is_null())) return ErrorJSON(c, 400, "invalid request body");
      if (v->is_object()) {
        for (const auto& m : v->object()) {
          if (!m.value.is_string()) return ErrorJSON(c, 400, "invalid request body");
          config[m.key] = m.value.text();
        }
      }
    }
    auto r = self->queues_->UpdateQueue(Ctx(c), c.Param("brokerName"), c.Param("queueName"),
                                        std::move(config));
    if (!r) return self->Failed(c, "failed to update artemis queue", r.error());
    return c.JSON(200, ConfigJSON(*r));
  });
  struct StateOp {
    const char* operation;
    const char* path;
    const char* op;
    const char* log;
  };
  static constexpr StateOp kStates[] = {
      {"DisableQueue", "/disable", "disable", "failed to disable artemis queue"},
      {"EnableQueue", "/enable", "enable", "failed to enable artemis queue"},
      {"PauseQueue", "/pause", "pause()", "failed to pause artemis queue"},
      {"ResumeQueue", "/resume", "resume", "failed to resume artemis queue"}};
  for (const StateOp& s : kStates) {
    g.PATCH(s.operation, std::string("/:brokerName/:addressName/:queueName") + s.path,
            [self, s](http::Context& c) {
              return self->Done(c, s.log,
                                self->queues_->QueueOperation(Ctx(c), c.Param("brokerName"),
                                                              c.Param("addressName"),
                                                              c.Param("queueName"), s.op));
            });
  }
  g.DELETE("PurgeQueue", "/:brokerName/:addressName/:queueName/purge", [self](http::Context& c) {
    auto r = self->queues_->PurgeQueue(Ctx(c), c.Param("brokerName"), c.Param("addressName"),
                                       c.Param("queueName"));
    if (!r) return self->Failed(c, "failed to purge artemis queue", r.error());
    return c.JSON(200, std::to_string(*r));
  });
  g.DELETE("DeleteQueue", "/:brokerName/:addressName/:queueName", [self](http::Context& c) {
    return self->Done(c, "failed to delete artemis queue",
                      self->queues_->DeleteQueue(Ctx(c), c.Param("brokerName"),
                                                 c.Param("queueName"), Flag(c, "removeConsumers")));
  });
}

Status Routes::RespondMessages(http::Context& c, bool all) {
  MessageQuery q;
  q.search = Search(c);
  q.from_date = Date(c, "fromDate");
  q.to_date = Date(c, "toDate");
  auto from = ParseSizeQuery(c.QueryParam("fromSize").value_or(""));
  if (!from) return ErrorJSON(c, 400, "invalid fromSize");
  auto to = ParseSizeQuery(c.QueryParam("toSize").value_or(""));
  if (!to) return ErrorJSON(c, 400, "invalid toSize");
  q.from_size = *from;
  q.to_size = *to;
  if (auto d = c.QueryParam("durable"); d && !d->empty()) q.durable = *d == "true" || *d == "1";
  auto order = c.QueryParam("orderBy");
  q.order_by = order && !order->empty() ? *order : std::string("NEWEST_FIRST");
  if (!all) {
    if (auto depth = Int(c, "searchDepth"); depth && *depth > 0) q.search_depth = depth;
  }
  auto r = messages_->ReadAllMessages(Ctx(c), c.Param("brokerName"), c.Param("addressName"),
                                      c.Param("queueName"), q);
  if (!r) return Failed(c, "failed to get artemis messages", r.error());
  models::ArtemisMessagesResponseDto d;
  if (all) {
    d.messages = std::move(*r);
    d.page_count = 1;
  } else {
    int64_t pages = 0;
    d.messages = Paginate(std::move(*r), Positive(c, "page", 1), Positive(c, "perPage", 25), pages);
    d.page_count = pages;
  }
  return OkJSON(c, d);
}

void Routes::Messages(api::AreaRoutes g) {
  auto self = shared_from_this();
  g.GET("GetMessages", "/:brokerName/:addressName/:queueName",
        [self](http::Context& c) { return self->RespondMessages(c, false); });
  g.POST("SendMessage", "/:brokerName/:addressName/:queueName", [self](http::Context& c) {
    auto message =
        core::handler::DecodeBody<models::ArtemisMessage>(c, models::ArtemisMessage::kGoType);
    if (!message) return ErrorJSON(c, 400, "invalid request body");
    auto params = SendParams(c.Req().body);
    if (!params.empty() && self->params_) {
      auto values = self->params_->HandleParams(Ctx(c), params);
      if (message->body) message->body = ReplaceMessagePlaceholders(*message->body, values);
      if (message->headers) {
        for (auto& [k, v] : *message->headers) v = ReplaceMessagePlaceholders(v, values);
      }
    }
    return self->Done(
        c, "failed to send artemis message",
        self->messages_->SendMessage(Ctx(c), c.Param("brokerName"), c.Param("addressName"),
                                     c.Param("queueName"), *message));
  });
  g.GET("GetAllMessages", "/:brokerName/:addressName/:queueName/all",
        [self](http::Context& c) { return self->RespondMessages(c, true); });
  g.GET("GetMessage", "/:brokerName/:addressName/:queueName/:id", [self](http::Context& c) {
    auto id = core::handler::ParseInt64(c.Param("id"));
    if (!id) return ErrorJSON(c, 400, "invalid message id");
    auto r = self->messages_->GetMessage(Ctx(c), c.Param("brokerName"), c.Param("addressName"),
                                         c.Param("queueName"), *id);
    if (!r) return self->Failed(c, "failed to get artemis message", r.error());
    if (!*r) return ErrorJSON(c, 404, "message not found");
    return OkJSON(c, **r);
  });
}

std::optional<std::string> OptParam(const http::Context& c, std::string_view name) {
  std::string v = c.Param(name);
  if (v.empty()) return std::nullopt;
  return v;
}

void Routes::Clients(api::AreaRoutes root) {
  auto self = shared_from_this();
  api::AreaRoutes conns = root.Sub("/connections");
  conns.GET("GetConnections", "/:brokerName", [self](http::Context& c) {
    int64_t pages = 0;
    auto r = self->clients_->GetConnectionsPage(Ctx(c).StopToken(), c.Param("brokerName"),
                                                Search(c), Positive(c, "page", 1),
                                                Positive(c, "perPage", 25), pages);
    if (!r) return self->Failed(c, "failed to get artemis connections", r.error());
    models::ConnectionResponseDto d;
    d.connections = std::move(*r);
    d.page_count = pages;
    return OkJSON(c, d);
  });
  conns.DELETE("CloseConnection", "/:brokerName/:connectionId", [self](http::Context& c) {
    return self->Done(c, "failed to close artemis connection",
                      self->clients_->CloseConnection(Ctx(c).StopToken(), c.Param("brokerName"),
                                                      c.Param("connectionId")));
  });

  auto consumers = [self](http::Context& c) {
    return self->Page(c, "failed to get artemis consumers",
                      self->clients_->GetConsumers(Ctx(c).StopToken(), c.Param("brokerName"),
                                                   OptParam(c, "addressName"),
                                                   OptParam(c, "queueName"), Search(c)),
                      &models::ConsumersResponseDto::consumers);
  };
  api::AreaRoutes cons = root.Sub("/consumers");
  cons.GET("GetBrokerConsumers", "/:brokerName", consumers);
  cons.GET("GetBrokerAddressConsumers", "/:brokerName/:addressName", consumers);
  cons.GET("GetBrokerAddressQueueConsumers", "/:brokerName/:addressName/:queueName", consumers);
  cons.DELETE("CloseConsumer", "/:brokerName/:sessionId/:consumerId", [self](http::Context& c) {
    auto r = self->clients_->CloseConsumer(Ctx(c).StopToken(), c.Param("brokerName"),
                                           c.Param("sessionId"), c.Param("consumerId"));
    if (!r) return self->Failed(c, "failed to close artemis consumer", r.error());
    if (!*r) return ErrorJSON(c, 404, "consumer not found");
    return c.NoContent(200);
  });

  auto producers = [self](http::Context& c) {
    return self->Page(c, "failed to get artemis producers",
                      self->clients_->GetProducers(Ctx(c).StopToken(), c.Param("brokerName"),
                                                   OptParam(c, "addressName"), Search(c)),
                      &models::ProducerResponseDto::producers);
  };
  api::AreaRoutes prods = root.Sub("/producers");
  prods.GET("GetBrokerProducers", "/:brokerName", producers);
  prods.GET("GetBrokerAddressProducers", "/:brokerName/:addressName", producers);

  auto sessions = [self](http::Context& c) {
    return self->Page(c, "failed to get artemis sessions",
                      self->clients_->GetSessions(Ctx(c).StopToken(), c.Param("brokerName"),
                                                  OptParam(c, "connectionId"), Search(c)),
                      &models::SessionResponseDto::sessions);
  };
  api::AreaRoutes sess = root.Sub("/sessions");
  sess.GET("GetSessions", "/:brokerName", sessions);
  sess.GET("GetConnectionSessions", "/:brokerName/:connectionId", sessions);
  sess.DELETE("CloseSession", "/:brokerName/:connectionId/:sessionId", [self](http::Context& c) {
    return self->Done(c, "failed to close artemis session",
                      self->clients_->CloseSession(Ctx(c).StopToken(), c.Param("brokerName"),
                                                   c.Param("connectionId"), c.Param("sessionId")));
  });
}

}  // namespace

Status InstallArea(http::App& app, api::ServedOperations* served,
                   const core::brokers::AdapterRegistry& adapters, AreaServices services,
                   log::Logger& logger) {
  VORN_ASSIGN_OR_RETURN(auto registered, adapters.Get(kType));
  auto adapter = std::dynamic_pointer_cast<AdapterService>(registered);
  if (!adapter) return Fail("the Artemis adapter of this build is not registered");
  adapter->GetMessageService()->SetNotifications(
      services.notifications,
      services.users ? std::make_shared<CurrentUser>(services.users) : nullptr);
  auto routes = std::make_shared<Routes>(adapter, std::move(services), logger);
  routes->Register(app, served);
  return {};
}

}  // namespace vorn::artemis
