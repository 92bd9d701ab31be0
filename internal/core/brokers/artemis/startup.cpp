// The Artemis area at start-up: the registered adapter's message service gets its notifications
// and the handler fills the slot.
#include "internal/core/brokers/artemis/handler/routes.hpp"
#include "internal/core/brokers/artemis/kind.hpp"
#include "internal/core/brokers/kind_area.hpp"

namespace vorn::artemis {

std::unique_ptr<core::brokers::KindArea> NewArea() {
  return std::make_unique<core::brokers::RoutesArea>("artemis area", InstallArea);
}

}  // namespace vorn::artemis
