// Start-up of the NATS area: the adapter that the broker registry built gets the workspace
// services its streams and sends use, and the area's handler fills the composite's NATS slot.
#pragma once

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::nats {

// Fails when the registry holds no NATS adapter of this area.
Status InstallArea(const core::brokers::AreaContext& c);

}  // namespace vorn::nats
