// The Tarantool area at start-up: its handler over the area's one broker service and the tuple
// routes of its own.
#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/tarantool/handler/routes.hpp"
#include "internal/core/brokers/tarantool/kind.hpp"

namespace vorn::tarantool {

std::unique_ptr<core::brokers::KindArea> NewArea() {
  return std::make_unique<core::brokers::RoutesArea>(
      "tarantool area", [](const core::brokers::AreaContext& c) -> Status {
        auto services = std::make_shared<Services>(SharedBrokerService(c.logger));
        c.composite->tarantool_handler = std::make_shared<Handler>(services);
        RegisterRoutes(*c.app, c.served, services);
        return {};
      });
}

}  // namespace vorn::tarantool
