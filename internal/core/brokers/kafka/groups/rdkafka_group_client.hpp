// The group port over librdkafka: the consumer-group admin calls on the broker's cached admin
// handle, metadata and offsets through the Kafka client port, both from the connection factory.
#pragma once

#include <chrono>
#include <memory>

#include "internal/core/brokers/kafka/groups/port.hpp"

namespace vorn::kafka {
class BrokerService;
}

namespace vorn::kafka::groups {

// Clients for the brokers of the factory's store; each call is limited to `timeout` and to the
// context's stop token.
std::shared_ptr<GroupClientFactory> NewRdKafkaGroupClients(
    std::shared_ptr<const BrokerService> brokers,
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vorn::kafka::groups
