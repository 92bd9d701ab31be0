// The Kafka cluster routes: the overview of the stored Kafka brokers, one cluster's statistics and
// one node's configuration (hand-written, {"error": text} on failure), and the nodes operations
// (the composite's nodes slot).
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::http {
class App;
class Context;
}  // namespace vorn::http
namespace vorn::log {
class Logger;
}
namespace vorn::kafka {
class ClusterService;
}

namespace vorn::kafka::handler {

class KafkaBrokersHandler {
 public:
  KafkaBrokersHandler(std::shared_ptr<ClusterService> svc, log::Logger* logger)
      : svc_(std::move(svc)), logger_(logger) {}
  void RegisterRoutes(http::App& app, api::ServedOperations* served);

 private:
  Status Brokers(http::Context& c);
  Status Stats(http::Context& c);
  Status Config(http::Context& c);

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
