#include "internal/core/handler/websocket/notification_ws_handler.hpp"

#include <charconv>
#include <condition_variable>
#include <mutex>

#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/string_maps.hpp"

namespace vorn::core::handler::websocket {

namespace ws = vorn::websocket;

namespace {

void Member(std::string& out, std::string_view key, bool& first) {
  if (!first) out.push_back(',');
  first = false;
  json::AppendQuoted(out, key);
  out.push_back(':');
}

void TextMember(std::string& out, std::string_view key, std::string_view value, bool& first) {
  Member(out, key, first);
  json::AppendQuoted(out, value);
}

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
template <class P, class Encode>
Status HandleEvents(std::stop_token ctx, Chan<P>& ch, std::string_view event_type,
                    const ws::MessageStream& out, Encode encode) {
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
    msg.body = WebSocketNotificationJSON(encode(*event), Time::Now(), event_type);
    if (!out.Put(std::move(msg), ctx)) return {};
  }
}

}  // namespace

std::string NotificationPushJSON(const notification::NotificationPushPayload& p) {
  std::string out = "{";
  bool first = true;
  Member(out, "messageArgs", first);
  out += json::WriteStringMap(p.message_args);
  Member(out, "notificationId", first);
  out += std::to_string(p.notification_id);
  TextMember(out, "notificationSubType", p.notification_sub_type, first);
  TextMember(out, "notificationType", p.notification_type, first);
  TextMember(out, "sender", p.sender, first);
  out.push_back('}');
  return out;
}

std::string BrokerStatusJSON(const notification::BrokerStatusPayload& p) {
  std::string out = "{";
  bool first = true;
  if (p.auto_disabled) {
    Member(out, "autoDisabled", first);
    out += *p.auto_disabled ? "true" : "false";
  }
  TextMember(out, "brokerName", p.broker_name, first);
  TextMember(out, "brokerType", p.broker_type, first);
  if (p.error_message) TextMember(out, "errorMessage", *p.error_message, first);
  if (p.previous_status) TextMember(out, "previousStatus", *p.previous_status, first);
  TextMember(out, "status", p.status, first);
  out.push_back('}');
  return out;
}

std::string ScenarioStatusJSON(const notification::ScenarioStatusPayload& p) {
  std::string out = "{";
  bool first = true;
  if (p.error_message) TextMember(out, "errorMessage", *p.error_message, first);
  if (p.previous_status) TextMember(out, "previousStatus", *p.previous_status, first);
  Member(out, "scenarioId", first);
  out += std::to_string(p.scenario_id);
  TextMember(out, "scenarioName", p.scenario_name, first);
  TextMember(out, "status", p.status, first);
  out.push_back('}');
  return out;
}

std::string WebSocketNotificationJSON(std::string_view payload_json, const Time& timestamp,
                                      std::string_view type) {
  std::string out = "{";
  bool first = true;
  Member(out, "payload", first);
  out += payload_json;
  TextMember(out, "timestamp", FormatRFC3339(timestamp, true), first);
  TextMember(out, "type", type, first);
  out.push_back('}');
  return out;
}

Status WSNotificationHandler::OnSubscribeToNotificationsTopic(std::stop_token ctx,
                                                              ws::StompContext& sc,
                                                              const std::string&,
                                                              ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnNotifications(ctx, user_id);
  return HandleEvents(ctx, *ch, "NOTIFICATION", out, NotificationPushJSON);
}

Status WSNotificationHandler::OnSubscribeToScenariosTopic(std::stop_token ctx, ws::StompContext& sc,
                                                          const std::string&,
                                                          ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnScenarios(ctx, user_id);
  return HandleEvents(ctx, *ch, "SCENARIO_STATUS", out, ScenarioStatusJSON);
}

Status WSNotificationHandler::OnSubscribeToBrokersTopic(std::stop_token ctx, ws::StompContext& sc,
                                                        const std::string&, ws::MessageStream out) {
  VORN_ASSIGN_OR_RETURN(int64_t user_id, ParseUserId(sc.UserId()));
  auto ch = service_->SubscribeOnBrokers(ctx, user_id);
  return HandleEvents(ctx, *ch, "BROKER_STATUS", out, BrokerStatusJSON);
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
