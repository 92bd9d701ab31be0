// The message routes under "/core/kafka/messages": read, send (once, or a bounded series sent in
// the background), import of a list to a topic, and purge. Errors answer {"error": text}: 400 for
// bad input, 500 for a failure of the cluster.
#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "internal/core/utils/message_series.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::http {
class App;
class Context;
}  // namespace vorn::http
namespace vorn::log {
class Logger;
}
namespace vorn::core::params {
class Service;
}
namespace vorn::core::service {
class Auditor;
}
namespace vorn::core::utils {
class NotificationSender;
class NotificationUserGetter;
}  // namespace vorn::core::utils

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

class MessagesHandler {
 public:
  // `service_stop` ends the series at shutdown.
  MessagesHandler(std::shared_ptr<const MessageService> messages, Workspace workspace,
                  std::stop_token service_stop, log::Logger* logger);
  ~MessagesHandler();
  MessagesHandler(const MessagesHandler&) = delete;
  MessagesHandler& operator=(const MessagesHandler&) = delete;

  void RegisterRoutes(http::App& app, api::ServedOperations* served);
  // Stops the running series and joins their tasks.
  void Shutdown();

 private:
  Status Read(http::Context& c);
  Status Send(http::Context& c);
  Status Import(http::Context& c);
  Status Purge(http::Context& c);
  Status Serdes(http::Context& c);
  Status Failed(http::Context& c, const char* log_message, const Error& e);
  models::KafkaMessage WithParams(const models::KafkaMessage& m) const;

  std::shared_ptr<const MessageService> messages_;
  Workspace workspace_;
  log::Logger* logger_;
  core::utils::MessageSeries series_;
};

}  // namespace vorn::kafka::messages
