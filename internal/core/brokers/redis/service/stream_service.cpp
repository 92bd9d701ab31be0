#include "internal/core/brokers/redis/service/stream_service.hpp"

#include <set>

#include "internal/core/brokers/redis/service/key_service.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::redis {
namespace {

int64_t IntField(const client::Reply& r, std::string_view name) {
  const client::Reply* f = r.Field(name);
  return f == nullptr ? 0 : f->Int();
}

std::string TextField(const client::Reply& r, std::string_view name) {
  const client::Reply* f = r.Field(name);
  return f == nullptr ? "" : f->Text();
}

// The stream keys, each once.
Result<std::vector<std::string>> StreamKeys(std::stop_token stop, client::Client& c) {
  VORN_ASSIGN_OR_RETURN(auto keys, KeyService::ScanKeys(stop, c, std::string(kStreamPrefix) + "*"));
  std::set<std::string> unique(keys.begin(), keys.end());
  return std::vector<std::string>(unique.begin(), unique.end());
}

// One command per key in one pipeline; the first failing command's error.
Result<std::vector<client::Reply>> PerKey(std::stop_token stop, client::Client& c,
                                          const std::vector<client::Args>& cmds) {
  VORN_ASSIGN_OR_RETURN(auto replies, c.Pipeline(stop, cmds));
  VORN_TRY(client::FirstError(replies));
  return replies;
}

models::Favorite FavoriteOf(std::string_view broker, const std::string& name,
                            std::optional<std::string> path, std::string_view type) {
  models::Favorite f;
  f.broker_name = std::string(broker);
  f.broker_type = std::string(kType);
  f.resource_name = name;
  f.resource_path = std::move(path);
  f.type = std::string(type);
  return f;
}

}  // namespace

bool ContainsFold(std::string_view text, std::string_view search) {
  return text::ToLower(text).find(text::ToLower(search)) != std::string::npos;
}

void FavoritesHolder::SetFavoriteService(std::shared_ptr<core::favorite::Service> favorites) {
  favorites_ = std::move(favorites);
}

bool FavoritesHolder::IsFavorite(std::stop_token stop, const models::Favorite& f) const {
  if (!favorites_) return false;
  auto r = favorites_->IsFavorite(CallContext(stop), f);
  return r && *r;
}

void FavoritesHolder::DeleteResource(std::stop_token stop, const std::string& name,
                                     std::string_view broker, std::string_view type) const {
  if (favorites_) (void)favorites_->DeleteResource(CallContext(stop), name, broker, kType, type);
}

StreamService::StreamService(std::shared_ptr<BrokerService> brokers)
    : brokers_(std::move(brokers)) {}

Status StreamService::CreateStream(std::stop_token stop, std::string_view broker,
                                   const std::string& name) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  const std::string key = std::string(kStreamPrefix) + name;
  VORN_ASSIGN_OR_RETURN(client::Reply exists, c->Do(stop, {"EXISTS", key}));
  if (exists.integer > 0) return Fail("Stream " + name + " already exists");
  VORN_TRY(c->Do(stop, {"XGROUP", "CREATE", key, std::string(kDefaultGroup), "0", "MKSTREAM"}));
  return {};
}

Status StreamService::DeleteStream(std::stop_token stop, std::string_view broker,
                                   const std::string& stream, bool force) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  if (!force) {
    VORN_ASSIGN_OR_RETURN(client::Reply groups, c->Do(stop, {"XINFO", "GROUPS", stream}));
    if (!groups.elements.empty()) return Fail("Stream " + stream + " has children");
  }
  VORN_TRY(c->Do(stop, {"DEL", stream}));
  DeleteResource(stop, stream, broker, "STREAM");
  return {};
}

Result<std::vector<models::RedisStreamDto>> StreamService::GetStreams(
    std::stop_token stop, std::string_view broker, const std::optional<std::string>& search,
    bool only_favorites) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto keys, StreamKeys(stop, *c));
  std::vector<client::Args> infos, groups;
  for (const auto& k : keys) {
    infos.push_back({"XINFO", "STREAM", k});
    groups.push_back({"XINFO", "GROUPS", k});
  }
  VORN_ASSIGN_OR_RETURN(auto info_replies, PerKey(stop, *c, infos));
  VORN_ASSIGN_OR_RETURN(auto group_replies, PerKey(stop, *c, groups));
  std::vector<models::RedisStreamDto> out;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (search && !ContainsFold(keys[i], *search)) continue;
    const bool fav = IsFavorite(stop, FavoriteOf(broker, keys[i], std::nullopt, "STREAM"));
    if (only_favorites && !fav) continue;
    models::RedisStreamDto s;
    s.entries_added = IntField(info_replies[i], "entries-added");
    s.group_count = IntField(info_replies[i], "groups");
    s.is_favorite = fav;
    s.length = IntField(info_replies[i], "length");
    s.name = keys[i];
    int64_t pending = 0;
    for (const auto& g : group_replies[i].elements) pending += IntField(g, "pending");
    s.pending = pending;
    out.push_back(std::move(s));
  }
  return out;
}

GroupService::GroupService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

Status GroupService::CreateGroup(std::stop_token stop, std::string_view broker,
                                 const std::string& stream, const std::string& group) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply groups, c->Do(stop, {"XINFO", "GROUPS", stream}));
  for (const auto& g : groups.elements) {
    if (TextField(g, "name") == group) return Fail("Group with name " + group + " already exists");
  }
  VORN_TRY(c->Do(stop, {"XGROUP", "CREATE", stream, group, "$", "MKSTREAM"}));
  return {};
}

Status GroupService::DeleteGroup(std::stop_token stop, std::string_view broker,
                                 const std::string& stream, const std::string& group, bool force) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  if (!force) {
    VORN_ASSIGN_OR_RETURN(client::Reply groups, c->Do(stop, {"XINFO", "GROUPS", stream}));
    for (const auto& g : groups.elements) {
      if (TextField(g, "name") == group && IntField(g, "consumers") > 0) {
        return Fail("Group " + group + " has children");
      }
    }
  }
  VORN_TRY(c->Do(stop, {"XGROUP", "DESTROY", stream, group}));
  // The group's favorite as the listings look it up: the group's name under the stream's key.
  DeleteResource(stop, group, broker, "GROUP");
  return {};
}

Result<std::vector<models::RedisGroupDto>> GroupService::GetGroups(
    std::stop_token stop, std::string_view broker, const std::string& stream,
    const std::optional<std::string>& search, bool only_favorites) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply groups, c->Do(stop, {"XINFO", "GROUPS", stream}));
  std::vector<models::RedisGroupDto> out;
  for (const auto& g : groups.elements) {
    const std::string name = TextField(g, "name");
    if (search && !ContainsFold(name, *search)) continue;
    const bool fav = IsFavorite(stop, FavoriteOf(broker, name, stream, "GROUP"));
    if (only_favorites && !fav) continue;
    models::RedisGroupDto d;
    d.consumers = IntField(g, "consumers");
    d.is_favorite = fav;
    d.name = name;
    d.pending = IntField(g, "pending");
    d.stream_name = stream;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<core::brokers::Queue>> GroupService::GetAllQueues(std::stop_token stop,
                                                                     std::string_view broker) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto keys, StreamKeys(stop, *c));
  std::vector<client::Args> cmds;
  for (const auto& k : keys) cmds.push_back({"XINFO", "GROUPS", k});
  VORN_ASSIGN_OR_RETURN(auto replies, PerKey(stop, *c, cmds));
  std::vector<core::brokers::Queue> out;
  for (const auto& r : replies) {
    for (const auto& g : r.elements) {
      core::brokers::Queue q;
      q.name = TextField(g, "name");
      q.type = "QUEUE";
      q.broker_name = std::string(broker);
      q.broker_type = std::string(kType);
      out.push_back(std::move(q));
    }
  }
  return out;
}

ConsumerService::ConsumerService(std::shared_ptr<BrokerService> brokers)
    : brokers_(std::move(brokers)) {}

Status ConsumerService::CreateConsumer(std::stop_token stop, std::string_view broker,
                                       const std::string& stream, const std::string& group,
                                       const std::string& consumer) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_TRY(c->Do(stop, {"XGROUP", "CREATECONSUMER", stream, group, consumer}));
  return {};
}

Status ConsumerService::DeleteConsumer(std::stop_token stop, std::string_view broker,
                                       const std::string& stream, const std::string& group,
                                       const std::string& consumer) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_TRY(c->Do(stop, {"XGROUP", "DELCONSUMER", stream, group, consumer}));
  return {};
}

namespace {

models::RedisConsumerDto ConsumerOf(const client::Reply& r, const std::string& stream,
                                    const std::string& group) {
  models::RedisConsumerDto d;
  d.group_name = group;
  d.idle_time = IntField(r, "idle");
  d.name = TextField(r, "name");
  d.pending = IntField(r, "pending");
  d.stream_name = stream;
  return d;
}

}  // namespace

Result<std::vector<models::RedisConsumerDto>> ConsumerService::GetConsumers(
    std::stop_token stop, std::string_view broker, const std::string& stream,
    const std::string& group, const std::string& search) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply r, c->Do(stop, {"XINFO", "CONSUMERS", stream, group}));
  std::vector<models::RedisConsumerDto> out;
  for (const auto& e : r.elements) {
    auto d = ConsumerOf(e, stream, group);
    if (!search.empty() && !ContainsFold(*d.name, search)) continue;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<models::RedisConsumerDto>> ConsumerService::GetBrokerConsumers(
    std::stop_token stop, std::string_view broker) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto keys, StreamKeys(stop, *c));
  std::vector<client::Args> group_cmds;
  for (const auto& k : keys) group_cmds.push_back({"XINFO", "GROUPS", k});
  VORN_ASSIGN_OR_RETURN(auto groups, PerKey(stop, *c, group_cmds));
  std::vector<client::Args> cmds;
  std::vector<std::pair<std::string, std::string>> owners;
  for (size_t i = 0; i < keys.size(); ++i) {
    for (const auto& g : groups[i].elements) {
      owners.emplace_back(keys[i], TextField(g, "name"));
      cmds.push_back({"XINFO", "CONSUMERS", keys[i], owners.back().second});
    }
  }
  VORN_ASSIGN_OR_RETURN(auto replies, PerKey(stop, *c, cmds));
  std::vector<models::RedisConsumerDto> out;
  for (size_t i = 0; i < replies.size(); ++i) {
    for (const auto& e : replies[i].elements) {
      out.push_back(ConsumerOf(e, owners[i].first, owners[i].second));
    }
  }
  return out;
}

}  // namespace vorn::redis
