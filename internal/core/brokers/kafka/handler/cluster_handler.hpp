// The Kafka cluster operations: the overview of the stored Kafka brokers, one cluster's statistics
// and one node's configuration ({"error": text} on failure; the composite's Kafka brokers slot),
// and the nodes operations (the composite's nodes slot).
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::kafka {
class ClusterService;
}

namespace vorn::kafka::handler {

class KafkaBrokersHandler final : public common::KafkaBrokersStrictHandler {
 public:
  KafkaBrokersHandler(std::shared_ptr<ClusterService> svc, log::Logger* logger)
      : svc_(std::move(svc)), logger_(logger) {}

  VORN_STRICT_OPERATION(GetKafkaBrokers);
  VORN_STRICT_OPERATION(GetKafkaBrokerStats);
  VORN_STRICT_OPERATION(GetKafkaBrokerConfig);

 private:
  std::shared_ptr<ClusterService> svc_;
  log::Logger* logger_;
};

class NodesHandler final : public common::NodesStrictHandler {
 public:
  explicit NodesHandler(std::shared_ptr<ClusterService> svc) : svc_(std::move(svc)) {}

  VORN_STRICT_OPERATION(GetAllKafkaNodesLogdirs);
  VORN_STRICT_OPERATION(GetKafkaNodeMetrics);
  VORN_STRICT_OPERATION(GetKafkaNodes);
  VORN_STRICT_OPERATION(UpdateKafkaNodeConfigByName);

 private:
  std::shared_ptr<ClusterService> svc_;
};

}  // namespace vorn::kafka::handler
