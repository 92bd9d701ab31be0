// The topics of a Kafka cluster under "/core/topics": the list, details, configs and schemas of
// the topic catalogue and its administration. Errors answer {"error": text}: 400 for a missing
// name or an unreadable body, 404 for details that cannot be read, 500 for any other failure.
// The handler is the composite's Kafka topics slot; the partition increase is a route of its own
// (PUT, beside the description's PATCH of the same path).
#pragma once

#include <memory>

#include "internal/common/topics_slots.gen.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::http {
class App;
class Context;
}  // namespace vorn::http
namespace vorn::log {
class Logger;
}

namespace vorn::kafka {
class TopicService;
}

namespace vorn::kafka::handler {

class TopicsHandler final : public common::KafkaTopicsStrictHandler {
 public:
  TopicsHandler(std::shared_ptr<TopicService> topics, log::Logger* logger)
      : topics_(std::move(topics)), logger_(logger) {}
  // Registers the partition increase.
  void RegisterRoutes(http::App& app);

  VORN_STRICT_OPERATION(GetTopics);
  VORN_STRICT_OPERATION(CreateTopic);
  VORN_STRICT_OPERATION(GetTopicSchemas);
  VORN_STRICT_OPERATION(GetTopicDetails);
  VORN_STRICT_OPERATION(RecreateTopic);
  VORN_STRICT_OPERATION(UpdateTopic);
  VORN_STRICT_OPERATION(DeleteTopic);
  VORN_STRICT_OPERATION(GetTopicConfigs);
  VORN_STRICT_OPERATION(CloneTopic);

 private:
  Status IncreasePartitions(http::Context& c);
  // The failure logged under `log_message`; its text for the answer.
  std::string Failed(const char* log_message, const Error& e);

  std::shared_ptr<TopicService> topics_;
  log::Logger* logger_;
};

}  // namespace vorn::kafka::handler
