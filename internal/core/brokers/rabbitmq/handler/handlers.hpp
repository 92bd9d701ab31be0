// The hand-written routes of the RabbitMQ area under "/core/rabbitmq/": broker review and
// configuration, connections, consumers, queues, exchanges and bindings. Each route takes the
// place of the generated route of the same method and path. Error bodies are {"error": text}:
// 400 for a missing or malformed path value, 409 for a queue that exists, 500 for every failed
// service call. Every name in a path is percent-decoded exactly once.
#pragma once

#include <memory>

#include "internal/core/brokers/rabbitmq/service/binding_service.hpp"
#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/consumer_service.hpp"
#include "internal/core/brokers/rabbitmq/service/exchange_service.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"
#include "internal/core/brokers/rabbitmq/service/queue_service.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::service {
class Auditor;
}
namespace vorn::core::utils {
class NotificationSender;
class NotificationUserGetter;
}  // namespace vorn::core::utils

namespace vorn::rabbitmq {

// What the send route uses of the workspace: parameter values, the end-of-series notification
// and the audit log. Any of them may be null (nothing resolved, notified or recorded).
struct MessageWorkspace {
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::shared_ptr<core::utils::NotificationUserGetter> users;
  std::shared_ptr<core::service::Auditor> audit;
};

// The services of the area over one broker service; the message routes are registered when
// `messages` is set.
struct Services {
  std::shared_ptr<BrokerService> brokers;
  std::shared_ptr<ConsumerService> consumers;
  std::shared_ptr<QueueService> queues;
  std::shared_ptr<ExchangeService> exchanges;
  std::shared_ptr<BindingService> bindings;
  std::shared_ptr<MessageService> messages;
  MessageWorkspace workspace;

  static Services Build(std::shared_ptr<BrokerService> brokers,
                        std::shared_ptr<FavoriteProvider> favorites);
};

// The message of a send body: a JSON object whose "iteration" may be a decimal text; nothing
// when it does not decode.
std::optional<models::RabbitMessage> ParseRabbitMessage(std::string_view body);

// Registers every route of the area (`served` may be null in tests).
void RegisterRoutes(http::App& app, api::ServedOperations* served, const Services& services);

// The percent-decoding of one raw path value: "%XX" (either case) becomes its byte, "+" stays;
// a "%" without two hexadecimal digits makes the value malformed (nothing).
std::optional<std::string> DecodeParam(std::string_view raw);

}  // namespace vorn::rabbitmq
