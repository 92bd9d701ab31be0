// Start-up of the Kafka area: the adapter that the broker registry built gives its store to the
// ecosystem services, its topic catalogue gets the favorites and the Schema Registry, and the
// topic routes are registered.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/kafka/ecosystem.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::models {
struct Favorite;
struct BrokerStatistic;
}  // namespace vorn::models

namespace vorn::kafka {

class AdapterService;
namespace handler {
class TopicsHandler;
}  // namespace handler

// The Kafka adapter of the registry; null when the registry holds none of this area.
std::shared_ptr<AdapterService> FindAdapter(const core::brokers::AdapterRegistry& adapters);
// The store the adapter fills (a new empty one without an adapter).
std::shared_ptr<KafkaBrokerStorage> AdapterStore(const std::shared_ptr<AdapterService>& adapter);

// The composite's Kafka nodes and brokers slots (before the strict layer is built).
void FillSlots(const std::shared_ptr<AdapterService>& adapter, common::VornStrictHandler& composite,
               log::Logger& logger);

struct AreaServices {
  std::function<Result<std::vector<models::Favorite>>(const CallContext&)> favorites;
  // The latest broker statistics (the overview's last errors).
  std::function<std::vector<models::BrokerStatistic>()> statistics;
};

// The handlers of the routes, which the caller keeps as long as the routes are served.
struct AreaRoutes {
  std::shared_ptr<handler::TopicsHandler> topics;
};

// The topics handler fills the composite's Kafka topics slot.
Result<AreaRoutes> InstallArea(http::App& app, api::ServedOperations* served,
                               common::VornStrictHandler& composite,
                               const std::shared_ptr<AdapterService>& adapter,
                               const Ecosystem& ecosystem, AreaServices services,
                               log::Logger& logger);

}  // namespace vorn::kafka
