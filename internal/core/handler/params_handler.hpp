// The user parameters under "/core/parameters": the list (the composite's user parameters slot)
// and its replacement (a route of the area, each value kept as the JSON text sent).
#pragma once

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::params {
class Service;
}

namespace vorn::core::handler {

class ParamsHandler final : public common::UserParametersStrictHandler {
 public:
  ParamsHandler(params::Service& params, log::Logger& logger) : params_(params), logger_(logger) {}

  // The route names the operation it replaces; `served` (null in tests without the route table)
  // records it for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  api::Reply<api::GetUserParametersResponseObject> GetUserParameters(
      const api::CallContext& ctx, api::GetUserParametersRequestObject request) override;
  Status SetUserParameters(http::Context& c);

 private:
  params::Service& params_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
