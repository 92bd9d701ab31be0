#include "internal/core/brokers/nats/area.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/handler/routes.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::nats {

Status InstallArea(const core::brokers::AreaContext& c) {
  VORN_ASSIGN_OR_RETURN(
      auto adapter, core::brokers::RegisteredAdapter<AdapterService>(*c.adapters, kType, "NATS"));
  adapter->GetStreamService()->SetFavorites(c.favorites);
  adapter->GetMessageService()->SetWorkspace(c.params, c.notifications,
                                             core::utils::UserGetterOf(c.current_user));
  c.composite->nats_handler = std::make_shared<Handler>(adapter, c.audit, *c.logger);
  return {};
}

}  // namespace vorn::nats
