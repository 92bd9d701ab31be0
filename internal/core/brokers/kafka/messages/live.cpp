#include "internal/core/brokers/kafka/messages/live.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "internal/common/websocket/server.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "pkg/models/enums.gen.hpp"

namespace vorn::kafka::messages {

namespace {

using Clock = std::chrono::steady_clock;

// How long one cycle waits for new records, and the most records it takes.
constexpr std::chrono::milliseconds kCycleWait{1000};
constexpr size_t kCycleMax = 1000;
constexpr std::chrono::seconds kPollLimit{30};

websocket::BusMessage Json(std::string body) {
  return websocket::BusMessage{{{"content-type", "application/json"}}, std::move(body)};
}

std::string ErrorBody(const char* member, const std::string& text) {
  json::Value err = json::Value::MakeObject();
  err.Set("message", json::Value::String(text));
  json::Value out = json::Value::MakeObject();
  out.Set(member, std::move(err));
  return json::Encode(out).value_or("{}");
}

bool PutEvent(const websocket::MessageStream& stream, const models::KafkaTopicMessageEvent& e) {
  auto body = json::Encode(e);
  if (!body) return false;
  return stream.Put(websocket::BusMessage{{}, "{\"message\":" + *body + "}"});
}

}  // namespace

std::string UserTopic(const std::string& broker, const std::string& topic,
                      const std::string& key_serde, const std::string& value_serde,
                      const std::vector<int32_t>& partitions) {
  std::string serde = !value_serde.empty() ? value_serde : !key_serde.empty() ? key_serde : "default";
  std::string parts;
  for (int32_t p : partitions) {
    if (!parts.empty()) parts += "-";
    parts += std::to_string(p);
  }
  if (parts.empty()) parts = "all";
  return "/user/queue/kafka/" + broker + "/" + topic + "/" + serde + "/default/" + parts;
}

Result<LiveTailHandler::Request> LiveTailHandler::ParseRequest(const std::string& body) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(body));
  if (!v.is_object()) return Fail("the request is not a JSON object");
  Request r;
  auto text = [&](const char* key, std::string& out) -> Status {
    const json::Value* m = v.Find(key);
    if (m == nullptr || m->is_null()) return {};
    if (!m->is_string()) return Failf("\"{}\" is not a text", key);
    out = m->text();
    return {};
  };
  VORN_TRY(text("broker", r.broker));
  VORN_TRY(text("topicName", r.topic));
  VORN_TRY(text("keySerde", r.key_serde));
  VORN_TRY(text("valueSerde", r.value_serde));
  if (const json::Value* ps = v.Find("partitions"); ps != nullptr && !ps->is_null()) {
    if (!ps->is_array()) return Fail("\"partitions\" is not a list");
    for (const auto& p : ps->array()) {
      int32_t n = 0;
      const std::string& t = p.text();
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (!p.is_number() || ec != std::errc() || end != t.data() + t.size()) {
        return Fail("\"partitions\" holds a value that is no partition number");
      }
      r.partitions.push_back(n);
    }
  }
  return r;
}

LiveTailHandler::LiveTailHandler(std::shared_ptr<const MessageService> messages,
                                 websocket::Server* server, std::stop_token service_stop,
                                 size_t max_tails)
    : messages_(std::move(messages)),
      server_(server),
      service_stop_(std::move(service_stop)),
      max_tails_(max_tails) {}

LiveTailHandler::~LiveTailHandler() { Shutdown(); }

Status LiveTailHandler::Register() {
  websocket::CommandHandlers h;
  h.on_send = [this](std::stop_token, websocket::StompContext& stomp,
                     const websocket::BusMessage& msg) { return OnSend(stomp, msg); };
  return server_->Register(websocket::TopicRoute{kLiveKafkaPath, std::move(h)});
}

void LiveTailHandler::Shutdown() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mu_);
    shut_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.thread.request_stop();
  tasks.clear();  // joins
}

Status LiveTailHandler::OnSend(websocket::StompContext& stomp, const websocket::BusMessage& msg) {
  std::string reply;
  if (auto req = ParseRequest(msg.body); req) {
    std::string destination =
        UserTopic(req->broker, req->topic, req->key_serde, req->value_serde, req->partitions);
    websocket::CommandHandlers h;
    h.on_subscribe = [this, r = *req](std::stop_token sub, websocket::StompContext&,
                                      const std::string& dest, websocket::MessageStream stream) {
      return OnSubscribe(std::move(sub), r, dest, std::move(stream));
    };
    // A route already there (the same request before) stays and serves the subscription.
    (void)stomp.RegisterTopic(destination, std::move(h));
    json::Value out = json::Value::MakeObject();
    out.Set("topic", json::Value::String(destination));
    reply = json::Encode(out).value_or("{}");
  } else {
    reply = ErrorBody("error", req.error().Text());
  }
  return stomp.SendToUser("/queue/live/kafka", Json(std::move(reply)));
}

Status LiveTailHandler::OnSubscribe(std::stop_token sub, const Request& req,
                                    const std::string& destination,
                                    websocket::MessageStream stream) {
  std::lock_guard lock(mu_);
  // Finished tails leave the list as new ones come.
  tasks_.remove_if([](const Task& t) { return t.done->load(); });
  if (shut_ || tasks_.size() >= max_tails_) {
    stream.Put(websocket::BusMessage{{}, ErrorBody("topicError", "too many live tails")});
    return {};
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{
      std::jthread([this, sub, req, destination, stream, done](std::stop_token own) {
        std::stop_source stop;
        std::stop_callback on_own(own, [&] { stop.request_stop(); });
        std::stop_callback on_sub(sub, [&] { stop.request_stop(); });
        std::stop_callback on_service(service_stop_, [&] { stop.request_stop(); });
        Run(stop.get_token(), req, destination, stream);
        done->store(true);
      }),
      done});
  return {};
}

void LiveTailHandler::Run(std::stop_token stop, Request req, std::string destination,
                          websocket::MessageStream stream) {
  auto fail = [&](const Error& e) {
    if (stop.stop_requested()) return;
    stream.Put(websocket::BusMessage{{}, ErrorBody("topicError", e.Text())});
    // The next request for the same tail registers a fresh route.
    server_->Unregister(destination);
  };
  auto source = messages_->OpenLive(CallContext(stop), req.broker, req.topic, req.partitions);
  if (!source) return fail(source.error());
  auto position = [&](int32_t p) {
    auto it = std::find(source->partitions.begin(), source->partitions.end(), p);
    return static_cast<size_t>(it - source->partitions.begin());
  };
  while (!stop.stop_requested()) {
    models::KafkaTopicMessageEvent phase;
    phase.type = models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kPhase);
    phase.phase = models::KafkaTopicMessagePhase{.name = "Polling"};
    PutEvent(stream, phase);
    const auto started = Clock::now();
    auto records = source->reader->Poll(client::CallLimit{stop, kPollLimit}, kCycleWait, kCycleMax);
    if (!records) return fail(records.error());
    std::stable_sort(records->begin(), records->end(), [&](const auto& a, const auto& b) {
      size_t pa = position(a.partition), pb = position(b.partition);
      return pa != pb ? pa < pb : a.offset < b.offset;
    });
    std::vector<models::TopicMessage> messages;
    int64_t bytes = 0;
    for (const auto& r : *records) {
      auto m = ToMessage(r);
      bytes += m.headers_size.value_or(0) + m.key_size.value_or(0) + m.value_size.value_or(0);
      messages.push_back(std::move(m));
    }
    models::KafkaTopicMessageEvent consuming;
    consuming.type =
        models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kConsuming);
    consuming.consuming = models::KafkaTopicMessageConsuming{
        .bytes_consumed = bytes,
        .elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                          .count(),
        .filter_apply_errors = 0,
        .is_cancelled = false,
        .messages_consumed = static_cast<int64_t>(messages.size())};
    PutEvent(stream, consuming);
    for (auto& m : messages) {
      if (stop.stop_requested()) return;
      models::KafkaTopicMessageEvent e;
      e.type = models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kMessage);
      e.message = std::move(m);
      PutEvent(stream, e);
    }
  }
}

}  // namespace vorn::kafka::messages
