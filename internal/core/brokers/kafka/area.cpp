#include "internal/core/brokers/kafka/area.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/handler/cluster_handler.hpp"
#include "internal/core/brokers/kafka/handler/topics_handler.hpp"
#include "internal/core/brokers/kafka/service/cluster_service.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::kafka {

std::shared_ptr<AdapterService> FindAdapter(const core::brokers::AdapterRegistry& adapters) {
  return core::brokers::RegisteredAdapter<AdapterService>(adapters, kType, "Kafka")
      .value_or(nullptr);
}

std::shared_ptr<KafkaBrokerStorage> AdapterStore(const std::shared_ptr<AdapterService>& adapter) {
  if (!adapter) return std::make_shared<KafkaBrokerStorage>();
  return adapter->GetBrokerService()->Storage();
}

void FillSlots(const std::shared_ptr<AdapterService>& adapter, common::VornStrictHandler& composite,
               log::Logger& logger) {
  if (!adapter) return;
  composite.nodes_handler = std::make_shared<handler::NodesHandler>(adapter->GetClusterService());
  composite.kafka_brokers_handler =
      std::make_shared<handler::KafkaBrokersHandler>(adapter->GetClusterService(), &logger);
}

Result<AreaRoutes> InstallArea(http::App& app, api::ServedOperations* served,
                               common::VornStrictHandler& composite,
                               const std::shared_ptr<AdapterService>& adapter,
                               const Ecosystem& ecosystem, AreaServices services,
                               log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto topics = adapter->GetTopicService();
  topics->SetSchemaRegistry(ecosystem.schema_registry);
  topics->SetFavorites(std::move(services.favorites));
  adapter->GetClusterService()->SetStatistics(std::move(services.statistics));
  AreaRoutes routes;
  routes.topics = std::make_shared<handler::TopicsHandler>(topics, &logger);
  composite.kafka_topics_handler = routes.topics;
  routes.topics->RegisterRoutes(app);
  return routes;
}

}  // namespace vorn::kafka
