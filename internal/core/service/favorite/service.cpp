#include "internal/core/service/favorite/service.hpp"

#include <algorithm>

#include "internal/core/model/entities.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::favorite {
namespace {

template <class T>
bool SameOptional(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// A debug line naming the favorite's resource and broker; an absent one is left out.
void LogChange(log::Logger& lg, std::string_view msg, const models::Favorite& f) {
  if (f.resource_name && f.broker_name) {
    lg.Debug(msg, {log::F("resource", *f.resource_name), log::F("broker", *f.broker_name)});
  } else if (f.resource_name) {
    lg.Debug(msg, {log::F("resource", *f.resource_name)});
  } else if (f.broker_name) {
    lg.Debug(msg, {log::F("broker", *f.broker_name)});
  } else {
    lg.Debug(msg);
  }
}

}  // namespace

bool FavoritesEqual(const models::Favorite& a, const models::Favorite& b) {
  return SameOptional(a.resource_name, b.resource_name) &&
         SameOptional(a.broker_name, b.broker_name) &&
         SameOptional(a.resource_path, b.resource_path) &&
         SameOptional(a.broker_type, b.broker_type) && SameOptional(a.type, b.type);
}

Result<std::vector<models::Favorite>> ParseFavorites(std::string_view text) {
  std::vector<models::Favorite> out;
  if (text.empty()) return out;
  if (auto st = json::Decode(text, out, "[]models.Favorite"); !st) {
    return FailWrap("failed to parse favorites JSON", st.error());
  }
  return out;
}

struct Service::Stored {
  model::FavoritesEntity row;
  std::vector<models::Favorite> list;
};

Service::Service(std::shared_ptr<repository::FavoritesRepository> repo, log::Logger& logger)
    : repo_(std::move(repo)), logger_(logger) {}

Result<Service::Stored> Service::GetOrInit() {
  auto found = repo_->FindByUserID(kFavoritesUserID);
  if (!found) return FailWrap("failed to get favorites", found.error());
  Stored s;
  if (*found) {
    s.row = std::move(**found);
  } else {
    s.row.user_id = kFavoritesUserID;
    s.row.favorites = "[]";
    if (auto st = repo_->Save(s.row); !st)
      return FailWrap("failed to initialize favorites", st.error());
  }
  VORN_ASSIGN_OR_RETURN(s.list, ParseFavorites(s.row.favorites));
  return s;
}

Status Service::Write(Stored& stored) {
  auto text = json::Encode(stored.list);
  if (!text) return FailWrap("failed to marshal favorites", text.error());
  stored.row.favorites = std::move(*text);
  return repo_->Save(stored.row);
}

Result<std::vector<models::Favorite>> Service::GetFavorites(
    const CallContext& ctx, const std::optional<std::string>& broker_kind,
    const std::optional<std::string>& type) {
  VORN_ASSIGN_OR_RETURN(Stored s, GetOrInit());
  std::vector<models::Favorite> out;
  for (auto& f : s.list) {
    if (broker_kind && !(f.broker_type && f.broker_type->str() == *broker_kind)) continue;
    if (type && !(f.type && f.type->str() == *type)) continue;
    out.push_back(std::move(f));
  }
  return out;
}

Result<std::vector<models::Favorite>> Service::GetAllFavorites(const CallContext& ctx) {
  return GetFavorites(ctx, std::nullopt, std::nullopt);
}

Result<std::vector<models::Favorite>> Service::AddFavorite(const CallContext& ctx,
                                                           const models::Favorite& f) {
  VORN_ASSIGN_OR_RETURN(Stored s, GetOrInit());
  for (const auto& e : s.list) {
    if (FavoritesEqual(e, f)) return Fail(kErrFavoriteAlreadyExists);
  }
  s.list.push_back(f);
  VORN_TRY(Write(s));
  LogChange(logger_, "favorite added", f);
  return std::move(s.list);
}

Status Service::DeleteFavorite(const CallContext& ctx, const models::Favorite& f) {
  VORN_ASSIGN_OR_RETURN(Stored s, GetOrInit());
  auto it = std::find_if(s.list.begin(), s.list.end(),
                         [&](const models::Favorite& e) { return FavoritesEqual(e, f); });
  if (it == s.list.end()) return Fail(kErrFavoriteNotFound);
  s.list.erase(it);
  VORN_TRY(Write(s));
  LogChange(logger_, "favorite deleted", f);
  return {};
}

Result<bool> Service::IsFavorite(const CallContext& ctx, const models::Favorite& f) {
  VORN_ASSIGN_OR_RETURN(Stored s, GetOrInit());
  for (const auto& e : s.list) {
    if (FavoritesEqual(e, f)) return true;
  }
  return false;
}

Status Service::DeleteResource(const CallContext& ctx, std::string_view resource_name,
                               std::string_view broker_name, std::string_view broker_kind,
                               std::string_view type) {
  VORN_ASSIGN_OR_RETURN(auto rows, repo_->FindAll());
  models::Favorite target;
  target.resource_name = std::string(resource_name);
  target.broker_name = std::string(broker_name);
  target.broker_type = models::BrokerType(std::string(broker_kind));
  target.type = models::FavoriteType(std::string(type));
  for (auto& row : rows) {
    auto list = ParseFavorites(row.favorites);
    if (!list) continue;  // a row that does not decode is passed over
    auto it = std::find_if(list->begin(), list->end(),
                           [&](const models::Favorite& e) { return FavoritesEqual(e, target); });
    if (it == list->end()) continue;
    list->erase(it);
    auto text = json::Encode(*list);
    if (!text) continue;
    row.favorites = std::move(*text);
    if (auto st = repo_->Save(row); !st) {
      logger_.Warn("failed to save after resource deletion", {log::Err(st.error())});
    }
  }
  return {};
}

}  // namespace vorn::core::favorite
