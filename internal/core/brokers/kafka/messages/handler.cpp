#include "internal/core/brokers/kafka/messages/handler.hpp"

#include <condition_variable>
#include <map>

#include "internal/core/brokers/kafka/handler/route_support.hpp"
#include "internal/core/brokers/kafka/messages/serdes.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/core/service/params/message_params.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/interval.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::kafka::messages {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;
using core::handler::ParseInt64;
using handler::ContextOf;

constexpr const char* kNeedTopic = "brokerName and topicName are required";
constexpr const char* kBadBody = "invalid request body";

std::string Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The pieces of a comma-separated list that read as decimal integers, in order.
std::vector<int64_t> ParseIntList(std::string_view text) {
  std::vector<int64_t> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find(',', from);
    if (to == std::string_view::npos) to = text.size();
    if (auto n = ParseInt64(Trim(text.substr(from, to - from)))) out.push_back(*n);
    from = to + 1;
  }
  return out;
}

// The "partitions" query, repeated ("partitions=0&partitions=2"), comma-separated
// ("partitions=0,2") or both: its integer pieces in order.
std::vector<int64_t> QueryPartitions(const http::Context& c) {
  std::vector<int64_t> out;
  for (const std::string& v : c.Query().Values("partitions")) {
    for (int64_t p : ParseIntList(v)) out.push_back(p);
  }
  return out;
}

// The send body as a message: an "iteration" given as a text holding a decimal integer counts as
// that integer.
Result<models::KafkaMessage> ParseKafkaMessage(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(body));
  if (!v.is_object()) return Fail(kBadBody);
  if (const json::Value* it = v.Find("iteration"); it != nullptr && it->is_string()) {
    if (auto n = ParseInt64(it->text())) v.Set("iteration", json::Value::Int(*n));
  }
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(v));
  models::KafkaMessage out;
  VORN_TRY(json::Decode(text, out));
  return out;
}

json::Value Text(std::string_view s) { return json::Value::String(std::string(s)); }

}  // namespace

MessagesHandler::MessagesHandler(std::shared_ptr<const MessageService> messages,
                                 Workspace workspace, std::stop_token service_stop,
                                 log::Logger* logger)
    : messages_(std::move(messages)),
      workspace_(std::move(workspace)),
      logger_(logger),
      series_(std::move(service_stop), core::utils::kMaxRunningSeries) {}

MessagesHandler::~MessagesHandler() { Shutdown(); }

void MessagesHandler::Shutdown() { series_.Shutdown(); }

void MessagesHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "Kafka", served, "/core/kafka/messages");
  auto bind = [this](Status (MessagesHandler::*m)(http::Context&)) {
    return [this, m](http::Context& c) { return (this->*m)(c); };
  };
  g.GET("GetTopicMessages", "/:clusterName/:topicName", bind(&MessagesHandler::Read));
  g.POST("SendTopicMessages", "/:clusterName/:topicName", bind(&MessagesHandler::Send));
  g.GET("GetSerdes", "/:clusterName/:topicName/serdes", bind(&MessagesHandler::Serdes));
  g.DELETE("DeleteTopicMessages", "/:clusterName/:topicName", bind(&MessagesHandler::Purge));
  // The import names its topic in the path, so a topic of any name stays sendable.
  g.POST("ImportMessages", "/:clusterName/:topicName/all", bind(&MessagesHandler::Import));
}

Status MessagesHandler::Failed(http::Context& c, const char* log_message, const Error& e) {
  if (logger_ != nullptr) logger_->Error(log_message, {log::Err(e)});
  return ErrorJSON(c, 500, e.Text());
}

Status MessagesHandler::Read(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  if (broker.empty() || topic.empty()) return ErrorJSON(c, 400, kNeedTopic);
  api::GetAllTopicMessagesParams p;
  auto text = [&](std::string_view name) { return c.QueryParam(name).value_or(""); };
  if (auto v = text("fromOffset"); !v.empty()) p.from_offset = ParseInt64(v).value_or(0);
  if (auto v = text("toOffset"); !v.empty()) p.to_offset = ParseInt64(v).value_or(0);
  if (auto t = ParseRFC3339(text("fromDate"))) p.from_date = *t;
  if (auto t = ParseRFC3339(text("toDate"))) p.to_date = *t;
  if (auto list = QueryPartitions(c); !list.empty()) p.partitions = std::move(list);
  if (auto v = text("search"); !v.empty()) p.search = v;
  if (auto v = text("seekDirection"); !v.empty()) p.seek_direction = models::SeekDirection(v);
  auto page = messages_->ReadMessages(ContextOf(c), broker, topic, &p);
  if (!page) return Failed(c, "failed to get messages", page.error());
  auto answer = MessagesJSON(*page);
  if (!answer) return ErrorJSON(c, 500, "internal error");
  return c.TakeJSON(200, std::move(*answer));
}

models::KafkaMessage MessagesHandler::WithParams(const models::KafkaMessage& m) const {
  const auto values = core::params::MessageParamValues(workspace_.params.get(), m.params);
  models::KafkaMessage out = m;
  if (values.empty()) return out;
  auto fill = [&](std::string_view s) {
    return core::params::Service::ReplaceInContent(s, values);
  };
  if (out.content) out.content = fill(*out.content);
  if (out.key) out.key = fill(*out.key);
  if (out.headers) {
    for (auto& [name, value] : *out.headers) value = fill(value);
  }
  return out;
}

Status MessagesHandler::Send(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  if (broker.empty() || topic.empty()) return ErrorJSON(c, 400, kNeedTopic);
  auto message = ParseKafkaMessage(c.Req().body);
  if (!message) return ErrorJSON(c, 400, kBadBody);
  const int64_t count = message->iteration && *message->iteration > 1 ? *message->iteration : 1;
  if (count > core::utils::kMaxSeriesIterations) {
    return ErrorJSON(
        c, 400, fmt::format("iteration must not exceed {}", core::utils::kMaxSeriesIterations));
  }
  const std::string interval_text = Trim(message->interval.value_or(""));
  if (!interval_text.empty() && interval_text.front() == '-') {
    return ErrorJSON(c, 400, "interval must not be negative");
  }
  std::chrono::nanoseconds wait{0};
  if (auto interval = core::utils::ParseFlexibleInterval(interval_text); interval) {
    wait = *interval;
  } else if (logger_ != nullptr) {
    logger_->Warn("failed to parse kafka message interval",
                  {log::F("broker", broker), log::F("topic", topic),
                   log::F("interval", interval_text), log::Err(interval.error())});
  }
  if (count > 1) {
    if (auto room = series_.CheckRoom(); !room) return ErrorJSON(c, 503, room.error().Text());
  }
  if (auto st = messages_->SendMessage(ContextOf(c), broker, topic, WithParams(*message)); !st) {
    if (logger_ != nullptr) {
      logger_->Error("failed to send message", {log::Err(st.error()), log::F("iteration", 0)});
    }
    return ErrorJSON(c, 500, st.error().Text());
  }
  if (count > 1) {
    auto send = [this, broker, topic, message = *message](std::stop_token stop, int64_t n) {
      auto st = messages_->SendMessage(CallContext(stop), broker, topic, WithParams(message));
      if (!st && logger_ != nullptr) {
        logger_->Error("failed to send async kafka message",
                       {log::Err(st.error()), log::F("iteration", n)});
      }
      return st;
    };
    auto done = [this, broker, topic, count](const std::optional<Error>& failure) {
      core::utils::NotifyMessageDispatchResult(workspace_.users.get(),
                                               workspace_.notifications.get(), logger_, broker,
                                               topic, count, failure);
    };
    if (auto st = series_.Start(count, wait, std::move(send), std::move(done)); !st) {
      return ErrorJSON(c, 503, st.error().Text());
    }
  }
  if (workspace_.audit) {
    workspace_.audit->DoAudit(
        "SEND_KAFKA_MESSAGE",
        {{"brokerName", broker}, {"topicName", topic}, {"count", std::to_string(count)}});
  }
  json::Value out = json::Value::MakeObject();
  out.Set("count", json::Value::Int(count));
  out.Set("status", Text("sent"));
  return OkJSON(c, out);
}

Status MessagesHandler::Import(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  if (broker.empty() || topic.empty()) return ErrorJSON(c, 400, kNeedTopic);
  std::vector<models::KafkaMessage> list;
  if (!json::Decode(c.Req().body, list, "[]models.KafkaMessage")) {
    return ErrorJSON(c, 400, kBadBody);
  }
  if (auto st = messages_->ImportMessages(ContextOf(c), broker, topic, list); !st) {
    return Failed(c, "failed to import messages", st.error());
  }
  json::Value out = json::Value::MakeObject();
  out.Set("count", json::Value::Int(static_cast<int64_t>(list.size())));
  out.Set("status", Text("imported"));
  return OkJSON(c, out);
}

Status MessagesHandler::Serdes(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  const std::string use = c.QueryParam("use").value_or("");
  if (broker.empty() || topic.empty() || use.empty()) {
    return ErrorJSON(c, 400, "brokerName, topicName and use are required");
  }
  return OkJSON(c, GetSerdes(ContextOf(c), workspace_.brokers.get(),
                             workspace_.schema_registry.get(), broker, topic));
}

Status MessagesHandler::Purge(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  if (broker.empty() || topic.empty()) return ErrorJSON(c, 400, kNeedTopic);
  std::vector<int32_t> partitions;
  for (int64_t p : QueryPartitions(c)) {
    partitions.push_back(p < INT32_MIN || p > INT32_MAX ? -1 : static_cast<int32_t>(p));
  }
  auto r = messages_->DeleteMessages(ContextOf(c), broker, topic, partitions);
  if (!r) return Failed(c, "failed to delete messages", r.error());
  json::Value list = json::Value::MakeArray();
  std::string errors;
  for (const auto& p : *r) {
    json::Value item = json::Value::MakeObject();
    item.Set("partition", json::Value::Int(p.partition));
    if (!p.error.empty()) {
      item.Set("error", Text(p.error));
      errors += fmt::format("{}partition {}: {}", errors.empty() ? "" : "; ", p.partition, p.error);
    }
    list.array().push_back(std::move(item));
  }
  json::Value out = json::Value::MakeObject();
  if (!errors.empty()) {
    if (logger_ != nullptr) {
      logger_->Error("failed to delete messages",
                     {log::F("topic", topic), log::F("error", errors)});
    }
    out.Set("error", Text("failed to delete messages: " + errors));
    out.Set("partitions", std::move(list));
    auto text = json::Encode(out);
    return c.JSON(500, text ? *text : "{}");
  }
  out.Set("status", Text("deleted"));
  out.Set("topicName", Text(topic));
  out.Set("partitions", std::move(list));
  return OkJSON(c, out);
}

}  // namespace vorn::kafka::messages
