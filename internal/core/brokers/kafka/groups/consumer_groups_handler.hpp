// The consumer-group operations under "/core/kafka/consumer-groups" (the composite's consumer
// groups slot). Every service error is answered 500 {"error": text}; a reset body that cannot be
// bound 400 {"error": "invalid request body"}.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka::groups {

class ConsumerGroupService;

class ConsumerGroupsHandler final : public common::ConsumerGroupsStrictHandler {
 public:
  ConsumerGroupsHandler(std::shared_ptr<const ConsumerGroupService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  VORN_STRICT_OPERATION(GetTopicConsumerGroups);
  VORN_STRICT_OPERATION(GetConsumerGroupsPage);
  VORN_STRICT_OPERATION(GetConsumerGroup);
  VORN_STRICT_OPERATION(DeleteConsumerGroup);
  VORN_STRICT_OPERATION(ResetConsumerGroupOffsets);

 private:
  std::shared_ptr<const ConsumerGroupService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::groups
