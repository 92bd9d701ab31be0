#include "internal/core/brokers/kafka/groups/install.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/groups/consumer_groups_handler.hpp"
#include "internal/core/brokers/kafka/groups/rdkafka_group_client.hpp"
#include "internal/core/brokers/kafka/groups/service.hpp"

namespace vorn::kafka::groups {

Status InstallConsumerGroups(common::VornStrictHandler& composite,
                             const std::shared_ptr<AdapterService>& adapter, log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto service = std::make_shared<const ConsumerGroupService>(
      NewRdKafkaGroupClients(adapter->GetBrokerService()), logger);
  composite.consumer_groups_handler = std::make_shared<ConsumerGroupsHandler>(service, logger);
  return {};
}

}  // namespace vorn::kafka::groups
