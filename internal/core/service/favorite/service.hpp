// Favorites: one ordered list of marked resources for the whole installation, kept as one JSON
// text in the favorites row of user id 1.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::repository {
class FavoritesRepository;
}

namespace vorn::core::favorite {

inline const Error kErrFavoriteAlreadyExists = Error::Sentinel("favorite already exists");
inline const Error kErrFavoriteNotFound = Error::Sentinel("favorite not found");

// The row every favorite lives in.
inline constexpr int64_t kFavoritesUserID = 1;

// Equal when resource name, broker name, resource path, broker kind and type are each absent in
// both or present in both with the same bytes.
bool FavoritesEqual(const models::Favorite& a, const models::Favorite& b);

class Service {
 public:
  Service(std::shared_ptr<repository::FavoritesRepository> repo, log::Logger& logger);

  // The list in stored order, restricted to a present and equal broker kind and type when given.
  Result<std::vector<models::Favorite>> GetFavorites(const CallContext& ctx,
                                                     const std::optional<std::string>& broker_kind,
                                                     const std::optional<std::string>& type);
  Result<std::vector<models::Favorite>> GetAllFavorites(const CallContext& ctx);
  // Appends the favorite and gives the whole new list; kErrFavoriteAlreadyExists for an equal one.
  Result<std::vector<models::Favorite>> AddFavorite(const CallContext& ctx,
                                                    const models::Favorite& f);
  // Removes the first equal entry; kErrFavoriteNotFound when there is none.
  Status DeleteFavorite(const CallContext& ctx, const models::Favorite& f);
  Result<bool> IsFavorite(const CallContext& ctx, const models::Favorite& f);
  // Removes from every stored row the first entry naming this resource without a resource path.
  // Fails only when the rows cannot be read; never creates a row.
  Status DeleteResource(const CallContext& ctx, std::string_view resource_name,
                        std::string_view broker_name, std::string_view broker_kind,
                        std::string_view type);

 private:
  struct Stored;
  Result<Stored> GetOrInit();
  Status Write(Stored& stored);

  std::shared_ptr<repository::FavoritesRepository> repo_;
  log::Logger& logger_;
};

// The stored JSON list: an empty text is the empty list ("failed to parse favorites JSON: %w").
Result<std::vector<models::Favorite>> ParseFavorites(std::string_view text);

}  // namespace vorn::core::favorite
