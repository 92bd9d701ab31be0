// The consumer-group routes under "/core/kafka/consumer-groups": hand-written routes that take the
// place of the generated ones. Every service error is answered 500 {"error": text}; a reset body
// that cannot be bound 400 {"error": "invalid request body"}.
#pragma once

#include <memory>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::log {
class Logger;
}

namespace vorn::kafka::groups {

class ConsumerGroupService;

class ConsumerGroupsHandler {
 public:
  ConsumerGroupsHandler(std::shared_ptr<const ConsumerGroupService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  // `served` may be null (handler tests without the route table).
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  Status GetTopicConsumerGroups(http::Context& c);
  Status GetConsumerGroupsPage(http::Context& c);
  Status GetConsumerGroup(http::Context& c);
  Status DeleteConsumerGroup(http::Context& c);
  Status ResetConsumerGroupOffsets(http::Context& c);

  Status ReplyError(http::Context& c, std::string_view message, const Error& err);

  std::shared_ptr<const ConsumerGroupService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::groups
