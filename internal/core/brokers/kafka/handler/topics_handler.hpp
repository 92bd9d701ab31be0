// The topics of a Kafka cluster under "/core/topics": the list, details, configs and schemas of
// the topic catalogue and its administration. Errors answer {"error": text}: 400 for a missing
// name or an unreadable body, 404 for details that cannot be read, 500 for any other failure.
// The handler is the composite's Kafka topics slot; the partition increase is a route of its own
// (PUT, beside the description's PATCH of the same path).
#pragma once

#include <memory>

#include "internal/common/topics_slots.gen.hpp"
#include "internal/platform/base/error.hpp"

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

  api::Reply<api::GetTopicsResponseObject> GetTopics(const api::CallContext& ctx,
                                                     api::GetTopicsRequestObject r) override;
  api::Reply<api::CreateTopicResponseObject> CreateTopic(const api::CallContext& ctx,
                                                         api::CreateTopicRequestObject r) override;
  api::Reply<api::GetTopicSchemasResponseObject> GetTopicSchemas(
      const api::CallContext& ctx, api::GetTopicSchemasRequestObject r) override;
  api::Reply<api::GetTopicDetailsResponseObject> GetTopicDetails(
      const api::CallContext& ctx, api::GetTopicDetailsRequestObject r) override;
  api::Reply<api::RecreateTopicResponseObject> RecreateTopic(
      const api::CallContext& ctx, api::RecreateTopicRequestObject r) override;
  api::Reply<api::UpdateTopicResponseObject> UpdateTopic(const api::CallContext& ctx,
                                                         api::UpdateTopicRequestObject r) override;
  api::Reply<api::DeleteTopicResponseObject> DeleteTopic(const api::CallContext& ctx,
                                                         api::DeleteTopicRequestObject r) override;
  api::Reply<api::GetTopicConfigsResponseObject> GetTopicConfigs(
      const api::CallContext& ctx, api::GetTopicConfigsRequestObject r) override;
  api::Reply<api::CloneTopicResponseObject> CloneTopic(const api::CallContext& ctx,
                                                       api::CloneTopicRequestObject r) override;

 private:
  Status IncreasePartitions(http::Context& c);
  // The failure logged under `log_message`; its text for the answer.
  std::string Failed(const char* log_message, const Error& e);

  std::shared_ptr<TopicService> topics_;
  log::Logger* logger_;
};

}  // namespace vorn::kafka::handler
