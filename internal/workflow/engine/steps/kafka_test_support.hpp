// Test support for the steps over Kafka: the message service of a broker "local" on the Kafka
// test broker.
#pragma once

#include <memory>

#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"

namespace vorn::workflow::engine::steps::testing {

inline std::shared_ptr<const kafka::messages::MessageService> LocalKafkaMessages(
    const vorn::testing::kafka::KafkaTestCluster& cluster) {
  auto store = std::make_shared<kafka::KafkaBrokerStorage>();
  kafka::KafkaBroker b;
  b.name = "local";
  b.bootstrap_servers = cluster.Bootstrap();
  store->UpdateBrokers({b});
  return std::make_shared<const kafka::messages::MessageService>(
      std::make_shared<kafka::BrokerService>(store, nullptr), nullptr);
}

}  // namespace vorn::workflow::engine::steps::testing
