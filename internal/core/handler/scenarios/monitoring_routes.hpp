// The two monitoring routes of the scenario area: GET "/core/scenarios/monitoring" (the list of
// launched scenarios with their latest launch; any failure answers 500 {"error": "internal
// error"}) and GET "/core/scenarios/monitoring/:scenarioId" ({"id": the id}, nothing read).
#pragma once

#include <memory>

#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::scenarios {
class Service;
}

namespace vorn::core::handler::scenarios {

void RegisterMonitoringRoutes(http::App& app, api::ServedOperations* served,
                              std::shared_ptr<core::scenarios::Service> service);

}  // namespace vorn::core::handler::scenarios
