// The routes of collections and folders under "/core/rest/".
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
class CollectionsService;
class FoldersService;
}  // namespace vorn::core::rest

namespace vorn::core::handler::rest {

class RestCollectionsHandler {
 public:
  RestCollectionsHandler(std::shared_ptr<core::rest::CollectionsService> service,
                         std::shared_ptr<core::rest::FoldersService> folders, log::Logger& logger)
      : service_(std::move(service)), folders_(std::move(folders)), logger_(logger) {}
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  Status MapErr(http::Context& c, const Error& e);
  std::shared_ptr<core::rest::CollectionsService> service_;
  std::shared_ptr<core::rest::FoldersService> folders_;
  log::Logger& logger_;
};

class RestFoldersHandler {
 public:
  RestFoldersHandler(std::shared_ptr<core::rest::FoldersService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  Status MapErr(http::Context& c, const Error& e);
  std::shared_ptr<core::rest::FoldersService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler::rest
