// The topic routes under "/core/topics": the list, details, configs and schemas of the topic
// catalogue and its administration. Errors answer {"error": text}.
#pragma once

#include <memory>

#include "internal/platform/base/error.hpp"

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

namespace vorn::kafka {
class TopicService;
}

namespace vorn::kafka::handler {

class TopicsHandler {
 public:
  TopicsHandler(std::shared_ptr<TopicService> topics, log::Logger* logger)
      : topics_(std::move(topics)), logger_(logger) {}
  void RegisterRoutes(http::App& app, api::ServedOperations* served);

 private:
  Status List(http::Context& c);
  Status Create(http::Context& c);
  Status Schemas(http::Context& c);
  Status Details(http::Context& c);
  Status Recreate(http::Context& c);
  Status Update(http::Context& c);
  Status Delete(http::Context& c);
  Status Configs(http::Context& c);
  Status Clone(http::Context& c);
  Status IncreasePartitions(http::Context& c);
  Status Fail(http::Context& c, int status, const char* log_message, const Error& e);

  std::shared_ptr<TopicService> topics_;
  log::Logger* logger_;
};

}  // namespace vorn::kafka::handler
