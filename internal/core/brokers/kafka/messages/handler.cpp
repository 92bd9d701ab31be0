#include "internal/core/brokers/kafka/messages/handler.hpp"

#include <condition_variable>
#include <map>

#include "internal/core/brokers/kafka/messages/serdes.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/series_count.hpp"
#include "internal/core/brokers/template_fill.hpp"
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
#include "pkg/api/binding.hpp"
#include "pkg/api/kafka_operations.gen.hpp"

namespace vorn::kafka::messages {
namespace {

using core::handler::ParseInt64;

constexpr const char* kBadBody = "invalid request body";

CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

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
std::vector<int64_t> QueryPartitions(const std::optional<std::vector<std::string>>& values) {
  std::vector<int64_t> out;
  if (!values) return out;
  for (const std::string& v : *values) {
    for (int64_t p : ParseIntList(v)) out.push_back(p);
  }
  return out;
}

// The send body as a message: an "iteration" given as a text holding a decimal integer counts as
// that integer.
Result<models::KafkaMessage> ParseKafkaMessage(json::Value v) {
  if (!v.is_object()) return Fail(kBadBody);
  if (const json::Value* it = v.Find("iteration"); it != nullptr && it->is_string()) {
    if (auto n = ParseInt64(it->text())) v.Set("iteration", json::Value::Int(*n));
  }
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(v));
  models::KafkaMessage out;
  VORN_TRY(json::Decode(text, out));
  return out;
}

// The page of a read, written as the message service encoded it.
// A page is written once: its text is moved into the answer rather than copied.
struct MessagesText final : api::GetTopicMessagesResponseObject {
  mutable std::string text;
  Status VisitGetTopicMessagesResponse(http::Context& w) const override {
    return w.TakeJSON(200, std::move(text));
  }
};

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

void MessagesHandler::LogError(const char* message, const Error& e) const {
  if (logger_ != nullptr) logger_->Error(message, {log::Err(e)});
}

api::Reply<api::GetTopicMessagesResponseObject> MessagesHandler::GetTopicMessages(
    const api::CallContext& ctx, api::GetTopicMessagesRequestObject request) {
  const auto& q = request.params;
  auto text = [](const std::optional<std::string>& v) { return v.value_or(""); };
  api::GetAllTopicMessagesParams p;
  if (auto v = text(q.from_offset); !v.empty()) p.from_offset = ParseInt64(v).value_or(0);
  if (auto v = text(q.to_offset); !v.empty()) p.to_offset = ParseInt64(v).value_or(0);
  if (auto t = ParseRFC3339(text(q.from_date))) p.from_date = *t;
  if (auto t = ParseRFC3339(text(q.to_date))) p.to_date = *t;
  if (auto list = QueryPartitions(q.partitions); !list.empty()) p.partitions = std::move(list);
  if (auto v = text(q.search); !v.empty()) p.search = v;
  if (q.seek_direction && !q.seek_direction->str().empty()) p.seek_direction = *q.seek_direction;
  auto page = messages_->ReadMessages(Ctx(ctx), request.cluster_name, request.topic_name, &p);
  if (!page) {
    LogError("failed to get messages", page.error());
    return api::GetTopicMessages500JSONResponse(page.error().Text());
  }
  auto answer = MessagesJSON(*page);
  if (!answer) return api::GetTopicMessages500JSONResponse("internal error");
  auto out = std::make_shared<MessagesText>();
  out->text = std::move(*answer);
  return std::shared_ptr<const api::GetTopicMessagesResponseObject>(std::move(out));
}

Result<models::KafkaMessage> MessagesHandler::WithParams(const models::KafkaMessage& m) const {
  const auto values = core::params::MessageParamValues(workspace_.params.get(), m.params);
  models::KafkaMessage out = m;
  VORN_TRY(core::brokers::FillAll(values, out.content, out.key, out.headers));
  return out;
}

api::Reply<api::SendTopicMessagesResponseObject> MessagesHandler::SendTopicMessages(
    const api::CallContext& ctx, api::SendTopicMessagesRequestObject request) {
  using BadInput = api::SendTopicMessages400JSONResponse;
  using Busy = api::SendTopicMessages503JSONResponse;
  const std::string& broker = request.cluster_name;
  const std::string& topic = request.topic_name;
  if (!request.body) return BadInput(kBadBody);
  auto message = ParseKafkaMessage(std::move(*request.body));
  if (!message) return BadInput(kBadBody);
  const int64_t count = message->iteration && *message->iteration > 1 ? *message->iteration : 1;
  if (Status bound = core::brokers::CheckSeriesBound(count); !bound) {
    return BadInput(bound.error().Text());
  }
  const std::string interval_text = Trim(message->interval.value_or(""));
  if (!interval_text.empty() && interval_text.front() == '-') {
    return BadInput("interval must not be negative");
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
    if (auto room = series_.CheckRoom(); !room) return Busy(room.error().Text());
  }
  auto filled = WithParams(*message);
  if (!filled) return BadInput(filled.error().Text());
  if (auto st = messages_->SendMessage(Ctx(ctx), broker, topic, *filled); !st) {
    if (st.error().Is(kErrNotSerialized)) return BadInput(st.error().Text());
    if (logger_ != nullptr) {
      logger_->Error("failed to send message", {log::Err(st.error()), log::F("iteration", 0)});
    }
    return api::SendTopicMessages500JSONResponse(st.error().Text());
  }
  if (count > 1) {
    auto send = [this, broker, topic, message = *message](std::stop_token stop, int64_t n) {
      auto filled = WithParams(message);
      Status st = filled ? messages_->SendMessage(CallContext(stop), broker, topic, *filled)
                         : Status(tl::unexpected(filled.error()));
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
      return Busy(st.error().Text());
    }
  }
  if (workspace_.audit) {
    workspace_.audit->DoAudit(
        "SEND_KAFKA_MESSAGE",
        {{"brokerName", broker}, {"topicName", topic}, {"count", std::to_string(count)}});
  }
  api::SendTopicMessages200JSONResponse out;
  out.count = count;
  out.status = "sent";
  return out;
}

api::Reply<api::ImportMessagesResponseObject> MessagesHandler::ImportMessages(
    const api::CallContext& ctx, api::ImportMessagesRequestObject request) {
  if (!request.body) return api::ImportMessages400JSONResponse(kBadBody);
  const auto& list = *request.body;
  if (auto st = messages_->ImportMessages(Ctx(ctx), request.cluster_name, request.topic_name, list);
      !st) {
    LogError("failed to import messages", st.error());
    return api::ImportMessages500JSONResponse(st.error().Text());
  }
  api::ImportMessages200JSONResponse out;
  out.count = static_cast<int64_t>(list.size());
  out.status = "imported";
  return out;
}

api::Reply<api::GetSerdesResponseObject> MessagesHandler::GetSerdes(
    const api::CallContext& ctx, api::GetSerdesRequestObject request) {
  if (request.params.use.str().empty()) {
    return api::GetSerdes400JSONResponse("brokerName, topicName and use are required");
  }
  return api::GetSerdes200JSONResponse(::vorn::kafka::messages::GetSerdes(
      Ctx(ctx), workspace_.brokers.get(), workspace_.schema_registry.get(), request.cluster_name,
      request.topic_name));
}

api::Reply<api::DeleteTopicMessagesResponseObject> MessagesHandler::DeleteTopicMessages(
    const api::CallContext& ctx, api::DeleteTopicMessagesRequestObject request) {
  const std::string& topic = request.topic_name;
  std::vector<int32_t> partitions;
  for (int64_t p : QueryPartitions(request.params.partitions)) {
    partitions.push_back(p < INT32_MIN || p > INT32_MAX ? -1 : static_cast<int32_t>(p));
  }
  auto r = messages_->DeleteMessages(Ctx(ctx), request.cluster_name, topic, partitions);
  if (!r) {
    LogError("failed to delete messages", r.error());
    api::DeleteTopicMessages500JSONResponse failed;
    failed.error = r.error().Text();
    return failed;
  }
  std::vector<models::KafkaPartitionPurge> list;
  std::string errors;
  for (const auto& p : *r) {
    models::KafkaPartitionPurge item;
    item.partition = p.partition;
    if (!p.error.empty()) {
      item.error = p.error;
      errors += fmt::format("{}partition {}: {}", errors.empty() ? "" : "; ", p.partition, p.error);
    }
    list.push_back(std::move(item));
  }
  if (!errors.empty()) {
    if (logger_ != nullptr) {
      logger_->Error("failed to delete messages",
                     {log::F("topic", topic), log::F("error", errors)});
    }
    api::DeleteTopicMessages500JSONResponse failed;
    failed.error = "failed to delete messages: " + errors;
    failed.partitions = std::move(list);
    return failed;
  }
  api::DeleteTopicMessages200JSONResponse out;
  out.partitions = std::move(list);
  out.status = "deleted";
  out.topic_name = topic;
  return out;
}

}  // namespace vorn::kafka::messages
