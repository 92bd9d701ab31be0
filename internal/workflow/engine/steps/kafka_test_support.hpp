// Test support for the steps over Kafka: the message service of a broker "local" on the Kafka
// test broker, and the Kafka kind of the steps over it.
#pragma once

#include <memory>

#include "internal/core/brokers/kafka/kind.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/core/brokers/kafka/steps.hpp"
#include "internal/workflow/engine/steps/message_services.hpp"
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

inline MessageKind LocalKafka(const vorn::testing::kafka::KafkaTestCluster& cluster) {
  return KindWith(kafka::Kind(), kafka::StepsOver(LocalKafkaMessages(cluster)));
}

}  // namespace vorn::workflow::engine::steps::testing
