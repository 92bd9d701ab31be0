#include "internal/core/brokers/kafka/messages/install.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/messages/handler.hpp"
#include "internal/core/brokers/kafka/messages/live.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/message_series.hpp"

namespace vorn::kafka::messages {

std::shared_ptr<const MessageService> NewMessageService(
    const std::shared_ptr<AdapterService>& adapter, log::Logger* logger,
    std::shared_ptr<const schemaregistry::Service> registry) {
  auto service = std::make_shared<MessageService>(adapter->GetBrokerService(), logger);
  service->SetTopicChanged(
      [topics = adapter->GetTopicService()](std::string_view broker, std::string_view topic) {
        if (topics) topics->ForgetTopic(broker, topic);
      });
  service->SetSchemaRegistry(std::move(registry));
  return service;
}

Result<std::shared_ptr<MessagesHandler>> InstallMessages(
    common::VornStrictHandler& composite, const std::shared_ptr<AdapterService>& adapter,
    MessageRouteServices services, log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  std::shared_ptr<const MessageService> service =
      NewMessageService(adapter, &logger, services.schema_registry);
  Workspace ws{adapter->GetBrokerService(),
               services.schema_registry,
               services.params,
               services.notifications,
               core::utils::UserGetterOf(std::move(services.current_user)),
               services.audit};
  auto handler = std::make_shared<MessagesHandler>(service, std::move(ws),
                                                   std::move(services.service_stop), &logger);
  composite.kafka_messages_handler = handler;
  return handler;
}

Result<std::unique_ptr<LiveTailHandler>> InstallLiveTail(
    websocket::Server& server, const std::shared_ptr<AdapterService>& adapter,
    std::stop_token service_stop) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto service = NewMessageService(adapter, nullptr);
  auto live =
      std::make_unique<LiveTailHandler>(std::move(service), &server, std::move(service_stop));
  VORN_TRY(live->Register());
  return live;
}

}  // namespace vorn::kafka::messages
