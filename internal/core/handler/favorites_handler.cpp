#include "internal/core/handler/favorites_handler.hpp"

#include "internal/core/handler/respond.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {
namespace {

constexpr std::string_view kRequired = "resourceName and type are required";

// The favorite named by the query: resource name and type always, the others when not empty;
// nothing when the resource name or the type is missing or empty.
std::optional<models::Favorite> FavoriteFromQuery(const http::Context& c) {
  std::string resource = c.QueryParam("resourceName").value_or("");
  std::string type = c.QueryParam("type").value_or("");
  std::string broker = c.QueryParam("brokerName").value_or("");
  std::string path = c.QueryParam("resourcePath").value_or("");
  std::string kind = c.QueryParam("brokerType").value_or("");
  if (resource.empty() || type.empty()) return std::nullopt;
  models::Favorite f;
  f.resource_name = resource;
  f.type = models::FavoriteType(type);
  if (!broker.empty()) f.broker_name = broker;
  if (!path.empty()) f.resource_path = path;
  if (!kind.empty()) f.broker_type = models::BrokerType(kind);
  return f;
}

}  // namespace

void FavoritesHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "favorites", served, "/core/favorites");
  g.GET("GetFavorites", "", [this](http::Context& c) { return GetFavorites(c); });
  g.POST("AddFavorite", "", [this](http::Context& c) { return AddFavorite(c); });
  g.DELETE("DeleteFavorite", "", [this](http::Context& c) { return DeleteFavorite(c); });
  g.GET("IsFavorite", "/isFavorite", [this](http::Context& c) { return IsFavorite(c); });
}

Status FavoritesHandler::GetFavorites(http::Context& c) {
  auto list = favorites_.GetAllFavorites(CallContext());
  if (!list) {
    logger_.Error("failed to get favorites", {log::Err(list.error())});
    return ErrorJSON(c, 500, list.error().Text());
  }
  return OkJSON(c, *list);
}

Status FavoritesHandler::AddFavorite(http::Context& c) {
  auto f = FavoriteFromQuery(c);
  if (!f) return ErrorJSON(c, 400, kRequired);
  auto list = favorites_.AddFavorite(CallContext(), *f);
  if (!list) {
    if (list.error().Is(favorite::kErrFavoriteAlreadyExists)) {
      return ErrorJSON(c, 409, favorite::kErrFavoriteAlreadyExists.Text());
    }
    logger_.Error("failed to add favorite", {log::Err(list.error())});
    return ErrorJSON(c, 500, list.error().Text());
  }
  return OkJSON(c, *list);
}

Status FavoritesHandler::DeleteFavorite(http::Context& c) {
  auto f = FavoriteFromQuery(c);
  if (!f) return ErrorJSON(c, 400, kRequired);
  if (auto st = favorites_.DeleteFavorite(CallContext(), *f); !st) {
    if (st.error().Is(favorite::kErrFavoriteNotFound)) {
      return ErrorJSON(c, 404, favorite::kErrFavoriteNotFound.Text());
    }
    logger_.Error("failed to delete favorite", {log::Err(st.error())});
    return ErrorJSON(c, 500, st.error().Text());
  }
  return c.NoContent(200);
}

Status FavoritesHandler::IsFavorite(http::Context& c) {
  auto f = FavoriteFromQuery(c);
  if (!f) return ErrorJSON(c, 400, kRequired);
  auto yes = favorites_.IsFavorite(CallContext(), *f);
  if (!yes) {
    logger_.Error("failed to check favorite", {log::Err(yes.error())});
    return ErrorJSON(c, 500, yes.error().Text());
  }
  models::BooleanResponse out;
  out.response = *yes;
  return OkJSON(c, out);
}

}  // namespace vorn::core::handler
