// The message operations under "/core/kafka/messages" (the composite's Kafka messages slot): read,
// send (once, or a bounded series sent in the background), import of a list to a topic, and purge.
// Errors answer {"error": text}: 400 for bad input, 500 for a failure of the cluster, 503 when
// too many series run.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "internal/common/kafka_slots.gen.hpp"
#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/utils/message_series.hpp"
#include "pkg/api/strict_operation.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::kafka {
class BrokerService;
namespace schemaregistry {
class Service;
}
}  // namespace vorn::kafka

namespace vorn::kafka::messages {

class MessageService;

struct Workspace {
  std::shared_ptr<const BrokerService> brokers;  // for the serializer suggestions
  std::shared_ptr<const schemaregistry::Service> schema_registry;
  std::shared_ptr<core::params::Service> params;
  std::shared_ptr<core::utils::NotificationSender> notifications;
  std::shared_ptr<core::utils::NotificationUserGetter> users;
  std::shared_ptr<core::service::Auditor> audit;
};

class MessagesHandler final : public common::KafkaMessagesStrictHandler {
 public:
  // `service_stop` ends the series at shutdown.
  MessagesHandler(std::shared_ptr<const MessageService> messages, Workspace workspace,
                  std::stop_token service_stop, log::Logger* logger);
  ~MessagesHandler() override;
  MessagesHandler(const MessagesHandler&) = delete;
  MessagesHandler& operator=(const MessagesHandler&) = delete;

  // Stops the running series and joins their tasks.
  void Shutdown();

  VORN_STRICT_OPERATION(GetTopicMessages);
  VORN_STRICT_OPERATION(SendTopicMessages);
  VORN_STRICT_OPERATION(ImportMessages);
  VORN_STRICT_OPERATION(DeleteTopicMessages);
  VORN_STRICT_OPERATION(GetSerdes);

 private:
  void LogError(const char* message, const Error& e) const;
  Result<models::KafkaMessage> WithParams(const models::KafkaMessage& m) const;

  std::shared_ptr<const MessageService> messages_;
  Workspace workspace_;
  log::Logger* logger_;
  core::utils::MessageSeries series_;
};

}  // namespace vorn::kafka::messages
