/*
 * Connects three STOMP destinations to the notification service and turns the service's events
 * into JSON messages. Register gives the server one subscribe callback for each destination. When
 * a client subscribes, the callback parses the session's user id, wraps the message stream in a
 * push function and hands both to the service with the stop token. The service then calls that
 * function with its events; each is encoded and put on the stream. The push function owns its
 * stream and needs nothing of the handler, while the registered callbacks point back to it.
 */
#include "internal/core/handler/websocket/notification_ws_handler.hpp"

#include <charconv>

#include <fmt/format.h>

#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler::websocket {

namespace ws = vorn::websocket;

namespace {

// Accepts the text only if the number takes up all of it: "12" gives 12, while "12a" stops at the
// "a" and fails. An empty text, a leading "+" and a value beyond 64 bits fail too; a minus sign is
// accepted.
Result<int64_t> ParseUserId(const std::string& text) {
  int64_t id = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
    return Failf("invalid user id {}: not a decimal integer", Quote(text));
  }
  return id;
}

// The push of a subscription: each event becomes one JSON message on `out` at once, stamped with
// the time of the push. It never waits; an event after the subscription's end is dropped.
template <class P>
notification::Push<P> PushTo(ws::MessageStream out, models::WebSocketEventType type) {
  // The stream is moved into the function because the subscribe callback has returned by the time
  // later events arrive.
  return [out = std::move(out), type = std::move(type)](const P& event) {
    ws::BusMessage msg;
    msg.headers["content-type"] = "application/json";
    auto body = PushBody(event, Time::Now(), type);
    // An event that cannot be encoded is logged and dropped by itself; the subscription goes on
    // with the next one.
    if (!body) {
      log::L().Warn(fmt::format("[WARN] push not encoded: {}", body.error().Text()));
      return;
    }
    msg.body = std::move(*body);
    out.Put(msg);
  };
}

}  // namespace

// The members are written in a fixed order, payload, timestamp, type, which the test's parser
// depends on. An error in any of them returns at once, so a half-written text never gets out.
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

// The template's body is visible only here, so other source files rely on these instantiations to
// link. A new payload type needs one of its own.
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
  // A user id that does not parse returns the error before the service is called, so no channel is
  // opened for it.
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  service_->SubscribeOnNotifications(
      std::move(ctx), user_id,
      PushTo<models::NotificationPushPayload>(std::move(out),
                                              models::WebSocketEventType::kNotification));
  return {};
}

Status WSNotificationHandler::OnSubscribeToScenariosTopic(std::stop_token ctx, ws::StompContext& sc,
                                                          const std::string&,
                                                          ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  service_->SubscribeOnScenarios(
      std::move(ctx), user_id,
      PushTo<models::ScenarioStatusPayload>(std::move(out),
                                            models::WebSocketEventType::kScenarioStatus));
  return {};
}

Status WSNotificationHandler::OnSubscribeToBrokersTopic(std::stop_token ctx, ws::StompContext& sc,
                                                        const std::string&, ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  service_->SubscribeOnBrokers(
      std::move(ctx), user_id,
      PushTo<models::BrokerStatusPayload>(std::move(out),
                                          models::WebSocketEventType::kBrokerStatus));
  return {};
}

// Tries all three destinations even if one is refused, and reports the first error: if the second
// and third fail, the result is the second's.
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
    // The test of `result` keeps the first error, since it is no longer a success once an error
    // has been stored.
    if (!st && result) result = st;
  }
  return result;
}

}  // namespace vorn::core::handler::websocket
