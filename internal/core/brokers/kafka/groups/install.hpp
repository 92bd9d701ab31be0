// Start-up of the consumer-group operations: the service over the Kafka adapter's connection
// factory, its handler in the composite's consumer groups slot.
#pragma once

#include <memory>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka {
class AdapterService;
}

namespace vorn::kafka::groups {

Status InstallConsumerGroups(common::VornStrictHandler& composite,
                             const std::shared_ptr<AdapterService>& adapter, log::Logger& logger);

}  // namespace vorn::kafka::groups
