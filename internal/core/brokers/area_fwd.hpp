// The declarations of what start-up hands to the kinds' areas and their services (the logger, the
// strict composite and the routes, the adapter registry, the workspace services) and of what their
// context initializers build for the registry (an adapter, a statistics probe), for the kinds'
// headers that take them by pointer or reference.
#pragma once

namespace vorn::api {
class ServedOperations;
}
namespace vorn::common {
class VornStrictHandler;
}
namespace vorn::core::brokers {
class AdapterRegistry;
struct AreaContext;
class BrokerAdapterService;
class BrokerStatisticBuilder;
}  // namespace vorn::core::brokers
namespace vorn::core::favorite {
class Service;
}
namespace vorn::core::notification {
class Service;
class UserService;
}  // namespace vorn::core::notification
namespace vorn::core::params {
class Service;
}
namespace vorn::core::service {
class Auditor;
class UserProvider;
}  // namespace vorn::core::service
namespace vorn::core::utils {
class NotificationSender;
class NotificationUserGetter;
}  // namespace vorn::core::utils
namespace vorn::http {
class App;
}
namespace vorn::log {
class Logger;
}
namespace vorn::websocket {
class Server;
}
