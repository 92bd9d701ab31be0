#include "internal/core/brokers/nats/area.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/handler/routes.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::nats {

Status InstallArea(common::VornStrictHandler& composite,
                   const core::brokers::AdapterRegistry& adapters, AreaServices services,
                   log::Logger& logger) {
  VORN_ASSIGN_OR_RETURN(auto registered, adapters.Get(kType));
  auto adapter = std::dynamic_pointer_cast<AdapterService>(registered);
  if (!adapter) return Fail("the NATS adapter of this build is not registered");
  adapter->GetStreamService()->SetFavorites(services.favorites);
  adapter->GetMessageService()->SetWorkspace(
      services.params, services.notifications,
      core::utils::UserGetterOf(std::move(services.current_user)));
  composite.nats_handler = std::make_shared<Handler>(adapter, services.audit, logger);
  return {};
}

}  // namespace vorn::nats
