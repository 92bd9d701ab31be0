// The Artemis operations under "/core/artemis/": brokers, addresses, queues, messages,
// connections, sessions, consumers and producers. Answers are JSON; failures {"error": text}: 400
// for unreadable input, 404 for a message or consumer not found, 500 for every service failure.
// The handler is the composite's Artemis slot.
#pragma once

#include <memory>

#include "internal/common/artemis_slots.gen.hpp"
#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::common {
class VornStrictHandler;
}
namespace vorn::core::brokers {
class AdapterRegistry;
}
namespace vorn::core::favorite {
class Service;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::log {
class Logger;
}

namespace vorn::artemis {

class AdapterService;
class AddressService;
class BrokerService;
class ClientService;
class MessageService;
class QueueService;

struct AreaServices {
  std::shared_ptr<core::favorite::Service> favorites;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::shared_ptr<core::service::UserProvider> users;
};

class Handler final : public common::ArtemisStrictHandler {
 public:
  Handler(std::shared_ptr<AdapterService> adapter, AreaServices services, log::Logger& logger);

  // Brokers.
  api::Reply<api::GetAllBrokersResponseObject> GetAllBrokers(
      const api::CallContext& ctx, api::GetAllBrokersRequestObject r) override;
  api::Reply<api::GetBrokerConfigResponseObject> GetBrokerConfig(
      const api::CallContext& ctx, api::GetBrokerConfigRequestObject r) override;
  api::Reply<api::GetBrokerConfigReviewResponseObject> GetBrokerConfigReview(
      const api::CallContext& ctx, api::GetBrokerConfigReviewRequestObject r) override;

  // Addresses.
  api::Reply<api::GetAllBrokerAddressesResponseObject> GetAllBrokerAddresses(
      const api::CallContext& ctx, api::GetAllBrokerAddressesRequestObject r) override;
  api::Reply<api::CreateAddressesResponseObject> CreateAddresses(
      const api::CallContext& ctx, api::CreateAddressesRequestObject r) override;
  api::Reply<api::UpdateAddressResponseObject> UpdateAddress(
      const api::CallContext& ctx, api::UpdateAddressRequestObject r) override;
  api::Reply<api::PauseAddressResponseObject> PauseAddress(
      const api::CallContext& ctx, api::PauseAddressRequestObject r) override;
  api::Reply<api::ResumeAddressResponseObject> ResumeAddress(
      const api::CallContext& ctx, api::ResumeAddressRequestObject r) override;
  api::Reply<api::PurgeAddressResponseObject> PurgeAddress(
      const api::CallContext& ctx, api::PurgeAddressRequestObject r) override;
  api::Reply<api::DeleteAddressResponseObject> DeleteAddress(
      const api::CallContext& ctx, api::DeleteAddressRequestObject r) override;

  // Queues.
  api::Reply<api::GetAllBrokerAddressQueuesResponseObject> GetAllBrokerAddressQueues(
      const api::CallContext& ctx, api::GetAllBrokerAddressQueuesRequestObject r) override;
  api::Reply<api::GetQueueConfigurationResponseObject> GetQueueConfiguration(
      const api::CallContext& ctx, api::GetQueueConfigurationRequestObject r) override;
  api::Reply<api::GetQueueConfigurationReviewResponseObject> GetQueueConfigurationReview(
      const api::CallContext& ctx, api::GetQueueConfigurationReviewRequestObject r) override;
  api::Reply<api::CreateQueueResponseObject> CreateQueue(const api::CallContext& ctx,
                                                         api::CreateQueueRequestObject r) override;
  api::Reply<api::UpdateQueueResponseObject> UpdateQueue(const api::CallContext& ctx,
                                                         api::UpdateQueueRequestObject r) override;
  api::Reply<api::DisableQueueResponseObject> DisableQueue(
      const api::CallContext& ctx, api::DisableQueueRequestObject r) override;
  api::Reply<api::EnableQueueResponseObject> EnableQueue(const api::CallContext& ctx,
                                                         api::EnableQueueRequestObject r) override;
  api::Reply<api::PauseQueueResponseObject> PauseQueue(const api::CallContext& ctx,
                                                       api::PauseQueueRequestObject r) override;
  api::Reply<api::ResumeQueueResponseObject> ResumeQueue(const api::CallContext& ctx,
                                                         api::ResumeQueueRequestObject r) override;
  api::Reply<api::PurgeQueueResponseObject> PurgeQueue(const api::CallContext& ctx,
                                                       api::PurgeQueueRequestObject r) override;
  api::Reply<api::DeleteQueueResponseObject> DeleteQueue(const api::CallContext& ctx,
                                                         api::DeleteQueueRequestObject r) override;

  // Messages.
  api::Reply<api::GetMessagesResponseObject> GetMessages(const api::CallContext& ctx,
                                                         api::GetMessagesRequestObject r) override;
  api::Reply<api::GetAllMessagesResponseObject> GetAllMessages(
      const api::CallContext& ctx, api::GetAllMessagesRequestObject r) override;
  api::Reply<api::GetMessageResponseObject> GetMessage(const api::CallContext& ctx,
                                                       api::GetMessageRequestObject r) override;
  api::Reply<api::SendMessageResponseObject> SendMessage(const api::CallContext& ctx,
                                                         api::SendMessageRequestObject r) override;

  // Connections, sessions, consumers and producers.
  api::Reply<api::GetConnectionsResponseObject> GetConnections(
      const api::CallContext& ctx, api::GetConnectionsRequestObject r) override;
  api::Reply<api::CloseConnectionResponseObject> CloseConnection(
      const api::CallContext& ctx, api::CloseConnectionRequestObject r) override;
  api::Reply<api::GetSessionsResponseObject> GetSessions(const api::CallContext& ctx,
                                                         api::GetSessionsRequestObject r) override;
  api::Reply<api::GetConnectionSessionsResponseObject> GetConnectionSessions(
      const api::CallContext& ctx, api::GetConnectionSessionsRequestObject r) override;
  api::Reply<api::CloseSessionResponseObject> CloseSession(
      const api::CallContext& ctx, api::CloseSessionRequestObject r) override;
  api::Reply<api::GetBrokerConsumersResponseObject> GetBrokerConsumers(
      const api::CallContext& ctx, api::GetBrokerConsumersRequestObject r) override;
  api::Reply<api::GetBrokerAddressConsumersResponseObject> GetBrokerAddressConsumers(
      const api::CallContext& ctx, api::GetBrokerAddressConsumersRequestObject r) override;
  api::Reply<api::GetBrokerAddressQueueConsumersResponseObject> GetBrokerAddressQueueConsumers(
      const api::CallContext& ctx, api::GetBrokerAddressQueueConsumersRequestObject r) override;
  api::Reply<api::CloseConsumerResponseObject> CloseConsumer(
      const api::CallContext& ctx, api::CloseConsumerRequestObject r) override;
  api::Reply<api::GetBrokerProducersResponseObject> GetBrokerProducers(
      const api::CallContext& ctx, api::GetBrokerProducersRequestObject r) override;
  api::Reply<api::GetBrokerAddressProducersResponseObject> GetBrokerAddressProducers(
      const api::CallContext& ctx, api::GetBrokerAddressProducersRequestObject r) override;

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<AddressService> addresses_;
  std::shared_ptr<QueueService> queues_;
  std::shared_ptr<ClientService> clients_;
  std::shared_ptr<MessageService> messages_;
  std::shared_ptr<core::params::Service> params_;
  log::Logger& lg_;
};

// Gives the registered Artemis adapter's message service its notifications and fills the
// composite's Artemis slot; fails when the registry holds no Artemis adapter of this area.
Status InstallArea(common::VornStrictHandler& composite,
                   const core::brokers::AdapterRegistry& adapters, AreaServices services,
                   log::Logger& logger);

}  // namespace vorn::artemis
