// The NATS routes under "/core/nats/": broker review and configuration, streams, consumers and
// messages. Answers are JSON; failures {"error": text}, 400 for missing or unreadable input and
// 500 for every service failure.
#pragma once

#include <memory>

#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::service {
class Auditor;
}
namespace vorn::log {
class Logger;
}

namespace vorn::nats {

class AdapterService;

// Registers the sixteen routes over the adapter's services; `audit` records successful sends
// (may be null).
void RegisterRoutes(http::App& app, api::ServedOperations* served,
                    std::shared_ptr<AdapterService> adapter,
                    std::shared_ptr<core::service::Auditor> audit, log::Logger& logger);

}  // namespace vorn::nats
