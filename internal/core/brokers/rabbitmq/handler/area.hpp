// Start-up of the RabbitMQ area: over the broker service of the registered RabbitMQ adapter, with
// the favorite service as the favorites of the queue and exchange lists, the area's handler fills
// the composite's RabbitMQ slot and its own routes are registered.
#pragma once

#include <memory>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"

namespace vorn::rabbitmq {

// Registers nothing when the registry holds no RabbitMQ adapter of this area. The stream
// credentials are the settings used when a broker record has none (no built-in ones).
void RegisterArea(http::App& app, api::ServedOperations* served,
                  common::VornStrictHandler& composite,
                  const core::brokers::AdapterRegistry& adapters,
                  std::shared_ptr<core::favorite::Service> favorites,
                  MessageWorkspace workspace = {}, StreamDefaults stream_defaults = {});

}  // namespace vorn::rabbitmq
