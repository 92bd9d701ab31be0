#include "internal/core/brokers/kafka/messages/live.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <optional>

#include "internal/common/websocket/server.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/kafka/messages/slice_pool.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "pkg/models/enums.gen.hpp"

namespace vorn::kafka::messages {

namespace {

using Clock = std::chrono::steady_clock;

// How long a cycle waits for new records, the most records it takes, and how often a tail that
// has nothing new looks again.
constexpr std::chrono::milliseconds kCycleWait{1000};
constexpr size_t kCycleMax = 1000;
constexpr std::chrono::milliseconds kSlice{50};
constexpr std::chrono::seconds kPollLimit{30};
// How soon a tail whose client's queue is full offers its frames again: at first soon, then less
// often while the client still does not read.
constexpr std::chrono::milliseconds kRoomFirst{1};
constexpr std::chrono::milliseconds kRoomMost{50};
// How often a tail asks whether its topic and partitions are still there (a client reading an
// assigned partition of a deleted topic just finds nothing), and how long it waits for the answer.
constexpr std::chrono::seconds kCheckEvery{2};
constexpr std::chrono::seconds kCheckLimit{5};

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

}  // namespace

std::string UserTopic(const std::string& broker, const std::string& topic,
                      const std::string& key_serde, const std::string& value_serde,
                      const std::vector<int32_t>& partitions) {
  std::string serde = !value_serde.empty() ? value_serde
                      : !key_serde.empty() ? key_serde
                                           : "default";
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

// One subscription's tail: opened on its first slice, then polled without waiting every slice;
// a cycle ends once its records are taken (nothing more arrived since), at its most records, or
// after its wait when nothing arrived.
class LiveTailHandler::Tail : public SlicePool::Job {
 public:
  Tail(LiveTailHandler* owner, std::stop_token sub, Request req, std::string destination,
       websocket::MessageStream stream)
      : owner_(owner),
        req_(std::move(req)),
        destination_(std::move(destination)),
        stream_(std::move(stream)),
        on_sub_(std::move(sub), Stopper{&stop_}),
        on_service_(owner->service_stop_, Stopper{&stop_}) {}

  // A tail that ends before it could read answers its subscription all the same.
  ~Tail() override { stream_.Ready(); }

  std::stop_token Token() const { return stop_.get_token(); }

  std::optional<Clock::time_point> Step() override {
    const std::stop_token stop = stop_.get_token();
    if (stop.stop_requested()) return std::nullopt;
    if (!source_) {
      auto source =
          owner_->messages_->OpenLive(CallContext(stop), req_.broker, req_.topic, req_.partitions);
      if (!source) return Failed(source.error());
      source_ = std::move(*source);
      checked_ = Clock::now();
      // The positions are fixed: what is sent from now on is read.
      stream_.Ready();
      StartCycle();
    }
    // Nothing more is fetched while the client has not taken the frames of the last cycle: the
    // records wait in the cluster (and the consumer's small fetch queue), none is dropped.
    if (auto wait = Deliver()) return *wait;
    if (stop.stop_requested()) return std::nullopt;
    if (!polling_) {
      // The cycle's time runs from its first read, not from the wait for the client.
      polling_ = true;
      started_ = Clock::now();
    }
    if (Clock::now() - checked_ >= kCheckEvery) {
      if (auto gone =
              owner_->messages_->CheckLive(CallContext(stop), *source_, req_.topic, kCheckLimit);
          !gone) {
        return Failed(gone.error());
      }
      checked_ = Clock::now();
    }
    auto records = source_->reader->Poll(client::CallLimit{stop, kPollLimit},
                                         std::chrono::milliseconds(0), kCycleMax - cycle_.size());
    if (!records) return Failed(records.error());
    const bool drained = records->empty();
    for (auto& r : *records) cycle_.push_back(std::move(r));
    const auto now = Clock::now();
    if (cycle_.size() >= kCycleMax || (drained && !cycle_.empty()) ||
        now - started_ >= kCycleWait) {
      EndCycle();
      StartCycle();
      return now;
    }
    return drained ? now + kSlice : now;
  }

 private:
  struct Stopper {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };

  std::nullopt_t Failed(const Error& e) {
    if (stop_.stop_requested()) return std::nullopt;
    stream_.Put(websocket::BusMessage{{}, ErrorBody("topicError", e.Text())});
    stream_.Ready();
    // The next request for the same tail registers a fresh route.
    owner_->server_->Unregister(destination_);
    return std::nullopt;
  }

  // Offers the frames waiting to go; when the client's queue is full, the time to offer again.
  std::optional<Clock::time_point> Deliver() {
    while (!out_.empty()) {
      switch (stream_.Offer(out_.front())) {
        case websocket::MessageStream::Offered::kQueued:
          out_.pop_front();
          room_wait_ = kRoomFirst;
          continue;
        case websocket::MessageStream::Offered::kFull: {
          const auto wait = room_wait_;
          room_wait_ = std::min(room_wait_ * 2, kRoomMost);
          return Clock::now() + wait;
        }
        case websocket::MessageStream::Offered::kEnded:
          stop_.request_stop();
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  void Queue(const models::KafkaTopicMessageEvent& e) {
    auto body = json::Encode(e);
    if (body) out_.push_back(websocket::BusMessage{{}, "{\"message\":" + *body + "}"});
  }

  void StartCycle() {
    models::KafkaTopicMessageEvent phase;
    phase.type = models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kPhase);
    phase.phase = models::KafkaTopicMessagePhase{.name = "Polling"};
    Queue(phase);
    polling_ = false;
  }

  // The cycle's figures, then its records partition by partition in the reading order, each
  // partition's by offset.
  void EndCycle() {
    const auto& order = source_->partitions;
    auto position = [&](int32_t p) {
      return static_cast<size_t>(std::find(order.begin(), order.end(), p) - order.begin());
    };
    std::stable_sort(cycle_.begin(), cycle_.end(), [&](const auto& a, const auto& b) {
      size_t pa = position(a.partition), pb = position(b.partition);
      return pa != pb ? pa < pb : a.offset < b.offset;
    });
    std::vector<models::TopicMessage> messages;
    messages.reserve(cycle_.size());
    int64_t bytes = 0;
    for (const auto& r : cycle_) {
      auto m = ToMessage(r);
      bytes += m.headers_size.value_or(0) + m.key_size.value_or(0) + m.value_size.value_or(0);
      messages.push_back(std::move(m));
    }
    cycle_.clear();
    models::KafkaTopicMessageEvent consuming;
    consuming.type =
        models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kConsuming);
    consuming.consuming = models::KafkaTopicMessageConsuming{
        .bytes_consumed = bytes,
        .elapsed_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count(),
        .filter_apply_errors = 0,
        .is_cancelled = false,
        .messages_consumed = static_cast<int64_t>(messages.size())};
    Queue(consuming);
    for (auto& m : messages) {
      models::KafkaTopicMessageEvent e;
      e.type = models::KafkaTopicMessageEventType(models::KafkaTopicMessageEventType::kMessage);
      e.message = std::move(m);
      Queue(e);
    }
  }

  LiveTailHandler* owner_;
  const Request req_;
  const std::string destination_;
  const websocket::MessageStream stream_;
  std::stop_source stop_;  // the subscription's end or the service's
  std::stop_callback<Stopper> on_sub_;
  std::stop_callback<Stopper> on_service_;
  std::optional<LiveSource> source_;
  Clock::time_point started_;
  Clock::time_point checked_;  // when the topic was last found in the cluster
  std::vector<client::ConsumedRecord> cycle_;
  // The frames of the last cycle (at most kCycleMax records and two markers) the client's queue
  // has not taken yet.
  std::deque<websocket::BusMessage> out_;
  std::chrono::milliseconds room_wait_ = kRoomFirst;
  bool polling_ = false;  // the cycle's frames before its records went, and its time runs
};

LiveTailHandler::LiveTailHandler(std::shared_ptr<const MessageService> messages,
                                 websocket::Server* server, std::stop_token service_stop,
                                 size_t max_tails, size_t threads)
    : messages_(std::move(messages)),
      server_(server),
      service_stop_(std::move(service_stop)),
      pool_(std::make_unique<SlicePool>(threads, max_tails)) {}

LiveTailHandler::~LiveTailHandler() { Shutdown(); }

Status LiveTailHandler::Register() {
  websocket::CommandHandlers h;
  h.on_send = [this](std::stop_token, websocket::StompContext& stomp,
                     const websocket::BusMessage& msg) { return OnSend(stomp, msg); };
  return server_->Register(websocket::TopicRoute{kLiveKafkaPath, std::move(h)});
}

void LiveTailHandler::Shutdown() { pool_->Shutdown(); }

size_t LiveTailHandler::Running() const { return pool_->Size(); }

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
    // A SUBSCRIBE's RECEIPT says the tail stands at the partitions' ends.
    h.receipt_when_ready = true;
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
  auto tail = std::make_shared<Tail>(this, std::move(sub), req, destination, stream);
  // A tail the pool has no room for puts its error while it lives; its end answers the
  // subscription after it, as for a tail that fails.
  if (auto added = pool_->Add(tail, tail->Token()); !added) {
    stream.Put(websocket::BusMessage{{}, ErrorBody("topicError", added.error().Text())});
  }
  return {};
}

}  // namespace vorn::kafka::messages
