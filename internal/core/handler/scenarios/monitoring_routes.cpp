#include "internal/core/handler/scenarios/monitoring_routes.hpp"

#include <optional>
#include <string>

#include "internal/core/handler/respond.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::scenarios {
namespace {

// A query text; empty or absent is nothing.
std::optional<std::string> QueryText(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// A query number; empty or unreadable is nothing.
std::optional<int64_t> QueryNumber(const http::Context& c, std::string_view name) {
  auto v = QueryText(c, name);
  return v ? ParseInt64(*v) : std::nullopt;
}

}  // namespace

void RegisterMonitoringRoutes(http::App& app, api::ServedOperations* served,
                              std::shared_ptr<core::scenarios::Service> service) {
  api::AreaRoutes g(app, "scenarios", served, "/core/scenarios");
  g.GET("GetScenariosMonitoring", "/monitoring", [service](http::Context& c) {
    auto got = service->GetScenariosMonitoring(vorn::CallContext(api::CallContextOf(c).stop),
                                               QueryNumber(c, "page"), QueryNumber(c, "perPage"),
                                               QueryText(c, "sortBy"), QueryText(c, "sortOrder"));
    if (!got) return ErrorJSON(c, 500, "internal error");
    return OkJSON(c, *got);
  });
  g.GET("GetScenarioMonitoring", "/monitoring/:scenarioId", [service](http::Context& c) {
    auto id = ParseInt64(c.Param("scenarioId"));
    if (!id) return ErrorJSON(c, 400, "invalid scenarioId");
    return OkJSON(c, service->GetScenarioMonitoring(*id));
  });
}

}  // namespace vorn::core::handler::scenarios
