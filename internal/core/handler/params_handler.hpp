// The user parameter routes: GET and POST "/core/parameters".
#pragma once

#include "internal/platform/http/http.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::params {
class Service;
}

namespace vorn::core::handler {

class ParamsHandler {
 public:
  ParamsHandler(params::Service& params, log::Logger& logger) : params_(params), logger_(logger) {}

  void RegisterRoutes(http::App& app);

  Status GetUserParameters(http::Context& c);
  Status SetUserParameters(http::Context& c);

 private:
  params::Service& params_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
