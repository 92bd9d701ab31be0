// The RabbitMQ area under "/core/rabbitmq/": broker review and configuration, connections,
// consumers, queues, exchanges, bindings and messages. Error bodies are {"error": text}: 400 for a
// missing or malformed path value, 404 for a message that is not there, 409 for a queue that
// exists, 500 for every failed service call. Every name in a path is percent-decoded exactly once.
// The handler is the composite's RabbitMQ slot; creating a queue, binding a queue or an exchange
// and sending a message are routes of their own, which read their bodies themselves (see
// RegisterRoutes).
#pragma once

#include <memory>

#include "internal/common/rabbitmq_slots.gen.hpp"
#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/rabbitmq/service/binding_service.hpp"
#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/consumer_service.hpp"
#include "internal/core/brokers/rabbitmq/service/exchange_service.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"
#include "internal/core/brokers/rabbitmq/service/queue_service.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::rabbitmq {

// What the send route uses of the workspace: parameter values, the end-of-series notification
// and the audit log. Any of them may be null (nothing resolved, notified or recorded).
struct MessageWorkspace {
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::shared_ptr<core::utils::NotificationUserGetter> users;
  std::shared_ptr<core::service::Auditor> audit;
};

// The services of the area over one broker service; the message operations are served when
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
// The send body; a refusal names the member it could not read.
Result<models::RabbitMessage> ParseRabbitMessage(std::string_view body);

class Handler final : public common::RabbitStrictHandler {
 public:
  explicit Handler(Services services);

  VORN_STRICT_OPERATION(GetRabbitBrokerReview);
  VORN_STRICT_OPERATION(GetRabbitBrokerConfig);
  VORN_STRICT_OPERATION(GetRabbitAllConnections);
  VORN_STRICT_OPERATION(CloseRabbitConnection);
  VORN_STRICT_OPERATION(GetAllRabbitConsumers);
  VORN_STRICT_OPERATION(GetAllRabbitConsumersByQueueName);
  VORN_STRICT_OPERATION(GetAllRabbitQueues);
  VORN_STRICT_OPERATION(GetRabbitQueueOverview);
  VORN_STRICT_OPERATION(GetRabbitQueueConfig);
  VORN_STRICT_OPERATION(GetAllRabbitQueueBindings);
  VORN_STRICT_OPERATION(DeleteRabbitQueue);
  VORN_STRICT_OPERATION(ClearRabbitQueue);
  VORN_STRICT_OPERATION(GetAllRabbitExchanges);
  VORN_STRICT_OPERATION(GetRabbitExchangeReview);
  VORN_STRICT_OPERATION(GetRabbitExchangeConfig);
  VORN_STRICT_OPERATION(GetRabbitExchangeAllBindings);
  // The bindings of one side: SOURCE or DESTINATION, else 400.
  VORN_STRICT_OPERATION(GetRabbitExchangeBindings);
  // DIRECT, FANOUT, TOPIC or HEADERS, else 400.
  VORN_STRICT_OPERATION(CreateRabbitExchange);
  VORN_STRICT_OPERATION(DeleteRabbitExchange);
  VORN_STRICT_OPERATION(UnbindQueue);
  VORN_STRICT_OPERATION(UnbindExchange);
  // The message reads take the broker's name as it arrives (present, else 400).
  VORN_STRICT_OPERATION(GetRabbitMessages);
  VORN_STRICT_OPERATION(GetAllRabbitMessages);
  // A position from 1; a message that is not there is answered 404.
  VORN_STRICT_OPERATION(GetRabbitMessage);

 private:
  Services s_;
  log::Logger* lg_;
};

// Registers the routes of creating a queue, binding a queue or an exchange and sending a message
// in place of the generated ones (`served` may be null in tests): their bodies are read member by
// member (a queue's flags and type), as arguments only when sent as JSON (a binding's), or twice
// (a message with its iteration as a decimal text, and its parameters as raw JSON values).
void RegisterRoutes(http::App& app, api::ServedOperations* served, const Services& services);

// The percent-decoding of one raw path value: "%XX" (either case) becomes its byte, "+" stays;
// a "%" without two hexadecimal digits makes the value malformed (nothing).
std::optional<std::string> DecodeParam(std::string_view raw);

}  // namespace vorn::rabbitmq
