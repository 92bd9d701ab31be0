#include "internal/core/brokers/kafka/area.hpp"

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/handler/topics_handler.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::kafka {

std::shared_ptr<AdapterService> FindAdapter(const core::brokers::AdapterRegistry& adapters) {
  auto registered = adapters.Get(kType);
  if (!registered) return nullptr;
  return std::dynamic_pointer_cast<AdapterService>(*registered);
}

std::shared_ptr<KafkaBrokerStorage> AdapterStore(const std::shared_ptr<AdapterService>& adapter) {
  if (!adapter) return std::make_shared<KafkaBrokerStorage>();
  return adapter->GetBrokerService()->Storage();
}

Result<std::shared_ptr<handler::TopicsHandler>> InstallArea(
    http::App& app, api::ServedOperations* served, const std::shared_ptr<AdapterService>& adapter,
    const Ecosystem& ecosystem, AreaServices services, log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto topics = adapter->GetTopicService();
  topics->SetSchemaRegistry(ecosystem.schema_registry);
  topics->SetFavorites(std::move(services.favorites));
  auto routes = std::make_shared<handler::TopicsHandler>(topics, &logger);
  routes->RegisterRoutes(app, served);
  return routes;
}

}  // namespace vorn::kafka
