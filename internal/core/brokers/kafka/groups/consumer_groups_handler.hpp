// The consumer-group operations under "/core/kafka/consumer-groups" (the composite's consumer
// groups slot). Every service error is answered 500 {"error": text}; a reset body that cannot be
// bound 400 {"error": "invalid request body"}.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka::groups {

class ConsumerGroupService;

class ConsumerGroupsHandler final : public common::ConsumerGroupsStrictHandler {
 public:
  ConsumerGroupsHandler(std::shared_ptr<const ConsumerGroupService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  api::Reply<api::GetTopicConsumerGroupsResponseObject> GetTopicConsumerGroups(
      const api::CallContext& ctx, api::GetTopicConsumerGroupsRequestObject request) override;
  api::Reply<api::GetConsumerGroupsPageResponseObject> GetConsumerGroupsPage(
      const api::CallContext& ctx, api::GetConsumerGroupsPageRequestObject request) override;
  api::Reply<api::GetConsumerGroupResponseObject> GetConsumerGroup(
      const api::CallContext& ctx, api::GetConsumerGroupRequestObject request) override;
  api::Reply<api::DeleteConsumerGroupResponseObject> DeleteConsumerGroup(
      const api::CallContext& ctx, api::DeleteConsumerGroupRequestObject request) override;
  api::Reply<api::ResetConsumerGroupOffsetsResponseObject> ResetConsumerGroupOffsets(
      const api::CallContext& ctx, api::ResetConsumerGroupOffsetsRequestObject request) override;

 private:
  std::shared_ptr<const ConsumerGroupService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::groups
