// Start-up of the RabbitMQ routes: over the broker service of the registered RabbitMQ adapter,
// with the favorite service as the favorites of the queue and exchange lists.
#pragma once

#include <memory>

namespace vorn::http {
class App;
}
namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::brokers {
class AdapterRegistry;
}
namespace vorn::core::favorite {
class Service;
}

namespace vorn::rabbitmq {

// Registers nothing when the registry holds no RabbitMQ adapter of this area.
void RegisterArea(http::App& app, api::ServedOperations* served,
                  const core::brokers::AdapterRegistry& adapters,
                  std::shared_ptr<core::favorite::Service> favorites);

}  // namespace vorn::rabbitmq
