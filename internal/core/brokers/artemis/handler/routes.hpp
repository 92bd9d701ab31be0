// The Artemis routes under "/core/artemis/": brokers, addresses, queues, messages, connections,
// sessions, consumers and producers. Answers are JSON; failures {"error": text}: 400 for
// unreadable input, 404 for a message or consumer not found, 500 for every service failure.
#pragma once

#include <memory>

#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::brokers {
class AdapterRegistry;
}
namespace vorn::core::favorite {
class Service;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::log {
class Logger;
}

namespace vorn::artemis {

struct AreaServices {
  std::shared_ptr<core::favorite::Service> favorites;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::shared_ptr<core::service::UserProvider> users;
};

// Registers the routes over the registered Artemis adapter's services; fails when the registry
// holds no Artemis adapter of this area.
Status InstallArea(http::App& app, api::ServedOperations* served,
                   const core::brokers::AdapterRegistry& adapters, AreaServices services,
                   log::Logger& logger);

}  // namespace vorn::artemis
