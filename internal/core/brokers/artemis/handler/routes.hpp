// The Artemis operations under "/core/artemis/": brokers, addresses, queues, messages,
// connections, sessions, consumers and producers. Answers are JSON; failures {"error": text}: 400
// for unreadable input, 404 for a message or consumer not found, 500 for every service failure.
// The handler is the composite's Artemis slot.
#pragma once

#include <memory>

#include "internal/common/artemis_slots.gen.hpp"
#include "internal/core/brokers/area_fwd.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::artemis {

class AdapterService;
class AddressService;
class BrokerService;
class ClientService;
class MessageService;
class QueueService;

class Handler final : public common::ArtemisStrictHandler {
 public:
  // The addresses and queues take the favorites, the sends the parameters.
  Handler(std::shared_ptr<AdapterService> adapter,
          std::shared_ptr<core::favorite::Service> favorites,
          std::shared_ptr<core::params::Service> params, log::Logger& logger);

  // Brokers.
  VORN_STRICT_OPERATION(GetAllBrokers);
  VORN_STRICT_OPERATION(GetBrokerConfig);
  VORN_STRICT_OPERATION(GetBrokerConfigReview);

  // Addresses.
  VORN_STRICT_OPERATION(GetAllBrokerAddresses);
  VORN_STRICT_OPERATION(CreateAddresses);
  VORN_STRICT_OPERATION(UpdateAddress);
  VORN_STRICT_OPERATION(PauseAddress);
  VORN_STRICT_OPERATION(ResumeAddress);
  VORN_STRICT_OPERATION(PurgeAddress);
  VORN_STRICT_OPERATION(DeleteAddress);

  // Queues.
  VORN_STRICT_OPERATION(GetAllBrokerAddressQueues);
  VORN_STRICT_OPERATION(GetQueueConfiguration);
  VORN_STRICT_OPERATION(GetQueueConfigurationReview);
  VORN_STRICT_OPERATION(CreateQueue);
  VORN_STRICT_OPERATION(UpdateQueue);
  VORN_STRICT_OPERATION(DisableQueue);
  VORN_STRICT_OPERATION(EnableQueue);
  VORN_STRICT_OPERATION(PauseQueue);
  VORN_STRICT_OPERATION(ResumeQueue);
  VORN_STRICT_OPERATION(PurgeQueue);
  VORN_STRICT_OPERATION(DeleteQueue);

  // Messages.
  VORN_STRICT_OPERATION(GetMessages);
  VORN_STRICT_OPERATION(GetAllMessages);
  VORN_STRICT_OPERATION(GetMessage);
  VORN_STRICT_OPERATION(SendMessage);

  // Connections, sessions, consumers and producers.
  VORN_STRICT_OPERATION(GetConnections);
  VORN_STRICT_OPERATION(CloseConnection);
  VORN_STRICT_OPERATION(GetSessions);
  VORN_STRICT_OPERATION(GetConnectionSessions);
  VORN_STRICT_OPERATION(CloseSession);
  VORN_STRICT_OPERATION(GetBrokerConsumers);
  VORN_STRICT_OPERATION(GetBrokerAddressConsumers);
  VORN_STRICT_OPERATION(GetBrokerAddressQueueConsumers);
  VORN_STRICT_OPERATION(CloseConsumer);
  VORN_STRICT_OPERATION(GetBrokerProducers);
  VORN_STRICT_OPERATION(GetBrokerAddressProducers);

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
Status InstallArea(const core::brokers::AreaContext& c);

}  // namespace vorn::artemis
