// The NATS area at start-up: the registered adapter gets the workspace services and its handler
// fills the slot.
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/nats/area.hpp"
#include "internal/core/brokers/nats/kind.hpp"

namespace vorn::nats {

std::unique_ptr<core::brokers::KindArea> NewArea() {
  return std::make_unique<core::brokers::RoutesArea>("nats area", InstallArea);
}

}  // namespace vorn::nats
