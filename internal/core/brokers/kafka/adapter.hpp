// The Kafka kind's adapter for the broker registry (verification of the cluster and of its Schema
// Registry, ksqlDB and Kafka Connect services, the hand-over, topics as queues) and its statistics
// probe, over the one BrokerService and topic catalogue of the area.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"

namespace vorn::kafka {

class TopicService;
class ClusterService;

class AdapterService : public core::brokers::KindAdapterService {
 public:
  AdapterService(std::shared_ptr<BrokerService> brokers, log::Logger* logger);
  // Over a connection factory and broker store of its own (start-up's form).
  AdapterService(log::Logger* logger, std::stop_token service_ctx);
  ~AdapterService() override;

  VORN_KIND_ADAPTER_OPERATIONS;

  const std::shared_ptr<BrokerService>& GetBrokerService() const { return brokers_; }
  const std::shared_ptr<TopicService>& GetTopicService() const { return topics_; }
  const std::shared_ptr<ClusterService>& GetClusterService() const { return cluster_; }

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<TopicService> topics_;
  std::shared_ptr<ClusterService> cluster_;
  log::Logger* logger_;
};

// The cluster check of a verification: the broker list over a client of the broker's settings.
// Then the Schema Registry, ksqlDB and Kafka Connect checks; with `force` their failures become
// warnings under "Schema Registry", "KsqlDB" and "Kafka Connect".
Status VerifyKafkaBroker(std::stop_token ctx, const BrokerService& brokers, KafkaBroker& broker,
                         bool force);

// The kind's statistics probe of one broker, and the probe over the kind's broker service.
VORN_KIND_STATISTIC_PROBE(BrokerService);

}  // namespace vorn::kafka
