// The user parameter routes: GET and POST "/core/parameters".
#pragma once

#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"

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

  // Each route names the operation it replaces; `served` (null in tests without the route table)
  // records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  Status GetUserParameters(http::Context& c);
  Status SetUserParameters(http::Context& c);

 private:
  params::Service& params_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
