// The RabbitMQ area at start-up: its handler and routes over the registered adapter, with the
// stream login of the settings for brokers that have none.
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/rabbitmq/handler/area.hpp"
#include "internal/core/brokers/rabbitmq/kind.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/config/config.hpp"

namespace vorn::rabbitmq {

std::unique_ptr<core::brokers::KindArea> NewArea() {
  return std::make_unique<core::brokers::RoutesArea>(
      "rabbitmq area", [](const core::brokers::AreaContext& c) -> Status {
        RegisterArea(
            *c.app, c.served, *c.composite, *c.adapters, c.favorites,
            {c.params, c.notifications, core::utils::UserGetterOf(c.current_user), c.audit},
            {c.cfg->GetString("rabbitmq.stream.username"),
             c.cfg->GetString("rabbitmq.stream.password")});
        return {};
      });
}

}  // namespace vorn::rabbitmq
