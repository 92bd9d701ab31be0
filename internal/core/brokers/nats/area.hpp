// Start-up of the NATS area: the adapter that the broker registry built gets the workspace
// services its streams and sends use, and the area's handler fills the composite's NATS slot.
#pragma once

#include <functional>
#include <memory>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::nats {

struct AreaServices {
  std::shared_ptr<core::favorite::Service> favorites;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::function<Result<core::model::UserEntity>()> current_user;
  std::shared_ptr<core::service::Auditor> audit;
};

// Fails when the registry holds no NATS adapter of this area.
Status InstallArea(common::VornStrictHandler& composite,
                   const core::brokers::AdapterRegistry& adapters, AreaServices services,
                   log::Logger& logger);

}  // namespace vorn::nats
