// Start-up of the consumer-group routes: the service over the Kafka adapter's connection factory.
#pragma once

#include <memory>

#include "internal/platform/base/error.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::http {
class App;
}
namespace vorn::log {
class Logger;
}

namespace vorn::kafka {
class AdapterService;
}

namespace vorn::kafka::groups {

class ConsumerGroupsHandler;

// The routes' handler, which the caller keeps as long as the routes are served.
Result<std::shared_ptr<ConsumerGroupsHandler>> InstallConsumerGroups(
    http::App& app, api::ServedOperations* served, const std::shared_ptr<AdapterService>& adapter,
    log::Logger& logger);

}  // namespace vorn::kafka::groups
