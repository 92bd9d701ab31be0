// The favorites operations under "/core/favorites": the list, adding, deleting and asking about
// one favorite named by the query. The handler is the composite's favorites slot.
#pragma once

#include <memory>

#include "internal/common/workspace_slots.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::favorite {
class Service;
}

namespace vorn::core::handler {

class FavoritesHandler final : public common::FavoritesStrictHandler {
 public:
  FavoritesHandler(std::shared_ptr<favorite::Service> favorites, log::Logger& logger)
      : favorites_(std::move(favorites)), logger_(logger) {}

  api::Reply<api::GetFavoritesResponseObject> GetFavorites(
      const api::CallContext& ctx, api::GetFavoritesRequestObject r) override;
  // The favorite named by the query: resource name and type always (400 when either is empty),
  // the others when not empty.
  api::Reply<api::AddFavoriteResponseObject> AddFavorite(const api::CallContext& ctx,
                                                         api::AddFavoriteRequestObject r) override;
  api::Reply<api::DeleteFavoriteResponseObject> DeleteFavorite(
      const api::CallContext& ctx, api::DeleteFavoriteRequestObject r) override;
  api::Reply<api::IsFavoriteResponseObject> IsFavorite(const api::CallContext& ctx,
                                                       api::IsFavoriteRequestObject r) override;

 private:
  std::shared_ptr<favorite::Service> favorites_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler
