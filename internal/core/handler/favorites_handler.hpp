// The favorites routes under "/core/favorites".
#pragma once

#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::favorite {
class Service;
}

namespace vorn::core::handler {

class FavoritesHandler {
 public:
  FavoritesHandler(favorite::Service& favorites, log::Logger& logger)
      : favorites_(favorites), logger_(logger) {}

  // GET, POST and DELETE "/core/favorites" and GET "/core/favorites/isFavorite", in that order.
  // Each route names the operation it replaces; `served` (null in tests without the route table)
  // records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  Status GetFavorites(http::Context& c);
  Status AddFavorite(http::Context& c);
  Status DeleteFavorite(http::Context& c);
  Status IsFavorite(http::Context& c);

 private:
  favorite::Service& favorites_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
