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

constexpr std::string_view kSpaceRequired = "brokerName and spaceName are required";
constexpr std::string_view kBadBody = "invalid request body";

std::optional<std::string> NotEmpty(const std::optional<std::string>& v) {
  if (!v || v->empty()) return std::nullopt;
  return v;
}

template <class E>
std::optional<std::string> NotEmpty(const std::optional<E>& v) {
  if (!v) return std::nullopt;
  return NotEmpty(std::optional<std::string>(v->str()));
}

// The page of a list: the page number and its size (1 and 10 when absent or below 1), the count
// of pages (at least one).
template <class T>
std::pair<int64_t, std::vector<T>> Page(std::optional<int64_t> page_param,
                                        std::optional<int64_t> per_param, std::vector<T> all) {
  const int64_t page = page_param && *page_param >= 1 ? *page_param : 1;
  const int64_t per = per_param && *per_param >= 1 ? *per_param : 10;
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

// The failure of a call answered by the operation's 500 variant with the error's text, logged
// under `message`.
template <class Internal>
Internal Failed(log::Logger* lg, std::string_view message, std::initializer_list<log::Field> fields,
                const Error& e) {
  if (lg) lg->Error(message, fields);
  return Internal(e.Text());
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

Handler::Handler(std::shared_ptr<Services> services)
    : s_(std::move(services)), lg_(s_->brokers->Logger()) {}

// Broker review and configuration.

api::Reply<api::GetServerInfoResponseObject> Handler::GetServerInfo(
    const api::CallContext& ctx, api::GetServerInfoRequestObject r) {
  auto out = s_->brokers->GetBrokerReview(ctx.stop, r.broker_name);
  if (!out) {
    return Failed<api::GetServerInfo500JSONResponse>(
        lg_, "failed to get broker review",
        {log::F("broker", r.broker_name), log::Err(out.error())}, out.error());
  }
  return api::GetServerInfo200JSONResponse(std::move(*out));
}

api::Reply<api::GetServerConfigResponseObject> Handler::GetServerConfig(
    const api::CallContext& ctx, api::GetServerConfigRequestObject r) {
  auto out = s_->brokers->GetBrokerConfig(ctx.stop, r.broker_name);
  if (!out) {
    return Failed<api::GetServerConfig500JSONResponse>(
        lg_, "failed to get broker config",
        {log::F("broker", r.broker_name), log::Err(out.error())}, out.error());
  }
  return api::GetServerConfig200JSONResponse(std::move(*out));
}

// Queues.

api::Reply<api::GetQueuesResponseObject> Handler::GetQueues(const api::CallContext& ctx,
                                                            api::GetQueuesRequestObject r) {
  auto all = s_->queues->GetQueues(ctx.stop, r.broker_name, NotEmpty(r.params.search),
                                   NotEmpty(r.params.type));
  if (!all) {
    return Failed<api::GetQueues500JSONResponse>(
        lg_, "failed to get queues", {log::F("broker", r.broker_name), log::Err(all.error())},
        all.error());
  }
  auto [count, page] = Page(r.params.page, r.params.per_page, std::move(*all));
  api::GetQueues200JSONResponse out;
  out.page_count = count;
  out.queues = std::move(page);
  return out;
}

api::Reply<api::GetTarantoolQueueReviewResponseObject> Handler::GetTarantoolQueueReview(
    const api::CallContext& ctx, api::GetTarantoolQueueReviewRequestObject r) {
  auto out = s_->queues->GetQueueReview(ctx.stop, r.broker_name, r.queue_name);
  if (!out) {
    return Failed<api::GetTarantoolQueueReview500JSONResponse>(
        lg_, "failed to get queue review",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(out.error())},
        out.error());
  }
  return api::GetTarantoolQueueReview200JSONResponse(std::move(*out));
}

api::Reply<api::GetTarantoolQueueResponseObject> Handler::GetTarantoolQueue(
    const api::CallContext& ctx, api::GetTarantoolQueueRequestObject r) {
  auto out = s_->queues->GetQueue(ctx.stop, r.broker_name, r.queue_name);
  if (!out) {
    return Failed<api::GetTarantoolQueue500JSONResponse>(
        lg_, "failed to get queue",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(out.error())},
        out.error());
  }
  return api::GetTarantoolQueue200JSONResponse(std::move(*out));
}

api::Reply<api::CreateTarantoolQueueResponseObject> Handler::CreateTarantoolQueue(
    const api::CallContext& ctx, api::CreateTarantoolQueueRequestObject r) {
  std::string type = r.params.type ? r.params.type->str() : "";
  if (type.empty()) type = "FIFO";
  if (type == "UNKNOWN") {
    if (lg_) lg_->Warn("invalid queue type, using FIFO", {log::F("type", type)});
    type = "FIFO";
  }
  const auto body = r.body.value_or(models::TarantoolCreateQueueRequestDto{});
  auto out =
      s_->queues->CreateQueue(ctx.stop, r.broker_name, r.queue_name, type, OptionsOf(body.options));
  if (!out) {
    if (out.error().Text() == "queue name must be alphanumeric (underscores allowed)") {
      return api::CreateTarantoolQueue400JSONResponse(out.error().Text());
    }
    return Failed<api::CreateTarantoolQueue500JSONResponse>(
        lg_, "failed to create queue",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(out.error())},
        out.error());
  }
  return api::CreateTarantoolQueue200JSONResponse(std::move(*out));
}

api::Reply<api::DeleteTarantoolQueueResponseObject> Handler::DeleteTarantoolQueue(
    const api::CallContext& ctx, api::DeleteTarantoolQueueRequestObject r) {
  if (auto st = s_->queues->DeleteQueue(ctx.stop, r.broker_name, r.queue_name); !st) {
    return Failed<api::DeleteTarantoolQueue500JSONResponse>(
        lg_, "failed to delete queue",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(st.error())},
        st.error());
  }
  return api::DeleteTarantoolQueue200Response();
}

// Spaces.

api::Reply<api::GetAllSpacesResponseObject> Handler::GetAllSpaces(
    const api::CallContext& ctx, api::GetAllSpacesRequestObject r) {
  auto all = s_->spaces->GetSpaces(ctx.stop, r.broker_name, NotEmpty(r.params.search));
  if (!all) {
    return Failed<api::GetAllSpaces500JSONResponse>(
        lg_, "failed to get spaces", {log::F("broker", r.broker_name), log::Err(all.error())},
        all.error());
  }
  auto [count, page] = Page(r.params.page, r.params.per_page, std::move(*all));
  api::GetAllSpaces200JSONResponse out;
  out.page_count = count;
  out.spaces = std::move(page);
  return out;
}

api::Reply<api::GetSpaceResponseObject> Handler::GetSpace(const api::CallContext& ctx,
                                                          api::GetSpaceRequestObject r) {
  auto out = s_->spaces->GetSpace(ctx.stop, r.broker_name, r.space_name);
  if (!out) {
    return Failed<api::GetSpace500JSONResponse>(
        lg_, "failed to get space",
        {log::F("broker", r.broker_name), log::F("space", r.space_name), log::Err(out.error())},
        out.error());
  }
  return api::GetSpace200JSONResponse(std::move(*out));
}

api::Reply<api::CreateSpaceResponseObject> Handler::CreateSpace(const api::CallContext& ctx,
                                                                api::CreateSpaceRequestObject r) {
  auto out = s_->spaces->CreateSpace(ctx.stop, r.broker_name, r.space_name,
                                     r.body.value_or(models::TarantoolCreateSpaceRequestDto{}));
  if (!out) {
    return Failed<api::CreateSpace500JSONResponse>(
        lg_, "failed to create space",
        {log::F("broker", r.broker_name), log::F("space", r.space_name), log::Err(out.error())},
        out.error());
  }
  return api::CreateSpace200JSONResponse(std::move(*out));
}

api::Reply<api::DeleteSpaceResponseObject> Handler::DeleteSpace(const api::CallContext& ctx,
                                                                api::DeleteSpaceRequestObject r) {
  if (auto st = s_->spaces->DeleteSpace(ctx.stop, r.broker_name, r.space_name); !st) {
    return Failed<api::DeleteSpace500JSONResponse>(
        lg_, "failed to delete space",
        {log::F("broker", r.broker_name), log::F("space", r.space_name), log::Err(st.error())},
        st.error());
  }
  return api::DeleteSpace200Response();
}

// Tasks.

api::Reply<api::GetQueueTasksResponseObject> Handler::GetQueueTasks(
    const api::CallContext& ctx, api::GetQueueTasksRequestObject r) {
  auto all = s_->tasks->GetTasks(ctx.stop, r.broker_name, r.queue_name, NotEmpty(r.params.search),
                                 NotEmpty(r.params.order_by), NotEmpty(r.params.status));
  if (!all) {
    return Failed<api::GetQueueTasks500JSONResponse>(
        lg_, "failed to get tasks",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(all.error())},
        all.error());
  }
  auto [count, page] = Page(r.params.page, r.params.per_page, std::move(*all));
  api::GetQueueTasks200JSONResponse out;
  out.page_count = count;
  out.tasks = std::move(page);
  return out;
}

api::Reply<api::CreateQueueTaskResponseObject> Handler::CreateQueueTask(
    const api::CallContext& ctx, api::CreateQueueTaskRequestObject r) {
  const auto body = r.body.value_or(models::TarantoolCreateTaskRequestDto{});
  Value options = OptionsOf(body.options);
  if (options.is_nil()) options = Value::MakeMap();
  if (auto st = s_->tasks->CreateTask(ctx.stop, r.broker_name, r.queue_name, body.data.value_or(""),
                                      options);
      !st) {
    return Failed<api::CreateQueueTask500JSONResponse>(
        lg_, "failed to create task",
        {log::F("broker", r.broker_name), log::F("queue", r.queue_name), log::Err(st.error())},
        st.error());
  }
  return api::CreateQueueTask200Response();
}

api::Reply<api::DeleteQueueTaskResponseObject> Handler::DeleteQueueTask(
    const api::CallContext& ctx, api::DeleteQueueTaskRequestObject r) {
  if (auto st = OnTask(ctx, r.broker_name, r.queue_name, r.task_id, "failed to delete task",
                       &TaskService::DeleteTask);
      !st) {
    return api::DeleteQueueTask500JSONResponse(st.error().Text());
  }
  return api::DeleteQueueTask200Response();
}

api::Reply<api::BuryQueueTaskResponseObject> Handler::BuryQueueTask(
    const api::CallContext& ctx, api::BuryQueueTaskRequestObject r) {
  if (auto st = OnTask(ctx, r.broker_name, r.queue_name, r.task_id, "failed to bury task",
                       &TaskService::BuryTask);
      !st) {
    return api::BuryQueueTask500JSONResponse(st.error().Text());
  }
  return api::BuryQueueTask200Response();
}

api::Reply<api::AcknowledgeQueueTaskResponseObject> Handler::AcknowledgeQueueTask(
    const api::CallContext& ctx, api::AcknowledgeQueueTaskRequestObject r) {
  if (auto st = OnTask(ctx, r.broker_name, r.queue_name, r.task_id, "failed to acknowledge task",
                       &TaskService::AcknowledgeTask);
      !st) {
    return api::AcknowledgeQueueTask500JSONResponse(st.error().Text());
  }
  return api::AcknowledgeQueueTask200Response();
}

Status Handler::OnTask(const api::CallContext& ctx, const std::string& broker,
                       const std::string& queue, int64_t id, std::string_view log_message,
                       TaskCall call) {
  auto st = ((*s_->tasks).*call)(ctx.stop, broker, queue, id);
  if (!st && lg_) {
    lg_->Error(log_message, {log::F("broker", broker), log::F("queue", queue), log::F("taskId", id),
                             log::Err(st.error())});
  }
  return st;
}

// Tuples.

namespace {

// A page of tuples: the count of pages, and the tuples unless there are none.
struct TuplesPage final : api::GetTuplesResponseObject {
  int64_t count = 0;
  std::vector<models::TarantoolTupleDto> tuples;
  Status VisitGetTuplesResponse(http::Context& w) const override {
    json::Writer jw;
    jw.BeginObject();
    jw.Key("pageCount");
    jw.Int(count);
    if (!tuples.empty()) {
      jw.Key("tuples");
      jw.BeginArray();
      for (const auto& t : tuples) VORN_TRY(WriteTuple(jw, t));
      jw.EndArray();
    }
    jw.EndObject();
    return w.JSON(200, jw.text());
  }
};

}  // namespace

api::Reply<api::GetTuplesResponseObject> Handler::GetTuples(const api::CallContext& ctx,
                                                            api::GetTuplesRequestObject r) {
  auto all =
      s_->tuples->GetTuples(ctx.stop, r.broker_name, r.space_name, NotEmpty(r.params.search));
  if (!all) {
    return Failed<api::GetTuples500JSONResponse>(
        lg_, "failed to get tuples",
        {log::F("broker", r.broker_name), log::F("space", r.space_name), log::Err(all.error())},
        all.error());
  }
  auto [count, page] = Page(r.params.page, r.params.per_page, std::move(*all));
  TuplesPage out;
  out.count = count;
  out.tuples = std::move(page);
  return out;
}

// The two tuple routes read their bodies as JSON documents in member order.
void RegisterRoutes(http::App& app, api::ServedOperations* served, std::shared_ptr<Services> s) {
  api::AreaRoutes g(app, "Tarantool", served, "/core/tarantool");
  log::Logger* lg = s->brokers->Logger();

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
           auto r = s->tuples->InsertTuple(c.StopToken(), broker, space, list);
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
        if (auto st = s->tuples->DeleteTuple(c.StopToken(), broker, space, index->text(), key);
            !st) {
          return Fail500(c, lg, "failed to delete tuple",
                         {log::F("broker", broker), log::F("space", space),
                          log::F("index", index->text()), log::Err(st.error())},
                         st.error());
        }
        return c.NoContent(200);
      });
}

}  // namespace vorn::tarantool
