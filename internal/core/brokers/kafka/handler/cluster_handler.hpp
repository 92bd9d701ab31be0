// The Kafka cluster operations: the overview of the stored Kafka brokers, one cluster's statistics
// and one node's configuration ({"error": text} on failure; the composite's Kafka brokers slot),
// and the nodes operations (the composite's nodes slot).
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "internal/platform/base/error.hpp"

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

  api::Reply<api::GetKafkaBrokersResponseObject> GetKafkaBrokers(
      const api::CallContext& ctx, api::GetKafkaBrokersRequestObject request) override;
  api::Reply<api::GetKafkaBrokerStatsResponseObject> GetKafkaBrokerStats(
      const api::CallContext& ctx, api::GetKafkaBrokerStatsRequestObject request) override;
  api::Reply<api::GetKafkaBrokerConfigResponseObject> GetKafkaBrokerConfig(
      const api::CallContext& ctx, api::GetKafkaBrokerConfigRequestObject request) override;

 private:
  std::shared_ptr<ClusterService> svc_;
  log::Logger* logger_;
};

class NodesHandler final : public common::NodesStrictHandler {
 public:
  explicit NodesHandler(std::shared_ptr<ClusterService> svc) : svc_(std::move(svc)) {}

  api::Reply<api::GetAllKafkaNodesLogdirsResponseObject> GetAllKafkaNodesLogdirs(
      const api::CallContext& ctx, api::GetAllKafkaNodesLogdirsRequestObject request) override;
  api::Reply<api::GetKafkaNodeMetricsResponseObject> GetKafkaNodeMetrics(
      const api::CallContext& ctx, api::GetKafkaNodeMetricsRequestObject request) override;
  api::Reply<api::GetKafkaNodesResponseObject> GetKafkaNodes(
      const api::CallContext& ctx, api::GetKafkaNodesRequestObject request) override;
  api::Reply<api::UpdateKafkaNodeConfigByNameResponseObject> UpdateKafkaNodeConfigByName(
      const api::CallContext& ctx, api::UpdateKafkaNodeConfigByNameRequestObject request) override;

 private:
  std::shared_ptr<ClusterService> svc_;
};

}  // namespace vorn::kafka::handler
