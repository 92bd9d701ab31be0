// The favorites that the queue and exchange lists mark, and that a queue deletion removes.
// Exchanges share the favorite type "QUEUE" with queues.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::rabbitmq {

class FavoriteProvider {
 public:
  virtual ~FavoriteProvider() = default;
  virtual Status DeleteResource(const CallContext& ctx, std::string_view resource_name,
                                std::string_view broker_name, std::string_view broker_kind,
                                std::string_view type) = 0;
  virtual Result<std::vector<models::Favorite>> GetFavorites(
      const CallContext& ctx, const std::optional<std::string>& broker_kind,
      const std::optional<std::string>& type) = 0;
};

// Splits `items` into the favorites of `broker` (marked, first) and the rest, keeping the order
// of each; with `only_favorites` the rest is left out, and with no favorite of the broker at all
// the answer is empty. Without a provider, or when the favorites cannot be read (logged at warning
// level as `warn_text`), the list is returned unchanged.
template <class T>
std::vector<T> ProcessFavorites(FavoriteProvider* provider, const CallContext& ctx,
                                std::vector<T> items, std::string_view broker, bool only_favorites,
                                std::string_view warn_text, log::Logger* logger) {
  if (provider == nullptr) return items;
  auto favs = provider->GetFavorites(ctx, std::string("RABBITMQ"), std::string("QUEUE"));
  if (!favs) {
    if (logger) logger->Warn(warn_text, {log::Err(favs.error())});
    return items;
  }
  std::set<std::string, std::less<>> names;
  for (const auto& f : *favs) {
    if (!f.broker_name || *f.broker_name != broker || !f.resource_name) continue;
    names.insert(*f.resource_name);
  }
  if (names.empty()) return only_favorites ? std::vector<T>{} : items;
  std::vector<T> first, rest;
  for (auto& it : items) {
    if (names.count(it.name.value_or("")) > 0) {
      it.favorite = true;
      first.push_back(std::move(it));
    } else {
      rest.push_back(std::move(it));
    }
  }
  if (!only_favorites) {
    for (auto& r : rest) first.push_back(std::move(r));
  }
  return first;
}

// The favorites first (ProcessFavorites), then the page of the list (PageOf, 10 a page by
// default) with its page count.
template <class T>
std::vector<T> FavoritesFirstPage(FavoriteProvider* provider, const CallContext& ctx,
                                  std::vector<T> items, std::string_view broker,
                                  bool only_favorites, std::string_view warn_text,
                                  log::Logger* logger, std::optional<int64_t> page,
                                  std::optional<int64_t> per_page, int64_t& page_count) {
  return PageOf(
      ProcessFavorites(provider, ctx, std::move(items), broker, only_favorites, warn_text, logger),
      page, per_page, 10, page_count);
}

}  // namespace vorn::rabbitmq
