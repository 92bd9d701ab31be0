#include "internal/core/brokers/tarantool/handler/routes.hpp"

#include <charconv>
#include <cmath>

#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;

constexpr std::string_view kBrokerRequired = "brokerName is required";
constexpr std::string_view kQueueRequired = "brokerName and queueName are required";
constexpr std::string_view kSpaceRequired = "brokerName and spaceName are required";
constexpr std::string_view kTaskRequired = "brokerName, queueName and taskId are required";
constexpr std::string_view kBadBody = "invalid request body";

// The request's stop token: it fires when the client hangs up or the request's deadline passes.
std::stop_token Stop(const http::Context& c) { return c.StopToken(); }

std::optional<std::string> NotEmpty(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

int64_t PageParam(const http::Context& c, std::string_view name, int64_t fallback) {
  auto v = c.QueryParam(name);
  if (!v) return fallback;
  auto n = core::handler::ParseInt64(*v);
  return n && *n >= 1 ? *n : fallback;
}

// The page of a list: the page number and its size from the query, the count of pages (at
// least one).
template <class T>
std::pair<int64_t, std::vector<T>> Page(const http::Context& c, std::vector<T> all) {
  const int64_t page = PageParam(c, "page", 1);
  const int64_t per = PageParam(c, "perPage", 10);
  const int64_t size = static_cast<int64_t>(all.size());
  int64_t count = std::max<int64_t>(1, (size + per - 1) / per);
  std::vector<T> out;
  if (page - 1 < (size + per - 1) / per) {
    int64_t from = (page - 1) * per;
    int64_t to = std::min(size, from + per);
    for (int64_t i = from; i < to; ++i) out.push_back(std::move(all[static_cast<size_t>(i)]));
  }
  return {count, std::move(out)};
}

Status Fail500(http::Context& c, log::Logger* lg, std::string_view message,
               std::initializer_list<log::Field> fields, const Error& e) {
  if (lg) lg->Error(message, fields);
  return ErrorJSON(c, 500, e.Text());
}

Result<json::Value> BodyJson(const http::Context& c) {
  if (c.Req().body.empty()) return json::Value::MakeObject();
  auto v = json::Parse(c.Req().body);
  if (!v || !v->is_object()) return Fail(std::string(kBadBody));
  return v;
}

Value OptionsOf(const std::optional<std::map<std::string, json::Value>>& options) {
  if (!options) return Value();
  Value::Map m;
  for (const auto& [k, v] : *options) m.emplace_back(Value::String(k), FromJson(v));
  return Value::MakeMap(std::move(m));
}

// One tuple as the answer writes it.
Status WriteTuple(json::Writer& w, const models::TarantoolTupleDto& t) {
  w.BeginObject();
  if (t.values && !t.values->empty()) {
    w.Key("values");
    w.BeginArray();
    for (const auto& m : *t.values) {
      if (m.size() == 1 && m.begin()->first == "value") {
        VORN_TRY(json::ToJson(w, m.begin()->second));
      } else {
        w.BeginObject();
        for (const auto& [k, v] : m) {
          w.Key(k);
          VORN_TRY(json::ToJson(w, v));
        }
        w.EndObject();
      }
    }
    w.EndArray();
  }
  if (t.formatted_values && !t.formatted_values->empty()) {
    w.Key("formattedValues");
    w.BeginObject();
    for (const auto& [k, v] : *t.formatted_values) {
      w.Key(k);
      VORN_TRY(json::ToJson(w, ParseFormattedValue(v)));
    }
    w.EndObject();
  }
  w.EndObject();
  return {};
}

}  // namespace

json::Value ParseFormattedValue(const std::string& text) {
  if (text == "true") return json::Value::Bool(true);
  if (text == "false") return json::Value::Bool(false);
  const char* b = text.data();
  const char* e = b + text.size();
  const char* digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? b + 1 : b;
  if (digits < e && std::all_of(digits, e, [](char ch) { return ch >= '0' && ch <= '9'; })) {
    int64_t n = 0;
    const char* from = text[0] == '+' ? b + 1 : b;
    if (auto r = std::from_chars(from, e, n); r.ec == std::errc() && r.ptr == e) {
      return json::Value::Int(n);
    }
    // An integer beyond 64 bits signed (an unsigned field, a big number) keeps every digit.
    if (*digits != '0') {
      return json::Value::Number(text[0] == '+' ? text.substr(1) : text);
    }
  }
  if (digits < e && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    double d = 0;
    const char* from = text[0] == '+' ? b + 1 : b;
    if (auto r = std::from_chars(from, e, d);
        r.ec == std::errc() && r.ptr == e && std::isfinite(d)) {
      if (auto f = json::FormatFloat64(d)) return json::Value::Number(*f);
    }
  }
  return json::Value::String(text);
}

Services::Services(std::shared_ptr<BrokerService> b)
    : brokers(std::move(b)),
      spaces(std::make_shared<SpaceService>(brokers)),
      tuples(std::make_shared<TupleService>(brokers, spaces)),
      queues(std::make_shared<QueueService>(brokers)),
      tasks(std::make_shared<TaskService>(brokers, queues, tuples)) {}

void RegisterRoutes(http::App& app, api::ServedOperations* served, std::shared_ptr<Services> s) {
  api::AreaRoutes g(app, "Tarantool", served, "/core/tarantool");
  log::Logger* lg = s->brokers->Logger();

  // Broker review and configuration.
  g.GET("GetServerInfo", "/:brokerName/review", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName");
    if (broker.empty()) return ErrorJSON(c, 400, kBrokerRequired);
    auto r = s->brokers->GetBrokerReview(Stop(c), broker);
    if (!r) {
      return Fail500(c, lg, "failed to get broker review",
                     {log::F("broker", broker), log::Err(r.error())}, r.error());
    }
    return OkJSON(c, *r);
  });
  g.GET("GetServerConfig", "/:brokerName/config", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName");
    if (broker.empty()) return ErrorJSON(c, 400, kBrokerRequired);
    auto r = s->brokers->GetBrokerConfig(Stop(c), broker);
    if (!r) {
      return Fail500(c, lg, "failed to get broker config",
                     {log::F("broker", broker), log::Err(r.error())}, r.error());
    }
    return OkJSON(c, *r);
  });

  // Queues.
  g.GET("GetQueues", "/:brokerName/queues", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName");
    if (broker.empty()) return ErrorJSON(c, 400, kBrokerRequired);
    auto r = s->queues->GetQueues(Stop(c), broker, NotEmpty(c, "search"), NotEmpty(c, "type"));
    if (!r) {
      return Fail500(c, lg, "failed to get queues", {log::F("broker", broker), log::Err(r.error())},
                     r.error());
    }
    auto [count, page] = Page(c, std::move(*r));
    models::TarantoolQueueResponseDto out;
    out.page_count = count;
    out.queues = std::move(page);
    return OkJSON(c, out);
  });
  g.GET("GetTarantoolQueueReview", "/:brokerName/queues/:queueName/review",
        [s, lg](http::Context& c) -> Status {
          std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
          if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
          auto r = s->queues->GetQueueReview(Stop(c), broker, queue);
          if (!r) {
            return Fail500(c, lg, "failed to get queue review",
                           {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())},
                           r.error());
          }
          return OkJSON(c, *r);
        });
  g.GET("GetTarantoolQueue", "/:brokerName/queues/:queueName", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
    if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
    auto r = s->queues->GetQueue(Stop(c), broker, queue);
    if (!r) {
      return Fail500(c, lg, "failed to get queue",
                     {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())},
                     r.error());
    }
    return OkJSON(c, *r);
  });
  g.POST("CreateTarantoolQueue", "/:brokerName/queues/:queueName",
         [s, lg](http::Context& c) -> Status {
           std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
           if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
           auto body = core::handler::DecodeBody<models::TarantoolCreateQueueRequestDto>(
               c, "models.TarantoolCreateQueueRequestDto");
           if (!body) return ErrorJSON(c, 400, kBadBody);
           std::string type = c.QueryParam("type").value_or("");
           if (type.empty()) type = "FIFO";
           if (type == "UNKNOWN") {
             if (lg) lg->Warn("invalid queue type, using FIFO", {log::F("type", type)});
             type = "FIFO";
           }
           auto r = s->queues->CreateQueue(Stop(c), broker, queue, type, OptionsOf(body->options));
           if (!r) {
             if (r.error().Text() == "queue name must be alphanumeric (underscores allowed)") {
               return ErrorJSON(c, 400, r.error().Text());
             }
             return Fail500(c, lg, "failed to create queue",
                            {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())},
                            r.error());
           }
           return OkJSON(c, *r);
         });
  g.DELETE("DeleteTarantoolQueue", "/:brokerName/queues/:queueName",
           [s, lg](http::Context& c) -> Status {
             std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
             if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
             if (auto st = s->queues->DeleteQueue(Stop(c), broker, queue); !st) {
               return Fail500(
                   c, lg, "failed to delete queue",
                   {log::F("broker", broker), log::F("queue", queue), log::Err(st.error())},
                   st.error());
             }
             return c.NoContent(200);
           });

  // Spaces.
  g.GET("GetAllSpaces", "/:brokerName/spaces", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName");
    if (broker.empty()) return ErrorJSON(c, 400, kBrokerRequired);
    auto r = s->spaces->GetSpaces(Stop(c), broker, NotEmpty(c, "search"));
    if (!r) {
      return Fail500(c, lg, "failed to get spaces", {log::F("broker", broker), log::Err(r.error())},
                     r.error());
    }
    auto [count, page] = Page(c, std::move(*r));
    models::TarantoolSpacesResponseDto out;
    out.page_count = count;
    out.spaces = std::move(page);
    return OkJSON(c, out);
  });
  g.GET("GetSpace", "/:brokerName/spaces/:spaceName", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
    if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
    auto r = s->spaces->GetSpace(Stop(c), broker, space);
    if (!r) {
      return Fail500(c, lg, "failed to get space",
                     {log::F("broker", broker), log::F("space", space), log::Err(r.error())},
                     r.error());
    }
    return OkJSON(c, *r);
  });
  g.POST("CreateSpace", "/:brokerName/spaces/:spaceName", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
    if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
    auto body = core::handler::DecodeBody<models::TarantoolCreateSpaceRequestDto>(
        c, "models.TarantoolCreateSpaceRequestDto");
    if (!body) return ErrorJSON(c, 400, kBadBody);
    auto r = s->spaces->CreateSpace(Stop(c), broker, space, *body);
    if (!r) {
      return Fail500(c, lg, "failed to create space",
                     {log::F("broker", broker), log::F("space", space), log::Err(r.error())},
                     r.error());
    }
    return OkJSON(c, *r);
  });
  g.DELETE("DeleteSpace", "/:brokerName/spaces/:spaceName", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
    if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
    if (auto st = s->spaces->DeleteSpace(Stop(c), broker, space); !st) {
      return Fail500(c, lg, "failed to delete space",
                     {log::F("broker", broker), log::F("space", space), log::Err(st.error())},
                     st.error());
    }
    return c.NoContent(200);
  });

  // Tasks.
  g.GET("GetQueueTasks", "/:brokerName/:queueName/tasks", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
    if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
    auto r = s->tasks->GetTasks(Stop(c), broker, queue, NotEmpty(c, "search"),
                                NotEmpty(c, "orderBy"), NotEmpty(c, "status"));
    if (!r) {
      return Fail500(c, lg, "failed to get tasks",
                     {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())},
                     r.error());
    }
    auto [count, page] = Page(c, std::move(*r));
    models::TarantoolQueueTasksResponseDto out;
    out.page_count = count;
    out.tasks = std::move(page);
    return OkJSON(c, out);
  });
  g.POST("CreateQueueTask", "/:brokerName/:queueName/tasks", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
    if (broker.empty() || queue.empty()) return ErrorJSON(c, 400, kQueueRequired);
    auto body = core::handler::DecodeBody<models::TarantoolCreateTaskRequestDto>(
        c, "models.TarantoolCreateTaskRequestDto");
    if (!body) return ErrorJSON(c, 400, kBadBody);
    Value options = OptionsOf(body->options);
    if (options.is_nil()) options = Value::MakeMap();
    if (auto st = s->tasks->CreateTask(Stop(c), broker, queue, body->data.value_or(""), options);
        !st) {
      return Fail500(c, lg, "failed to create task",
                     {log::F("broker", broker), log::F("queue", queue), log::Err(st.error())},
                     st.error());
    }
    return c.NoContent(200);
  });
  struct TaskRoute {
    const char* operation;
    const char* method;
    const char* pattern;
    const char* log_message;
    Status (TaskService::*call)(std::stop_token, std::string_view, std::string_view, int64_t);
  };
  for (const TaskRoute& t : {
           TaskRoute{"DeleteQueueTask", "DELETE", "/:brokerName/:queueName/tasks/:taskId",
                     "failed to delete task", &TaskService::DeleteTask},
           TaskRoute{"BuryQueueTask", "PATCH", "/:brokerName/:queueName/tasks/:taskId/bury",
                     "failed to bury task", &TaskService::BuryTask},
           TaskRoute{"AcknowledgeQueueTask", "PATCH",
                     "/:brokerName/:queueName/tasks/:taskId/acknowledge",
                     "failed to acknowledge task", &TaskService::AcknowledgeTask},
       }) {
    g.Replace(t.operation, t.method, t.pattern, [s, lg, t](http::Context& c) -> Status {
      std::string broker = c.Param("brokerName"), queue = c.Param("queueName");
      std::string id_text = c.Param("taskId");
      if (broker.empty() || queue.empty() || id_text.empty()) {
        return ErrorJSON(c, 400, kTaskRequired);
      }
      auto id = core::handler::ParseInt64(id_text);
      if (!id) return ErrorJSON(c, 400, "taskId must be a valid integer");
      if (auto st = ((*s->tasks).*t.call)(Stop(c), broker, queue, *id); !st) {
        return Fail500(c, lg, t.log_message,
                       {log::F("broker", broker), log::F("queue", queue), log::F("taskId", *id),
                        log::Err(st.error())},
                       st.error());
      }
      return c.NoContent(200);
    });
  }

  // Tuples.
  g.GET("GetTuples", "/:brokerName/spaces/:spaceName/tuples", [s, lg](http::Context& c) -> Status {
    std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
    if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
    auto r = s->tuples->GetTuples(Stop(c), broker, space, NotEmpty(c, "search"));
    if (!r) {
      return Fail500(c, lg, "failed to get tuples",
                     {log::F("broker", broker), log::F("space", space), log::Err(r.error())},
                     r.error());
    }
    auto [count, page] = Page(c, std::move(*r));
    json::Writer w;
    w.BeginObject();
    w.Key("pageCount");
    w.Int(count);
    if (!page.empty()) {
      w.Key("tuples");
      w.BeginArray();
      for (const auto& t : page) VORN_TRY(WriteTuple(w, t));
      w.EndArray();
    }
    w.EndObject();
    return c.JSON(200, w.text());
  });
  g.POST("InsertTuple", "/:brokerName/spaces/:spaceName/tuples",
         [s, lg](http::Context& c) -> Status {
           std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
           if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
           auto body = BodyJson(c);
           if (!body) return ErrorJSON(c, 400, kBadBody);
           const json::Value* values = body->Find("values");
           if (values && !values->is_null() && !values->is_array()) {
             return ErrorJSON(c, 400, kBadBody);
           }
           Value list = values && values->is_array() ? FromJson(*values) : Value::List();
           auto r = s->tuples->InsertTuple(Stop(c), broker, space, list);
           if (!r) {
             return Fail500(c, lg, "failed to insert tuple",
                            {log::F("broker", broker), log::F("space", space), log::Err(r.error())},
                            r.error());
           }
           json::Writer w;
           VORN_TRY(WriteTuple(w, *r));
           return c.JSON(200, w.text());
         });
  g.DELETE(
      "DeleteTuple", "/:brokerName/spaces/:spaceName/tuples", [s, lg](http::Context& c) -> Status {
        std::string broker = c.Param("brokerName"), space = c.Param("spaceName");
        if (broker.empty() || space.empty()) return ErrorJSON(c, 400, kSpaceRequired);
        auto body = BodyJson(c);
        if (!body) return ErrorJSON(c, 400, kBadBody);
        const json::Value* index = body->Find("index");
        const json::Value* value = body->Find("value");
        if ((index && !index->is_null() && !index->is_string()) ||
            (value && !value->is_null() && !value->is_object())) {
          return ErrorJSON(c, 400, kBadBody);
        }
        if (!index || !index->is_string() || index->text().empty() || !value || value->is_null()) {
          return ErrorJSON(c, 400, "index and value must be provided");
        }
        // The key: the only member's value, or the members' values in their order.
        Value key;
        const auto& members = value->object();
        if (members.size() == 1) {
          key = FromJson(members.front().value);
        } else if (members.size() > 1) {
          Value::Array parts;
          for (const auto& m : members) parts.push_back(FromJson(m.value));
          key = Value::List(std::move(parts));
        }
        if (auto st = s->tuples->DeleteTuple(Stop(c), broker, space, index->text(), key); !st) {
          return Fail500(c, lg, "failed to delete tuple",
                         {log::F("broker", broker), log::F("space", space),
                          log::F("index", index->text()), log::Err(st.error())},
                         st.error());
        }
        return c.NoContent(200);
      });
}

}  // namespace vorn::tarantool
