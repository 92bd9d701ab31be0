#include "internal/core/brokers/nats/handler/routes.hpp"

#include <climits>

#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/service/consumer_service.hpp"
#include "internal/core/brokers/nats/service/convert.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::nats {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;

std::optional<std::string> TextQuery(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::optional<int64_t> Int64Query(const http::Context& c, std::string_view name) {
  auto v = TextQuery(c, name);
  if (!v) return std::nullopt;
  return core::handler::ParseInt64(*v);
}

std::optional<int64_t> IntQuery(const http::Context& c, std::string_view name) {
  auto v = Int64Query(c, name);
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return v;
}

std::optional<bool> BoolQuery(const http::Context& c, std::string_view name) {
  auto v = TextQuery(c, name);
  if (!v) return std::nullopt;
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (*v == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (*v == f) return false;
  }
  return std::nullopt;
}

// RFC 3339 with a zone, or the same date and time without one, read as UTC.
std::optional<Time> DateTimeQuery(const http::Context& c, std::string_view name) {
  auto v = TextQuery(c, name);
  if (!v) return std::nullopt;
  if (auto t = ParseRFC3339(*v)) return *t;
  if (v->find_first_of("Zz+") == std::string::npos && v->rfind('-') < 10) {
    if (auto t = ParseRFC3339(*v + "Z")) return *t;
  }
  return std::nullopt;
}

std::optional<std::string> OrderQuery(const http::Context& c) {
  auto v = TextQuery(c, "orderBy");
  if (v && (*v == "NEWEST_FIRST" || *v == "OLDEST_FIRST")) return v;
  return std::nullopt;
}

std::stop_token Stop(const http::Context& c) { return api::CallContextOf(c).stop; }

// The body as `T` (empty leaves it empty); nothing when it cannot be decoded or is not JSON.
template <class T>
std::optional<std::optional<T>> Body(const http::Context& c) {
  if (c.Req().body.empty()) return std::optional<T>(T{});
  const std::string type = c.Req().headers.Get("Content-Type");
  if (!type.empty() && type.find("json") == std::string::npos) return std::nullopt;
  auto decoded = core::handler::DecodeBody<T>(c, T::kGoType);
  if (!decoded) return std::nullopt;
  return std::optional<T>(std::move(*decoded));
}

// Each route holds the routes object, so it lives as long as the server that calls it.
class Routes : public std::enable_shared_from_this<Routes> {
 public:
  Routes(std::shared_ptr<AdapterService> a, std::shared_ptr<core::service::Auditor> audit,
         log::Logger& lg)
      : a_(std::move(a)), audit_(std::move(audit)), lg_(lg) {}

  // A service failure: input the protocol cannot carry is answered 400; anything else is logged
  // with the route's text and answered 500.
  Status Failed(http::Context& c, std::string_view what, const Error& e,
                std::optional<std::string> broker = std::nullopt) {
    if (e.Is(kErrBadInput)) return ErrorJSON(c, 400, e.Text());
    if (broker) {
      lg_.Error(what, {log::Err(e), log::F("broker", *broker)});
    } else {
      lg_.Error(what, {log::Err(e)});
    }
    return ErrorJSON(c, 500, e.Text());
  }

  template <class R>
  Status Answer(http::Context& c, std::string_view what, const Result<R>& r) {
    if (!r) return Failed(c, what, r.error());
    return OkJSON(c, *r);
  }
  Status Answer(http::Context& c, std::string_view what, const Status& st) {
    if (!st) return Failed(c, what, st.error());
    return c.NoContent(200);
  }

  void Register(http::App& app, api::ServedOperations* served) {
    api::AreaRoutes root(app, "NATS", served, "/core/nats");
    auto b = a_->GetBrokerService();
    root.GET("GetNatsBrokerReview", "/brokers/:brokerName/review",
             [this, self = shared_from_this(), b](http::Context& c) {
               std::string name = c.Param("brokerName");
               if (name.empty()) return ErrorJSON(c, 400, "brokerName is required");
               auto r = b->GetBrokerReview(name);
               if (!r) return Failed(c, "failed to get nats broker review", r.error(), name);
               return OkJSON(c, *r);
             });
    root.GET("GetNatsBrokerConfig", "/brokers/:brokerName/config",
             [this, self = shared_from_this(), b](http::Context& c) {
               std::string name = c.Param("brokerName");
               if (name.empty()) return ErrorJSON(c, 400, "brokerName is required");
               auto r = b->GetBrokerConfig(name);
               if (!r) return Failed(c, "failed to get nats broker config", r.error(), name);
               return OkJSON(c, *r);
             });
    RegisterStreams(root.Sub("/streams"));
    RegisterConsumers(root.Sub("/consumers"));
    RegisterMessages(root.Sub("/messages"));
  }

 private:
  static constexpr std::string_view kBroker = "brokerName is required";
  static constexpr std::string_view kBrokerStream = "brokerName and streamName are required";
  static constexpr std::string_view kBadBody = "invalid JSON body";

  void RegisterStreams(api::AreaRoutes g) {
    auto s = a_->GetStreamService();
    g.GET("GetNatsStream", "/get/:brokerName/:streamName",
          [this, self = shared_from_this(), s](http::Context& c) {
            auto broker = c.Param("brokerName"), stream = c.Param("streamName");
            if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
            return Answer(c, "get nats stream", s->GetStream(Stop(c), broker, stream));
          });
    g.GET("GetNatsStreams", "/:brokerName", [this, self = shared_from_this(), s](http::Context& c) {
      auto broker = c.Param("brokerName");
      if (broker.empty()) return ErrorJSON(c, 400, kBroker);
      return Answer(
          c, "list nats streams",
          s->GetAllStreams(Stop(c), broker, TextQuery(c, "subject"), TextQuery(c, "search"),
                           OrderQuery(c), BoolQuery(c, "onlyFavorites"), IntQuery(c, "page"),
                           IntQuery(c, "perPage")));
    });
    g.POST("CreateNatsStream", "/:brokerName",
           [this, self = shared_from_this(), s](http::Context& c) {
             auto broker = c.Param("brokerName");
             if (broker.empty()) return ErrorJSON(c, 400, kBroker);
             auto body = Body<models::NatsStreamCreateDto>(c);
             if (!body) return ErrorJSON(c, 400, kBadBody);
             return Answer(c, "create nats stream", s->CreateStream(Stop(c), broker, *body));
           });
    g.PUT("UpdateNatsStream", "/:brokerName/:streamName",
          [this, self = shared_from_this(), s](http::Context& c) {
            auto broker = c.Param("brokerName"), stream = c.Param("streamName");
            if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
            auto body = Body<models::NatsStreamConfigDto>(c);
            if (!body) return ErrorJSON(c, 400, kBadBody);
            return Answer(c, "update nats stream", s->UpdateStream(Stop(c), broker, stream, *body));
          });
    g.POST("PurgeNatsStream", "/:brokerName/:streamName",
           [this, self = shared_from_this(), s](http::Context& c) {
             auto broker = c.Param("brokerName"), stream = c.Param("streamName");
             if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
             return Answer(c, "purge nats stream",
                           s->PurgeStream(Stop(c), broker, stream, TextQuery(c, "subjectName")));
           });
    g.DELETE("DeleteNatsStream", "/:brokerName/:streamName",
             [this, self = shared_from_this(), s](http::Context& c) {
               auto broker = c.Param("brokerName"), stream = c.Param("streamName");
               if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
               return Answer(c, "delete nats stream",
                             s->DeleteStream(Stop(c), broker, stream, BoolQuery(c, "forceDelete")));
             });
  }

  void RegisterConsumers(api::AreaRoutes g) {
    auto s = a_->GetConsumerService();
    g.GET("GetAllNatsConsumers", "/:brokerName",
          [this, self = shared_from_this(), s](http::Context& c) {
            auto broker = c.Param("brokerName");
            if (broker.empty()) return ErrorJSON(c, 400, kBroker);
            return Answer(c, "list nats consumers (broker)",
                          s->GetAllBroker(Stop(c), broker, TextQuery(c, "search"), OrderQuery(c),
                                          IntQuery(c, "page"), IntQuery(c, "perPage")));
          });
    g.GET("GetNatsConsumers", "/:brokerName/:streamName",
          [this, self = shared_from_this(), s](http::Context& c) {
            auto broker = c.Param("brokerName"), stream = c.Param("streamName");
            if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
            return Answer(
                c, "list nats consumers (stream)",
                s->GetAllForStream(Stop(c), broker, stream, TextQuery(c, "search"), OrderQuery(c),
                                   IntQuery(c, "page"), IntQuery(c, "perPage")));
          });
    g.POST("CreateNatsConsumer", "/:brokerName",
           [this, self = shared_from_this(), s](http::Context& c) {
             auto broker = c.Param("brokerName");
             if (broker.empty()) return ErrorJSON(c, 400, kBroker);
             auto body = Body<models::NatsConsumerCreateDto>(c);
             if (!body) return ErrorJSON(c, 400, kBadBody);
             return Answer(c, "create nats consumer", s->Create(Stop(c), broker, *body));
           });
    g.DELETE("DeleteNatsConsumer", "/:brokerName/:streamName/:consumerName",
             [this, self = shared_from_this(), s](http::Context& c) {
               auto broker = c.Param("brokerName"), stream = c.Param("streamName"),
                    consumer = c.Param("consumerName");
               if (broker.empty() || stream.empty() || consumer.empty()) {
                 return ErrorJSON(c, 400, "brokerName, streamName and consumerName are required");
               }
               return Answer(
                   c, "delete nats consumer",
                   s->Delete(Stop(c), broker, stream, consumer, BoolQuery(c, "forceDelete")));
             });
  }

  static BrowseQuery QueryOf(const http::Context& c) {
    BrowseQuery q;
    q.durable_name = TextQuery(c, "durableName");
    q.subscribe_subject = TextQuery(c, "subscribeSubject");
    q.search = TextQuery(c, "search");
    q.order = OrderQuery(c);
    q.from_date = DateTimeQuery(c, "fromDate");
    q.to_date = DateTimeQuery(c, "toDate");
    q.from_size = Int64Query(c, "fromSize");
    q.to_size = Int64Query(c, "toSize");
    return q;
  }

  void RegisterMessages(api::AreaRoutes g) {
    auto s = a_->GetMessageService();
    g.GET("GetNatsMessages", "/:brokerName/:streamName",
          [this, self = shared_from_this(), s](http::Context& c) {
            auto broker = c.Param("brokerName"), stream = c.Param("streamName");
            if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
            BrowseQuery q = QueryOf(c);
            q.search_depth = IntQuery(c, "searchDepth");
            auto list = s->GetAll(Stop(c), broker, stream, q);
            if (!list) return Failed(c, "list nats messages", list.error());
            return OkJSON(
                c, PaginateNatsMessageDtos(*list, IntQuery(c, "page"), IntQuery(c, "perPage")));
          });
    auto all = [this, self = shared_from_this(), s](http::Context& c) {
      auto broker = c.Param("brokerName"), stream = c.Param("streamName");
      if (broker.empty() || stream.empty()) return ErrorJSON(c, 400, kBrokerStream);
      BrowseQuery q = QueryOf(c);
      q.search_depth = INT32_MAX;
      auto list = s->GetAll(Stop(c), broker, stream, q);
      if (!list) return Failed(c, "get all nats messages", list.error());
      return OkJSON(c, PaginateNatsMessageDtos(*list, 1, INT32_MAX));
    };
    g.GET("GetAllNatsMessages", "/:brokerName/:streamName/all", all);
    // The third segment "all" reads the whole stream; any other is a sequence number.
    g.GET("GetNatsMessage", "/:brokerName/:streamName/:seq",
          [this, self = shared_from_this(), s, all](http::Context& c) {
            auto broker = c.Param("brokerName"), stream = c.Param("streamName"),
                 seq = c.Param("seq");
            if (seq == "all") return all(c);
            if (broker.empty() || stream.empty() || seq.empty()) {
              return ErrorJSON(c, 400, "brokerName, streamName and seq are required");
            }
            auto n = core::handler::ParseInt64(seq);
            if (!n) return ErrorJSON(c, 400, "invalid seq");
            return Answer(c, "get nats message", s->GetBySequence(Stop(c), broker, stream, *n));
          });
    g.POST("SendNatsMessage", "/:brokerName/:streamName/:subjectName",
           [this, self = shared_from_this(), s](http::Context& c) {
             auto broker = c.Param("brokerName"), stream = c.Param("streamName"),
                  subject = c.Param("subjectName");
             if (broker.empty() || stream.empty() || subject.empty()) {
               return ErrorJSON(c, 400, "brokerName, streamName and subjectName are required");
             }
             auto body = Body<models::NatsSendMessage>(c);
             if (!body) return ErrorJSON(c, 400, kBadBody);
             auto st = s->Send(Stop(c), broker, stream, subject, TextQuery(c, "replyTo"), *body);
             if (!st) return Failed(c, "send nats message", st.error());
             if (audit_) {
               audit_->DoAudit(
                   "SEND_NATS_MESSAGE",
                   {{"brokerName", broker}, {"streamName", stream}, {"subjectName", subject}});
             }
             return c.NoContent(200);
           });
  }

  std::shared_ptr<AdapterService> a_;
  std::shared_ptr<core::service::Auditor> audit_;
  log::Logger& lg_;
};

}  // namespace

void RegisterRoutes(http::App& app, api::ServedOperations* served,
                    std::shared_ptr<AdapterService> adapter,
                    std::shared_ptr<core::service::Auditor> audit, log::Logger& logger) {
  std::make_shared<Routes>(std::move(adapter), std::move(audit), logger)->Register(app, served);
}

}  // namespace vorn::nats
