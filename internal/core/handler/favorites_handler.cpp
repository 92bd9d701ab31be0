/*
 * Answers the favorites requests by calling the favorite service and turning each outcome into a
 * typed JSON response. Adding, deleting and asking first build a favorite from the query and
 * answer 400 without calling the service when that fails. Service errors become responses here
 * instead of being returned as errors: a duplicate gets 409, an unknown favorite on delete gets
 * 404, and the rest are logged and answered 500 with the error's text.
 */
#include "internal/core/handler/favorites_handler.hpp"

#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {
namespace {

constexpr std::string_view kRequired = "resourceName and type are required";

// The favorite named by the query: resource name and type always, the others when not empty;
// nothing when the resource name or the type is empty.
template <class Params>
std::optional<models::Favorite> FavoriteOf(const Params& p) {
  if (p.resource_name.empty() || p.type.str().empty()) return std::nullopt;
  models::Favorite f;
  f.resource_name = p.resource_name;
  f.type = p.type;
  // An empty optional value is left absent, because equality tells the two apart: with brokerName=
  // in the query the favorite equals one that has no broker name, not one whose broker name is
  // empty.
  if (p.broker_name && !p.broker_name->empty()) f.broker_name = p.broker_name;
  if (p.resource_path && !p.resource_path->empty()) f.resource_path = p.resource_path;
  if (p.broker_type && !p.broker_type->str().empty()) f.broker_type = p.broker_type;
  return f;
}

}  // namespace

api::Reply<api::GetFavoritesResponseObject> FavoritesHandler::GetFavorites(
    const api::CallContext&, api::GetFavoritesRequestObject) {
  auto list = favorites_->GetAllFavorites(CallContext());
  if (!list) {
    logger_.Error("failed to get favorites", {log::Err(list.error())});
    return api::GetFavorites500JSONResponse(list.error().Text());
  }
  return api::GetFavorites200JSONResponse(std::move(*list));
}

api::Reply<api::AddFavoriteResponseObject> FavoritesHandler::AddFavorite(
    const api::CallContext&, api::AddFavoriteRequestObject r) {
  auto f = FavoriteOf(r.params);
  if (!f) return api::AddFavorite400JSONResponse(std::string(kRequired));
  auto list = favorites_->AddFavorite(CallContext(), *f);
  if (!list) {
    // A duplicate is an expected outcome, so it is answered before the error log is reached.
    if (list.error().Is(favorite::kErrFavoriteAlreadyExists)) {
      return api::AddFavorite409JSONResponse(
          std::string(favorite::kErrFavoriteAlreadyExists.Text()));
    }
    logger_.Error("failed to add favorite", {log::Err(list.error())});
    return api::AddFavorite500JSONResponse(list.error().Text());
  }
  return api::AddFavorite200JSONResponse(std::move(*list));
}

api::Reply<api::DeleteFavoriteResponseObject> FavoritesHandler::DeleteFavorite(
    const api::CallContext&, api::DeleteFavoriteRequestObject r) {
  auto f = FavoriteOf(r.params);
  if (!f) return api::DeleteFavorite400JSONResponse(std::string(kRequired));
  // The service gives back only a status, so unlike adding there is no list to return and the 200
  // carries no body.
  if (auto st = favorites_->DeleteFavorite(CallContext(), *f); !st) {
    if (st.error().Is(favorite::kErrFavoriteNotFound)) {
      return api::DeleteFavorite404JSONResponse(std::string(favorite::kErrFavoriteNotFound.Text()));
    }
    logger_.Error("failed to delete favorite", {log::Err(st.error())});
    return api::DeleteFavorite500JSONResponse(st.error().Text());
  }
  return api::DeleteFavorite200Response();
}

api::Reply<api::IsFavoriteResponseObject> FavoritesHandler::IsFavorite(
    const api::CallContext&, api::IsFavoriteRequestObject r) {
  auto f = FavoriteOf(r.params);
  if (!f) return api::IsFavorite400JSONResponse(std::string(kRequired));
  auto yes = favorites_->IsFavorite(CallContext(), *f);
  if (!yes) {
    logger_.Error("failed to check favorite", {log::Err(yes.error())});
    return api::IsFavorite500JSONResponse(yes.error().Text());
  }
  api::IsFavorite200JSONResponse out;
  out.response = *yes;
  return out;
}

}  // namespace vorn::core::handler
