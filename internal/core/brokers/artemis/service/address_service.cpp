/*
 * Turns the address beans of one Artemis broker into DTOs and runs the address operations on it.
 * Each service call first resolves the broker by name and then works through BrokerService, which
 * does the requests. Listings join three sources: address names, queue names and attributes from
 * the broker, and favorite marks from the favorites service. The favorites are optional: without
 * that service, or when it fails, listings carry no marks and a deletion still succeeds.
 */
#include "internal/core/brokers/artemis/service/address_service.hpp"

#include <algorithm>

#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::artemis {
namespace {

// The attributes BuildAddress looks up by name; both listings request this list, so a new field
// needs its name here as well as there.
const std::vector<std::string> kAddressAttributes = {"AddressSize", "RoutingTypes", "MessageCount",
                                                     "Paused"};

const json::Value* Find(const Attributes& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// Joins the three sources into one DTO. The queue count is taken before the names are moved away;
// afterwards the vector could no longer be counted on to hold them. Routing types stay unset when
// the broker reports none that can be read, which is distinct from an empty list.
models::AddressDto BuildAddress(const std::string& name, std::vector<std::string> queues,
                                const Attributes& attrs, bool favorite) {
  models::AddressDto d;
  d.name = name;
  d.queue_count = static_cast<int64_t>(queues.size());
  d.queue_names = std::move(queues);
  d.size = Int64FromAny(Find(attrs, "AddressSize"));
  d.message_count = Int64FromAny(Find(attrs, "MessageCount"));
  d.paused = BoolRule(Find(attrs, "Paused"));
  if (auto types = ParseRoutingTypesFromAny(Find(attrs, "RoutingTypes"))) {
    std::vector<models::RoutingType> rt(types->begin(), types->end());
    d.routing_types = std::move(rt);
  }
  d.is_favorite = favorite;
  return d;
}

// An address is hidden when it contains the broker's management address, ignoring letter case. The
// empty test is needed because every name contains the empty string, so a broker without that
// setting would otherwise lose all its addresses.
bool Hidden(const ArtemisBroker& b, const std::string& name, bool show_managements) {
  return !show_managements && !b.management_address.empty() &&
         ContainsFold(name, b.management_address);
}

}  // namespace

// All four values must be present and equal, compared with letter case; a favorite with any of
// them unset does not match.
bool FavoriteFlag(const std::vector<models::Favorite>& favs, std::string_view broker,
                  std::string_view resource, std::string_view type) {
  for (const auto& f : favs) {
    if (f.resource_name && *f.resource_name == resource && f.broker_name &&
        *f.broker_name == broker && f.broker_type && f.broker_type->str() == kType && f.type &&
        f.type->str() == type) {
      return true;
    }
  }
  return false;
}

// A failed read yields an empty list, so a listing goes on without favorite marks instead of
// failing.
std::vector<models::Favorite> ReadFavorites(const Favorites& favorites, const CallContext& ctx,
                                            std::string_view type) {
  if (!favorites) return {};
  auto r = favorites->GetFavorites(ctx, std::string(kType), std::string(type));
  return r ? std::move(*r) : std::vector<models::Favorite>{};
}

// {"ANYCAST", "", "MULTICAST"} gives "ANYCAST,MULTICAST": the comma depends on what is already in
// out, so a skipped entry leaves no stray separator. No types at all give an empty string.
std::string ParseRoutingTypesArg(const std::vector<std::string>& types) {
  std::string out;
  for (const auto& t : types) {
    if (t.empty()) continue;
    if (!out.empty()) out += ",";
    out += t;
  }
  return out;
}

// Accepts either a JSON array or a comma-separated string. "anycast, MULTICAST," gives ANYCAST and
// MULTICAST, while null, an empty string or another kind of value gives none. An array or string
// that holds only blanks between commas is still a list, just an empty one, as "," shows.
std::optional<std::vector<std::string>> ParseRoutingTypesFromAny(const json::Value* v) {
  if (v == nullptr || v->is_null()) return std::nullopt;
  std::vector<std::string> out;
  if (v->is_array()) {
    for (const auto& e : v->array()) {
      std::string t = ValueText(&e);
      if (!t.empty()) out.push_back(text::ToUpper(t));
    }
    return out;
  }
  if (v->is_string()) {
    if (v->text().empty()) return std::nullopt;
    std::string_view s = v->text();
    size_t start = 0;
    // The bound includes s.size(), so a trailing comma leads to one last empty piece, which is
    // dropped before the loop ends.
    while (start <= s.size()) {
      size_t comma = s.find(',', start);
      std::string_view piece = text::TrimSpace(
          s.substr(start, comma == std::string_view::npos ? s.npos : comma - start));
      if (!piece.empty()) out.push_back(text::ToUpper(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return out;
  }
  return std::nullopt;
}

// Reads queues and attributes address by address, so the number of requests grows with the number
// of addresses. One failed read fails the whole listing. The result keeps the byte order of
// ListAddressNames.
Result<std::vector<models::AddressDto>> AddressService::GetAllBrokerAddresses(
    const CallContext& ctx, std::string_view broker, const AddressFilter& f) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const Stop stop = ctx.StopToken();
  VORN_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressNames(stop, *b));
  auto favs = ReadFavorites(favorites_, ctx, "ADDRESS");
  std::vector<models::AddressDto> out;
  for (const auto& name : names) {
    if (Hidden(*b, name, f.show_managements)) continue;
    VORN_ASSIGN_OR_RETURN(auto queues, brokers_->ListAddressQueueNames(stop, *b, name));
    VORN_ASSIGN_OR_RETURN(auto attrs,
                          brokers_->ReadAddressAttributes(stop, *b, name, kAddressAttributes));
    bool fav = FavoriteFlag(favs, b->name, name, "ADDRESS");
    models::AddressDto d = BuildAddress(name, std::move(queues), attrs, fav);
    if (f.search && !ContainsFold(name, *f.search)) continue;
    if (f.not_empty && d.queue_count.value_or(0) == 0) continue;
    if (f.only_favorites && !fav) continue;
    if (!f.routing_types.empty()) {
      bool match = false;
      for (const auto& want : f.routing_types) {
        // One shared type is enough for a match. The broker's types were upper-cased while parsing
        // and the comparison is exact, so the wanted ones must be upper-case; an address without
        // known types never matches.
        for (const auto& have : d.routing_types.value_or(std::vector<models::RoutingType>{})) {
          if (have.str() == want) match = true;
        }
      }
      if (!match) continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Filters by name, queues and favorites first and reads attributes for the names of the requested
// page only, in one batch.
Result<std::vector<models::AddressDto>> AddressService::GetBrokerAddressesPage(
    const CallContext& ctx, std::string_view broker, const AddressFilter& f, int64_t page,
    int64_t per_page, int64_t& page_count) const {
  // Routing types are known only from the attributes, so this filter has to see every address
  // before pages can be cut.
  if (!f.routing_types.empty()) {
    VORN_ASSIGN_OR_RETURN(auto all, GetAllBrokerAddresses(ctx, broker, f));
    return Paginate(std::move(all), page, per_page, page_count);
  }
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const Stop stop = ctx.StopToken();
  VORN_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressNames(stop, *b));
  // One search gives the queues of all addresses. Addresses without queues are absent from this
  // map, hence the checks against end() below.
  VORN_ASSIGN_OR_RETURN(auto queues, brokers_->ListAllAddressQueueNames(stop, *b));
  auto favs = ReadFavorites(favorites_, ctx, "ADDRESS");
  std::vector<std::string> kept;
  for (const auto& name : names) {
    if (Hidden(*b, name, f.show_managements)) continue;
    if (f.search && !ContainsFold(name, *f.search)) continue;
    if (f.not_empty) {
      auto it = queues.find(name);
      if (it == queues.end() || it->second.empty()) continue;
    }
    if (f.only_favorites && !FavoriteFlag(favs, b->name, name, "ADDRESS")) continue;
    kept.push_back(name);
  }
  // Pages are cut from a sorted list so that the same names fall on the same page from one request
  // to the next.
  std::sort(kept.begin(), kept.end());
  auto page_names = Paginate(std::move(kept), page, per_page, page_count);
  std::map<std::string, Attributes> attrs;
  // A page past the end or a filter without hits needs no attribute request.
  if (!page_names.empty()) {
    VORN_ASSIGN_OR_RETURN(
        attrs, brokers_->ReadAddressesAttributes(stop, *b, page_names, kAddressAttributes));
  }
  std::vector<models::AddressDto> out;
  for (const auto& name : page_names) {
    auto q = queues.find(name);
    // An address the batch did not answer for gets an empty attribute map from operator[] and is
    // still listed.
    out.push_back(BuildAddress(name, q == queues.end() ? std::vector<std::string>{} : q->second,
                               attrs[name], FavoriteFlag(favs, b->name, name, "ADDRESS")));
  }
  return out;
}

Status AddressService::CreateAddress(const CallContext& ctx, std::string_view broker,
                                     std::string_view address,
                                     const std::vector<std::string>& routing_types) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->ExecBroker(ctx.StopToken(), *b, "createAddress",
                                {json::Value::String(std::string(address)),
                                 json::Value::String(ParseRoutingTypesArg(routing_types))}));
  return {};
}

Status AddressService::UpdateAddress(const CallContext& ctx, std::string_view broker,
                                     std::string_view address,
                                     const std::vector<std::string>& routing_types) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->ExecBroker(ctx.StopToken(), *b, "updateAddress",
                                {json::Value::String(std::string(address)),
                                 json::Value::String(ParseRoutingTypesArg(routing_types))}));
  return {};
}

// The number is what the broker's "purge" operation returned, read as an integer.
Result<int64_t> AddressService::PurgeAddress(const CallContext& ctx, std::string_view broker,
                                             std::string_view address) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecAddress(ctx.StopToken(), *b, address, "purge", {}));
  return Int64FromAny(&v);
}

Status AddressService::PauseAddress(const CallContext& ctx, std::string_view broker,
                                    std::string_view address) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  // The parentheses select the overload without arguments, as Jolokia needs a signature when an
  // operation name is overloaded.
  VORN_TRY(brokers_->ExecAddress(ctx.StopToken(), *b, address, "pause()", {}));
  return {};
}

Status AddressService::ResumeAddress(const CallContext& ctx, std::string_view broker,
                                     std::string_view address) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->ExecAddress(ctx.StopToken(), *b, address, "resume", {}));
  return {};
}

// The broker comes first: if it refuses, the favorite stays. Once the address is gone, a favorite
// that cannot be removed is ignored, so a completed deletion is not reported as failed.
Status AddressService::DeleteAddress(const CallContext& ctx, std::string_view broker,
                                     std::string_view address, bool force) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  std::vector<json::Value> args = {json::Value::String(std::string(address)),
                                   json::Value::Bool(force)};
  VORN_TRY(brokers_->ExecBrokerStringBool(ctx.StopToken(), *b, "deleteAddress", std::move(args)));
  if (favorites_) {
    (void)favorites_->DeleteResource(ctx, address, b->name, kType, "ADDRESS");
  }
  return {};
}

}  // namespace vorn::artemis
