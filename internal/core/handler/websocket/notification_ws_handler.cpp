#include "internal/core/handler/websocket/notification_ws_handler.hpp"

#include <charconv>
#include <condition_variable>
#include <mutex>

#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::handler::websocket {

namespace ws = vorn::websocket;

namespace {

Result<int64_t> ParseUserId(const std::string& text) {
  int64_t id = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
    return Failf("invalid user id {}: not a decimal integer", Quote(text));
  }
  return id;
}

// The event pump: every event taken from `ch` becomes one JSON message on `out`, until `ctx`
// ends. A wait for room in `out` is given up when `ctx` ends; that event is not delivered.
template <class P>
Status HandleEvents(std::stop_token ctx, Chan<P>& ch, const models::WebSocketEventType& type,
                    const ws::MessageStream& out) {
  while (true) {
    std::optional<P> event = ch.Take(ctx);
    if (!event) {
      if (ctx.stop_requested()) return {};
      // The channel is closed only once the context has ended; wait for that.
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lk(m);
      cv.wait(lk, ctx, [] { return false; });
      return {};
    }
    ws::BusMessage msg;
    msg.headers["content-type"] = "application/json";
    VORN_ASSIGN_OR_RETURN(msg.body, PushBody(*event, Time::Now(), type));
    if (!out.Put(std::move(msg), ctx)) return {};
  }
}

}  // namespace

template <class Payload>
Result<std::string> PushBody(const Payload& payload, const Time& timestamp,
                             const models::WebSocketEventType& type) {
  json::Writer w;
  w.BeginObject();
  w.Key("payload");
  VORN_TRY(models::ToJson(w, payload));
  w.Key("timestamp");
  VORN_TRY(json::ToJson(w, timestamp));
  w.Key("type");
  VORN_TRY(json::ToJson(w, type));
  w.EndObject();
  return w.Take();
}

template Result<std::string> PushBody(const models::NotificationPushPayload&, const Time&,
                                      const models::WebSocketEventType&);
template Result<std::string> PushBody(const models::BrokerStatusPayload&, const Time&,
                                      const models::WebSocketEventType&);
template Result<std::string> PushBody(const models::ScenarioStatusPayload&, const Time&,
                                      const models::WebSocketEventType&);

Status WSNotificationHandler::OnSubscribeToNotificationsTopic(std::stop_token ctx,
                                                              ws::StompContext& sc,
                                                              const std::string&,
                                                              ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnNotifications(ctx, user_id);
  return HandleEvents(ctx, *ch, models::WebSocketEventType::kNotification, out);
}

Status WSNotificationHandler::OnSubscribeToScenariosTopic(std::stop_token ctx, ws::StompContext& sc,
                                                          const std::string&,
                                                          ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnScenarios(ctx, user_id);
  return HandleEvents(ctx, *ch, models::WebSocketEventType::kScenarioStatus, out);
}

Status WSNotificationHandler::OnSubscribeToBrokersTopic(std::stop_token ctx, ws::StompContext& sc,
                                                        const std::string&, ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnBrokers(ctx, user_id);
  return HandleEvents(ctx, *ch, models::WebSocketEventType::kBrokerStatus, out);
}

Status WSNotificationHandler::Register(ws::Server& server) {
  using Callback = Status (WSNotificationHandler::*)(std::stop_token, ws::StompContext&,
                                                     const std::string&, ws::MessageStream);
  const std::pair<std::string_view, Callback> routes[] = {
      {kNotificationsTopic, &WSNotificationHandler::OnSubscribeToNotificationsTopic},
      {kScenarioStatusTopic, &WSNotificationHandler::OnSubscribeToScenariosTopic},
      {kBrokerStatusTopic, &WSNotificationHandler::OnSubscribeToBrokersTopic},
  };
  Status result;
  for (const auto& route : routes) {
    Callback cb = route.second;  // clang 14 cannot capture a structured binding
    ws::CommandHandlers h;
    h.on_subscribe = [this, cb](std::stop_token ctx, ws::StompContext& sc, const std::string& dest,
                                ws::MessageStream out) {
      return (this->*cb)(std::move(ctx), sc, dest, std::move(out));
    };
    auto st = server.Register({std::string(route.first), std::move(h)});
    if (!st && result) result = st;
  }
  return result;
}

}  // namespace vorn::core::handler::websocket
