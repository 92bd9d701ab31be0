// Start-up of the message routes: the message service over the Kafka adapter's connection
// factory, with the workspace services its sends use.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka {
class AdapterService;
namespace schemaregistry {
class Service;
}
}  // namespace vorn::kafka

namespace vorn::kafka::messages {

class MessagesHandler;
class LiveTailHandler;
class MessageService;

// The message service over the adapter's connection factory; its sends and purges drop the
// topic's cached details in the adapter's topic catalogue, and take the Schema Registry
// serializer's schemas from `registry` (without it, such sends are refused).
std::shared_ptr<const MessageService> NewMessageService(
    const std::shared_ptr<AdapterService>& adapter, log::Logger* logger,
    std::shared_ptr<const schemaregistry::Service> registry = nullptr);

struct MessageRouteServices {
  std::shared_ptr<const schemaregistry::Service> schema_registry;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::function<Result<core::model::UserEntity>()> current_user;
  std::shared_ptr<core::service::Auditor> audit;
  std::stop_token service_stop;  // ends the repeated sends at shutdown
};

// The handler, put into the composite's Kafka messages slot; the caller shuts it down (which
// joins the repeated sends).
Result<std::shared_ptr<MessagesHandler>> InstallMessages(
    common::VornStrictHandler& composite, const std::shared_ptr<AdapterService>& adapter,
    MessageRouteServices services, log::Logger& logger);

// The live tail's route "/app/live/kafka" on the STOMP server; the caller keeps the handler while
// the server serves (its destructor ends and joins the tails).
Result<std::unique_ptr<LiveTailHandler>> InstallLiveTail(
    websocket::Server& server, const std::shared_ptr<AdapterService>& adapter,
    std::stop_token service_stop);

}  // namespace vorn::kafka::messages
