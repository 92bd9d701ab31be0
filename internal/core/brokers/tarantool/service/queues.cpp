#include "internal/core/brokers/tarantool/service/queues.hpp"

#include <algorithm>

#include "internal/core/brokers/named_fields.hpp"
#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {
namespace {

constexpr std::string_view kQueueList =
    "\n\t\tlocal result = {}\n\t\tfor _, tuple in box.space._queue:pairs() do\n\t\t\ttable.insert("
    "result, tuple)\n\t\tend\n\t\treturn result\n\t";
constexpr std::string_view kQueueLookup =
    "\n\t\tlocal queue = require('queue')\n\t\tif queue.tube[%s] == nil then\n\t\t\treturn "
    "nil\n\t\tend\n\t\tfor _, tuple in box.space._queue:pairs() do\n\t\t\tif tuple[1] == %s "
    "then\n\t\t\t\treturn {tuple}\n\t\t\tend\n\t\tend\n\t\treturn nil\n\t";
constexpr std::string_view kQueueStatistics =
    "\n\t\tlocal queue = require('queue')\n\t\tlocal tube_name = %s\n\t\tlocal tube_tuple = "
    "nil\n\t\tfor _, t in box.space._queue:pairs() do\n\t\t\tif t[1] == tube_name "
    "then\n\t\t\t\ttube_tuple = t\n\t\t\t\tbreak\n\t\t\tend\n\t\tend\n\t\tif tube_tuple == nil "
    "then\n\t\t\treturn nil\n\t\tend\n\t\tlocal space_name = tube_tuple[3]\n\t\tlocal stats = "
    "queue.statistics(space_name)\n\t\treturn require('json').encode(stats)\n\t";
constexpr std::string_view kDeleteQueue =
    "\n\t\tlocal queue = require('queue')\n\t\tif queue.tube[%s] == nil then\n\t\t\terror(\"Queue "
    "not found: %s\")\n\t\tend\n\t\tqueue.tube[%s]:drop()\n\t\treturn true\n\t";
constexpr std::string_view kDeleteTask =
    "\n\t\tlocal queue = require('queue')\n\t\tqueue.tube[%s]:delete(%d)\n\t\treturn true\n\t";
constexpr std::string_view kBuryTask =
    "\n\t\tlocal queue = require('queue')\n\t\tqueue.tube[%s]:bury(%d)\n\t\treturn true\n\t";
constexpr std::string_view kAckTask =
    "\n\t\tlocal queue = require('queue')\n\t\tqueue.tube[%s]:ack(%d)\n\t\treturn true\n\t";

struct TypeName {
  std::string_view api, module;
};
constexpr TypeName kTypes[] = {{"FIFO", "fifo"},
                               {"FIFO_TTL", "fifottl"},
                               {"UTUBE", "utube"},
                               {"UTUBE_TTL", "utubettl"},
                               {"LIM_FIFO_TTL", "limfifottl"}};

bool IsQueueName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string ApiType(const Value& v) {
  if (v.is_string()) {
    for (const TypeName& t : kTypes) {
      if (t.module == v.text()) return std::string(t.api);
    }
  }
  return "UNKNOWN";
}

std::string SettledType(std::string_view api) {
  for (const TypeName& t : kTypes) {
    if (t.api == api) return std::string(api);
  }
  return "FIFO";
}

std::map<std::string, json::Value> JsonMap(const Value::Map& m) {
  std::map<std::string, json::Value> out;
  for (const auto& [k, v] : m) out[k.text()] = JsonOf(v);
  return out;
}

int64_t Member(const Value& obj, std::string_view key) {
  const Value* v = obj.Find(key);
  return v ? SafeLong(*v) : 0;
}

using core::brokers::NamedField;
using TaskStats = models::TarantoolQueueTaskStats;
using CallStats = models::TarantoolQueueCallStats;

// The members of the statistics' "tasks" and "calls".
constexpr NamedField<TaskStats, std::optional<int64_t>> kTaskCounts[] = {
    {&TaskStats::total, "total"},   {&TaskStats::ready, "ready"},     {&TaskStats::taken, "taken"},
    {&TaskStats::buried, "buried"}, {&TaskStats::delayed, "delayed"}, {&TaskStats::done, "done"},
};
constexpr NamedField<CallStats, std::optional<int64_t>> kCallCounts[] = {
    {&CallStats::put, "put"},     {&CallStats::take, "take"},  {&CallStats::ack, "ack"},
    {&CallStats::bury, "bury"},   {&CallStats::kick, "kick"},  {&CallStats::release, "release"},
    {&CallStats::touch, "touch"}, {&CallStats::ttl, "ttl"},    {&CallStats::ttr, "ttr"},
    {&CallStats::delay, "delay"}, {&CallStats::dlt, "delete"},
};

std::optional<std::map<std::string, json::Value>> ToTaskData(const Value& v) {
  if (v.is_nil()) return std::nullopt;
  Value safe = ToJSONSafe(v);
  if (safe.is_text_map()) return JsonMap(safe.map());
  return std::map<std::string, json::Value>{{"value", JsonOf(safe)}};
}

}  // namespace

std::string ModuleTypeName(std::string_view api_type) {
  for (const TypeName& t : kTypes) {
    if (t.api == api_type) return std::string(t.module);
  }
  return "fifo";
}

std::optional<models::TarantoolQueueDto> ParseQueueTuple(const Value::Array& tuple,
                                                         log::Logger* logger) {
  if (tuple.size() < 5) {
    if (logger) {
      logger->Warn("skipping malformed _queue tuple",
                   {log::F("size", static_cast<int64_t>(tuple.size())),
                    log::F("tuple", TextForm(Value::List(tuple)))});
    }
    return std::nullopt;
  }
  models::TarantoolQueueDto q;
  q.name = tuple[0].is_nil() ? "" : TextForm(tuple[0]);
  q.id = SafeLong(tuple[1]);
  q.space_name = tuple[2].is_nil() ? "" : TextForm(tuple[2]);
  q.type = ApiType(tuple[3]);
  Value::Map opts;
  if (CastToMap(tuple[4], opts) && !opts.empty())
    q.options = JsonMap(ToJSONSafe(Value::MakeMap(opts)).map());
  return q;
}

Status QueueService::CheckQueueModuleAvailable(std::stop_token stop, Connection& c) {
  if (auto r = c.Eval("require('queue')", {}, stop); !r) {
    return FailWrap("queue module is unavailable", r.error());
  }
  return {};
}

Result<std::vector<models::TarantoolQueueDto>> QueueService::GetQueues(
    std::stop_token stop, std::string_view broker, const std::optional<std::string>& search,
    const std::optional<std::string>& type) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  VORN_TRY(CheckQueueModuleAvailable(stop, *c.conn));
  log::Logger* lg = brokers_->Logger();
  auto r = c.conn->Eval(kQueueList, {}, stop);
  if (!r) {
    if (lg) lg->Error("failed to fetch queues", {log::F("broker", broker), log::Err(r.error())});
    return FailWrap("failed to retrieve Tarantool queues", r.error());
  }
  std::vector<models::TarantoolQueueDto> out;
  if (r->empty() || !r->front().is_array()) return out;
  for (const Value& e : r->front().array()) {
    if (!e.is_array()) continue;
    auto q = ParseQueueTuple(e.array(), lg);
    if (!q) continue;
    if (search && q->name->find(*search) == std::string::npos) continue;
    if (type && q->type->str() != *type) continue;
    out.push_back(std::move(*q));
  }
  return out;
}

Result<models::TarantoolQueueDto> QueueService::GetQueue(std::stop_token stop,
                                                         std::string_view broker,
                                                         std::string_view queue) {
  if (queue.empty()) return Fail("queue name must not be null or empty");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  VORN_TRY(CheckQueueModuleAvailable(stop, *c.conn));
  const std::string quoted = QuoteLuaString(queue);
  auto r = c.conn->Eval(FillTemplate(kQueueLookup, {quoted, quoted}), {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to fetch queue",
                {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    }
    return FailWrap("failed to retrieve Tarantool queue", r.error());
  }
  if (r->empty() || r->front().is_nil()) return Failf("queue not found: {}", queue);
  const Value& first = r->front();
  if (!first.is_array()) return Failf("unexpected response format for queue: {}", queue);
  if (first.array().empty()) return Failf("queue not found: {}", queue);
  if (!first.array().front().is_array()) return Failf("malformed queue tuple for: {}", queue);
  auto q = ParseQueueTuple(first.array().front().array(), brokers_->Logger());
  if (!q) return Failf("failed to parse queue data for: {}", queue);
  return std::move(*q);
}

Result<models::TarantoolQueueReviewDto> QueueService::GetQueueReview(std::stop_token stop,
                                                                     std::string_view broker,
                                                                     std::string_view queue) {
  if (queue.empty()) return Fail("queue name must not be null or empty");
  VORN_TRY(GetQueue(stop, broker, queue));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto r = c.conn->Eval(FillTemplate(kQueueStatistics, {QuoteLuaString(queue)}), {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to fetch queue statistics",
                {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    }
    return FailWrap("failed to retrieve Tarantool queue statistics", r.error());
  }
  std::string text = EvalResultText(*r);
  if (text.empty()) return Fail("unexpected response from queue.statistics");
  auto stats = ParseJson(text);
  if (!stats) return FailWrap("failed to parse queue statistics", stats.error());
  if (!stats->is_map()) return FailWrap("failed to parse queue statistics", Error("not an object"));
  models::TarantoolQueueReviewDto out;
  if (const Value* t = stats->Find("tasks"); t && t->is_map()) {
    TaskStats s;
    core::brokers::FillNamed(s, kTaskCounts, [&](std::string_view m) { return Member(*t, m); });
    out.tasks = s;
  }
  if (const Value* k = stats->Find("calls"); k && k->is_map()) {
    CallStats s;
    core::brokers::FillNamed(s, kCallCounts, [&](std::string_view m) { return Member(*k, m); });
    out.calls = s;
  }
  return out;
}

Result<models::TarantoolQueueDto> QueueService::CreateQueue(std::stop_token stop,
                                                            std::string_view broker,
                                                            std::string_view queue,
                                                            std::string_view type,
                                                            const Value& options) {
  if (!IsQueueName(queue)) {
    return Fail("queue name must be alphanumeric (underscores allowed)");
  }
  const std::string settled = SettledType(type);
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  VORN_TRY(CheckQueueModuleAvailable(stop, *c.conn));
  std::string text = "local queue = require('queue')\nqueue.create_tube(" + QuoteLuaString(queue) +
                     ", " + QuoteLuaString(ModuleTypeName(settled));
  if (options.is_map() && !options.map().empty()) {
    Value safe = ToJSONSafe(options);
    VORN_ASSIGN_OR_RETURN(std::string table, MapToLuaTable(safe.map()));
    text += ", " + table;
  }
  text += ")\nreturn true";
  if (auto r = c.conn->Eval(text, {}, stop); !r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to create queue",
                {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    }
    return FailWrap("failed to create Tarantool queue", r.error());
  }
  VORN_ASSIGN_OR_RETURN(auto all, GetQueues(stop, broker, std::nullopt, settled));
  for (auto& q : all) {
    if (q.name && *q.name == queue) return std::move(q);
  }
  return Failf("created queue not found in _queue space: {}", queue);
}

Status QueueService::DeleteQueue(std::stop_token stop, std::string_view broker,
                                 std::string_view queue) {
  if (queue.empty()) return Fail("queue name must not be null or empty");
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  VORN_TRY(CheckQueueModuleAvailable(stop, *c.conn));
  const std::string quoted = QuoteLuaString(queue);
  auto r =
      c.conn->Eval(FillTemplate(kDeleteQueue, {quoted, EscapeLuaJSON(queue), quoted}), {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to delete queue",
                {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    }
    return FailWrap("failed to delete Tarantool queue", r.error());
  }
  return {};
}

std::optional<models::TarantoolTaskDto> ParseTaskTuple(const Value::Array& t,
                                                       std::string_view queue_type) {
  if (t.empty()) return std::nullopt;
  models::TarantoolTaskDto d;
  d.task_id = SafeLong(t[0]);
  if (t.size() > 1 && !t[1].is_nil()) {
    std::string letter = TextForm(t[1]);
    if (letter == "r")
      d.state = "READY";
    else if (letter == "t")
      d.state = "TAKEN";
    else if (letter == "~")
      d.state = "DELAYED";
    else if (letter == "!")
      d.state = "BURIED";
    else if (letter == "-")
      d.state = "DONE";
  }
  auto field = [&](size_t n) -> const Value* { return n <= t.size() ? &t[n - 1] : nullptr; };
  auto text = [](const Value& v) { return v.is_nil() ? std::string() : TextForm(v); };
  const bool ttl =
      queue_type == "FIFO_TTL" || queue_type == "LIM_FIFO_TTL" || queue_type == "UTUBE_TTL";
  if (ttl) {
    if (auto* v = field(3)) d.next_event = SafeLong(*v);
    if (auto* v = field(4)) d.ttl = SafeLong(*v);
    if (auto* v = field(5)) d.ttr = SafeLong(*v);
    if (auto* v = field(6)) d.pri = SafeLong(*v);
    if (auto* v = field(7)) d.created = SafeLong(*v);
    if (queue_type == "UTUBE_TTL") {
      if (auto* v = field(8)) d.utube = text(*v);
      if (auto* v = field(9)) d.data = ToTaskData(*v);
    } else if (auto* v = field(8)) {
      d.data = ToTaskData(*v);
    }
  } else if (queue_type == "UTUBE") {
    // The module keeps the sub-queue before the data, as in its TTL variant.
    if (auto* v = field(3)) d.utube = text(*v);
    if (auto* v = field(4)) d.data = ToTaskData(*v);
  } else if (auto* v = field(3)) {
    d.data = ToTaskData(*v);
  }
  return d;
}

Result<std::vector<models::TarantoolTaskDto>> TaskService::GetTasks(
    std::stop_token stop, std::string_view broker, std::string_view queue,
    const std::optional<std::string>& search, const std::optional<std::string>& order,
    const std::optional<std::string>& status) {
  VORN_ASSIGN_OR_RETURN(auto q, queues_->GetQueue(stop, broker, queue));
  if (!q.space_name || q.space_name->empty()) return Fail("queue has no space name");
  auto tuples = tuples_->GetRawTuples(stop, broker, *q.space_name, search);
  if (!tuples) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to fetch tasks",
                {log::F("broker", broker), log::F("queue", queue), log::Err(tuples.error())});
    }
    return FailWrap("failed to retrieve Tarantool tasks", tuples.error());
  }
  const std::string type = q.type ? q.type->str() : "FIFO";
  std::vector<models::TarantoolTaskDto> out;
  for (const Value::Array& t : *tuples) {
    auto task = ParseTaskTuple(t, type);
    if (!task) continue;
    if (status && (!task->state || task->state->str() != *status)) continue;
    out.push_back(std::move(*task));
  }
  const bool newest = order && *order == "NEWEST_FIRST";
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    int64_t ca = a.created.value_or(0), cb = b.created.value_or(0);
    return newest ? ca > cb : ca < cb;
  });
  return out;
}

Status TaskService::CreateTask(std::stop_token stop, std::string_view broker,
                               std::string_view queue, std::string_view data,
                               const Value& options) {
  VORN_TRY(queues_->GetQueue(stop, broker, queue));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  std::string data_expr =
      data.empty() ? std::string("nil") : "require('json').decode(" + LongBracket(data) + ")";
  std::string text = "local queue = require('queue')\nlocal task = queue.tube[" +
                     QuoteLuaString(queue) + "]:put(" + data_expr;
  if (options.is_map() && !options.map().empty()) {
    VORN_ASSIGN_OR_RETURN(std::string table, MapToLuaTable(options.map()));
    text += ", " + table;
  }
  text += ")\nreturn true";
  if (auto r = c.conn->Eval(text, {}, stop); !r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error("failed to put task",
                {log::F("broker", broker), log::F("queue", queue), log::Err(r.error())});
    }
    return FailWrap("failed to put Tarantool task", r.error());
  }
  return {};
}

Status TaskService::TaskCall(std::stop_token stop, std::string_view broker, std::string_view queue,
                             int64_t task_id, std::string_view tmpl, std::string_view log_message,
                             std::string_view error_text) {
  VORN_TRY(queues_->GetQueue(stop, broker, queue));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetClient(stop, broker));
  auto r =
      c.conn->Eval(FillTemplate(tmpl, {QuoteLuaString(queue), std::to_string(task_id)}), {}, stop);
  if (!r) {
    if (log::Logger* lg = brokers_->Logger()) {
      lg->Error(log_message, {log::F("broker", broker), log::F("queue", queue),
                              log::F("taskId", task_id), log::Err(r.error())});
    }
    return FailWrap(error_text, r.error());
  }
  return {};
}

Status TaskService::DeleteTask(std::stop_token stop, std::string_view broker,
                               std::string_view queue, int64_t task_id) {
  return TaskCall(stop, broker, queue, task_id, kDeleteTask, "failed to delete task",
                  "failed to delete Tarantool task");
}
Status TaskService::BuryTask(std::stop_token stop, std::string_view broker, std::string_view queue,
                             int64_t task_id) {
  return TaskCall(stop, broker, queue, task_id, kBuryTask, "failed to bury task",
                  "failed to bury Tarantool task");
}
Status TaskService::AcknowledgeTask(std::stop_token stop, std::string_view broker,
                                    std::string_view queue, int64_t task_id) {
  return TaskCall(stop, broker, queue, task_id, kAckTask, "failed to acknowledge task",
                  "failed to acknowledge Tarantool task");
}

}  // namespace vorn::tarantool
