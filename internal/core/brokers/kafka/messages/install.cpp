#include "internal/core/brokers/kafka/messages/install.hpp"

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/messages/handler.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/message_series.hpp"

namespace vorn::kafka::messages {
Result<std::shared_ptr<MessagesHandler>> InstallMessages(
    http::App& app, api::ServedOperations* served, const std::shared_ptr<AdapterService>& adapter,
    MessageRouteServices services, log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto service = std::make_shared<const MessageService>(adapter->GetBrokerService(), &logger);
  Workspace ws{adapter->GetBrokerService(),
               services.schema_registry,
               services.params,
               services.notifications,
               core::utils::UserGetterOf(std::move(services.current_user)),
               services.audit};
  auto handler = std::make_shared<MessagesHandler>(service, std::move(ws),
                                                   std::move(services.service_stop), &logger);
  handler->RegisterRoutes(app, served);
  return handler;
}

}  // namespace vorn::kafka::messages
