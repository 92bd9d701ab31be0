// Artemis addresses: listed whole or by page with filters and favorite marks, created, updated,
// purged, paused, resumed and deleted together with their favorite.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/brokers/artemis/service/broker_service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::core::favorite {
class Service;
}

namespace vorn::artemis {

using Favorites = std::shared_ptr<core::favorite::Service>;

// Whether the list holds the favorite of kind "ARTEMIS" for this broker, resource and type.
bool FavoriteFlag(const std::vector<models::Favorite>& favs, std::string_view broker,
                  std::string_view resource, std::string_view type);
// The favorites of kind "ARTEMIS" and `type`; empty without a provider or when they cannot be read.
std::vector<models::Favorite> ReadFavorites(const Favorites& favorites, const CallContext& ctx,
                                            std::string_view type);
// The non-empty routing types joined with ",".
std::string ParseRoutingTypesArg(const std::vector<std::string>& types);
// The routing types the broker reports, upper-cased; none for values of another kind.
std::optional<std::vector<std::string>> ParseRoutingTypesFromAny(const json::Value* v);

struct AddressFilter {
  std::optional<std::string> search;
  bool not_empty = false, show_managements = false, only_favorites = false;
  std::vector<std::string> routing_types;
};

class AddressService {
 public:
  AddressService(std::shared_ptr<BrokerService> brokers, Favorites favorites)
      : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

  Result<std::vector<models::AddressDto>> GetAllBrokerAddresses(const CallContext& ctx,
                                                                std::string_view broker,
                                                                const AddressFilter& f) const;
  Result<std::vector<models::AddressDto>> GetBrokerAddressesPage(const CallContext& ctx,
                                                                 std::string_view broker,
                                                                 const AddressFilter& f,
                                                                 int64_t page, int64_t per_page,
                                                                 int64_t& page_count) const;
  Status CreateAddress(const CallContext& ctx, std::string_view broker, std::string_view address,
                       const std::vector<std::string>& routing_types) const;
  Status UpdateAddress(const CallContext& ctx, std::string_view broker, std::string_view address,
                       const std::vector<std::string>& routing_types) const;
  Result<int64_t> PurgeAddress(const CallContext& ctx, std::string_view broker,
                               std::string_view address) const;
  Status PauseAddress(const CallContext& ctx, std::string_view broker,
                      std::string_view address) const;
  Status ResumeAddress(const CallContext& ctx, std::string_view broker,
                       std::string_view address) const;
  Status DeleteAddress(const CallContext& ctx, std::string_view broker, std::string_view address,
                       bool force) const;

 private:
  std::shared_ptr<BrokerService> brokers_;
  Favorites favorites_;
};

}  // namespace vorn::artemis
