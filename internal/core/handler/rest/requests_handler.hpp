// The routes of saved requests, sending and saved responses under "/core/rest/".
#pragma once

#include <memory>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::api {
class ServedOperations;
}
namespace vorn::core::rest {
class RequestService;
}

namespace vorn::core::handler::rest {

class RestRequestsHandler {
 public:
  RestRequestsHandler(std::shared_ptr<core::rest::RequestService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  // Not found 404, deprecated version 409, invalid path and failed sends 400, not allowed 403,
  // anything else 500 {"error": "internal error"} (logged).
  Status MapErr(http::Context& c, const Error& e);

  std::shared_ptr<core::rest::RequestService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler::rest
