// The STOMP destinations of the notification service: "/user/queue/notifications",
// "/user/queue/scenario-status" and "/user/queue/broker-status". Each subscribe callback subscribes
// the session's user to one kind of service event and returns; from then on the sending task puts
// every event into the subscription as a JSON message, without waiting, until the subscription
// ends.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/common/websocket/server.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::handler::websocket {

inline constexpr std::string_view kNotificationsTopic = "/user/queue/notifications";
inline constexpr std::string_view kScenarioStatusTopic = "/user/queue/scenario-status";
inline constexpr std::string_view kBrokerStatusTopic = "/user/queue/broker-status";

class WSNotificationHandler {
 public:
  explicit WSNotificationHandler(std::shared_ptr<notification::Service> service)
      : service_(std::move(service)) {}

  Status OnSubscribeToNotificationsTopic(std::stop_token ctx, vorn::websocket::StompContext& sc,
                                         const std::string& destination,
                                         vorn::websocket::MessageStream out);
  Status OnSubscribeToScenariosTopic(std::stop_token ctx, vorn::websocket::StompContext& sc,
                                     const std::string& destination,
                                     vorn::websocket::MessageStream out);
  Status OnSubscribeToBrokersTopic(std::stop_token ctx, vorn::websocket::StompContext& sc,
                                   const std::string& destination,
                                   vorn::websocket::MessageStream out);

  // Registers the three destinations on `server`, each with only its subscribe callback. The
  // handler must outlive the server's sessions.
  Status Register(vorn::websocket::Server& server);

 private:
  std::shared_ptr<notification::Service> service_;
};

// The push body, the JSON text of a WebSocketNotificationDto: {"payload": ..., "timestamp": ...,
// "type": ...}, compact, with "<", ">" and "&" escaped inside strings.
template <class Payload>
Result<std::string> PushBody(const Payload& payload, const Time& timestamp,
                             const models::WebSocketEventType& type);

}  // namespace vorn::core::handler::websocket
