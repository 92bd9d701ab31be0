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
std::optional<models::RabbitMessage> ParseRabbitMessage(std::string_view body);

class Handler final : public common::RabbitStrictHandler {
 public:
  explicit Handler(Services services);

  api::Reply<api::GetRabbitBrokerReviewResponseObject> GetRabbitBrokerReview(
      const api::CallContext& ctx, api::GetRabbitBrokerReviewRequestObject r) override;
  api::Reply<api::GetRabbitBrokerConfigResponseObject> GetRabbitBrokerConfig(
      const api::CallContext& ctx, api::GetRabbitBrokerConfigRequestObject r) override;
  api::Reply<api::GetRabbitAllConnectionsResponseObject> GetRabbitAllConnections(
      const api::CallContext& ctx, api::GetRabbitAllConnectionsRequestObject r) override;
  api::Reply<api::CloseRabbitConnectionResponseObject> CloseRabbitConnection(
      const api::CallContext& ctx, api::CloseRabbitConnectionRequestObject r) override;
  api::Reply<api::GetAllRabbitConsumersResponseObject> GetAllRabbitConsumers(
      const api::CallContext& ctx, api::GetAllRabbitConsumersRequestObject r) override;
  api::Reply<api::GetAllRabbitConsumersByQueueNameResponseObject> GetAllRabbitConsumersByQueueName(
      const api::CallContext& ctx, api::GetAllRabbitConsumersByQueueNameRequestObject r) override;
  api::Reply<api::GetAllRabbitQueuesResponseObject> GetAllRabbitQueues(
      const api::CallContext& ctx, api::GetAllRabbitQueuesRequestObject r) override;
  api::Reply<api::GetRabbitQueueOverviewResponseObject> GetRabbitQueueOverview(
      const api::CallContext& ctx, api::GetRabbitQueueOverviewRequestObject r) override;
  api::Reply<api::GetRabbitQueueConfigResponseObject> GetRabbitQueueConfig(
      const api::CallContext& ctx, api::GetRabbitQueueConfigRequestObject r) override;
  api::Reply<api::GetAllRabbitQueueBindingsResponseObject> GetAllRabbitQueueBindings(
      const api::CallContext& ctx, api::GetAllRabbitQueueBindingsRequestObject r) override;
  api::Reply<api::DeleteRabbitQueueResponseObject> DeleteRabbitQueue(
      const api::CallContext& ctx, api::DeleteRabbitQueueRequestObject r) override;
  api::Reply<api::ClearRabbitQueueResponseObject> ClearRabbitQueue(
      const api::CallContext& ctx, api::ClearRabbitQueueRequestObject r) override;
  api::Reply<api::GetAllRabbitExchangesResponseObject> GetAllRabbitExchanges(
      const api::CallContext& ctx, api::GetAllRabbitExchangesRequestObject r) override;
  api::Reply<api::GetRabbitExchangeReviewResponseObject> GetRabbitExchangeReview(
      const api::CallContext& ctx, api::GetRabbitExchangeReviewRequestObject r) override;
  api::Reply<api::GetRabbitExchangeConfigResponseObject> GetRabbitExchangeConfig(
      const api::CallContext& ctx, api::GetRabbitExchangeConfigRequestObject r) override;
  api::Reply<api::GetRabbitExchangeAllBindingsResponseObject> GetRabbitExchangeAllBindings(
      const api::CallContext& ctx, api::GetRabbitExchangeAllBindingsRequestObject r) override;
  // The bindings of one side: SOURCE or DESTINATION, else 400.
  api::Reply<api::GetRabbitExchangeBindingsResponseObject> GetRabbitExchangeBindings(
      const api::CallContext& ctx, api::GetRabbitExchangeBindingsRequestObject r) override;
  // DIRECT, FANOUT, TOPIC or HEADERS, else 400.
  api::Reply<api::CreateRabbitExchangeResponseObject> CreateRabbitExchange(
      const api::CallContext& ctx, api::CreateRabbitExchangeRequestObject r) override;
  api::Reply<api::DeleteRabbitExchangeResponseObject> DeleteRabbitExchange(
      const api::CallContext& ctx, api::DeleteRabbitExchangeRequestObject r) override;
  api::Reply<api::UnbindQueueResponseObject> UnbindQueue(const api::CallContext& ctx,
                                                         api::UnbindQueueRequestObject r) override;
  api::Reply<api::UnbindExchangeResponseObject> UnbindExchange(
      const api::CallContext& ctx, api::UnbindExchangeRequestObject r) override;
  // The message reads take the broker's name as it arrives (present, else 400).
  api::Reply<api::GetRabbitMessagesResponseObject> GetRabbitMessages(
      const api::CallContext& ctx, api::GetRabbitMessagesRequestObject r) override;
  api::Reply<api::GetAllRabbitMessagesResponseObject> GetAllRabbitMessages(
      const api::CallContext& ctx, api::GetAllRabbitMessagesRequestObject r) override;
  // A position from 1; a message that is not there is answered 404.
  api::Reply<api::GetRabbitMessageResponseObject> GetRabbitMessage(
      const api::CallContext& ctx, api::GetRabbitMessageRequestObject r) override;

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
