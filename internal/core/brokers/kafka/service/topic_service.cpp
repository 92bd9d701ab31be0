#include "internal/core/brokers/kafka/service/topic_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::kafka {
namespace {

using client::CallLimit;
using client::ClusterMetadata;
using client::TopicMetadata;
using Clock = std::chrono::steady_clock;

void LogAt(log::Logger* l, bool warn, std::string_view msg, log::Fields fields) {
  if (l == nullptr) return;
  if (warn) {
    l->Warn(msg, fields);
  } else {
    l->Info(msg, fields);
  }
}

// The configs a clone or recreate copies: the topic's own overrides only. Entries inherited from
// the broker or its defaults are left to the cluster, so they follow later changes there.
std::vector<std::pair<std::string, std::string>> OwnOverrides(const TopicInfo& info) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : info.configs) {
    if (c.is_read_only.value_or(false)) continue;
    if (!c.source || c.source->str() != "DYNAMIC_TOPIC_CONFIG") continue;
    out.emplace_back(c.name, c.value.value_or(""));
  }
  return out;
}

}  // namespace

models::ConfigSource ConfigSourceName(int source) {
  switch (source) {
    case 1:
      return models::ConfigSource("DYNAMIC_TOPIC_CONFIG");
    case 2:
      return models::ConfigSource("DYNAMIC_BROKER_CONFIG");
    case 3:
      return models::ConfigSource("DYNAMIC_DEFAULT_BROKER_CONFIG");
    case 4:
      return models::ConfigSource("STATIC_BROKER_CONFIG");
    case 5:
      return models::ConfigSource("DEFAULT_CONFIG");
    default:
      return models::ConfigSource("UNKNOWN");
  }
}

namespace {
template <class T>
T ConfigRecord(const client::ConfigEntry& e) {
  T c;
  c.name = e.name;
  c.value = e.value.value_or("");
  c.is_read_only = e.read_only;
  c.is_sensitive = e.sensitive;
  c.source = ConfigSourceName(e.source);
  return c;
}
}  // namespace

models::TopicConfig ToTopicConfig(const client::ConfigEntry& e) {
  return ConfigRecord<models::TopicConfig>(e);
}
models::KafkaBrokerConfigDto ToBrokerConfig(const client::ConfigEntry& e) {
  return ConfigRecord<models::KafkaBrokerConfigDto>(e);
}

namespace {
// The partitions of a cached topic as the API writes them, in partition order.
std::vector<models::Partition> PartitionsOf(const TopicInfo& info) {
  std::vector<models::Partition> parts;
  for (const auto& [id, p] : info.partitions) {
    models::Partition mp;
    mp.partition = p.id;
    if (p.leader) mp.leader = *p.leader;
    mp.offset_min = p.offset_min;
    mp.offset_max = p.offset_max;
    std::vector<models::Replica> rs;
    for (const auto& r : p.replicas) {
      models::Replica mr;
      mr.broker = r.broker;
      mr.in_sync = r.in_sync;
      mr.leader = r.leader;
      rs.push_back(mr);
    }
    mp.replicas = std::move(rs);
    parts.push_back(std::move(mp));
  }
  return parts;
}
}  // namespace

std::optional<models::CleanUpPolicy> CleanUpPolicyOf(
    const std::vector<models::TopicConfig>& configs) {
  for (const auto& c : configs) {
    if (c.name != "cleanup.policy" || !c.value) continue;
    std::string v = text::AsciiLower(*c.value);
    v.erase(std::remove(v.begin(), v.end(), ' '), v.end());
    if (v == "delete") return models::CleanUpPolicy("DELETE");
    if (v == "compact") return models::CleanUpPolicy("COMPACT");
    if (v == "compact,delete" || v == "delete,compact")
      return models::CleanUpPolicy("COMPACT_DELETE");
    return models::CleanUpPolicy("UNKNOWN");
  }
  return std::nullopt;
}

models::TopicDetails TopicInfoToDetails(const TopicInfo& info) {
  models::TopicDetails d;
  d.name = info.name;
  d.internal = info.internal;
  d.partition_count = info.partition_count;
  d.replication_factor = info.replication_factor;
  int64_t isr = 0;
  for (const auto& [id, p] : info.partitions) isr += p.in_sync_replicas;
  d.in_sync_replicas = isr;
  d.partitions = PartitionsOf(info);
  d.clean_up_policy = CleanUpPolicyOf(info.configs);
  return d;
}

TopicService::TopicService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger)
    : TopicService(std::move(brokers), logger, Options{}) {}
TopicService::TopicService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger,
                           Options options)
    : brokers_(std::move(brokers)), logger_(logger), options_(options) {}

CallLimit TopicService::Limit(const CallContext& ctx) const {
  return CallLimit{ctx.StopToken(), options_.request_timeout};
}

void TopicService::ClearBroker(std::string_view broker) {
  std::unique_lock lk(mu_);
  if (broker.empty()) {
    cache_.clear();
    return;
  }
  if (auto it = cache_.find(broker); it != cache_.end()) cache_.erase(it);
}

void TopicService::Store(std::string_view broker, const std::vector<TopicInfoPtr>& infos,
                         bool full) {
  std::unique_lock lk(mu_);
  auto it = cache_.find(broker);
  if (it == cache_.end()) it = cache_.emplace(std::string(broker), BrokerTopics{}).first;
  const auto now = Clock::now();
  if (full) {
    // A full load is the whole truth: topics gone from the cluster go from the cache.
    it->second.topics.clear();
    it->second.full_load = now;
  }
  for (const auto& i : infos) it->second.topics[i->name] = CachedTopic{i, now};
}

void TopicService::ForgetTopic(std::string_view broker, std::string_view topic) {
  std::unique_lock lk(mu_);
  if (auto it = cache_.find(broker); it != cache_.end()) {
    if (auto t = it->second.topics.find(topic); t != it->second.topics.end()) {
      it->second.topics.erase(t);
    }
    // The list without it is no longer the whole truth: the next one is loaded again.
    it->second.full_load.reset();
  }
}

Result<std::vector<TopicInfoPtr>> TopicService::GetTopics(const CallContext& ctx,
                                                          std::string_view broker) {
  // Only an active broker is served from the cache.
  if (auto b = brokers_->GetBroker(broker); !b) {
    ClearBroker(broker);
    return Fail(b.error());
  }
  {
    std::shared_lock lk(mu_);
    auto it = cache_.find(broker);
    if (it != cache_.end() && it->second.full_load && !it->second.topics.empty() &&
        Clock::now() - *it->second.full_load < options_.list_ttl) {
      std::vector<TopicInfoPtr> out;
      for (const auto& [n, t] : it->second.topics) out.push_back(t.info);
      return out;
    }
  }
  LogAt(logger_, false, "topics cache was empty, loading fresh data", {log::F("broker", broker)});
  auto loaded = LoadAll(ctx, broker);
  if (!loaded) {
    LogAt(logger_, false, "unable to fill topics cache",
          {log::F("broker", broker), log::Err(loaded.error())});
  }
  return loaded;
}

Result<std::vector<TopicInfoPtr>> TopicService::LoadAll(const CallContext& ctx,
                                                        std::string_view broker) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto md = c.client->Metadata(Limit(ctx), {});
  if (!md) return FailWrap("failed to get metadata", md.error());
  std::vector<std::string> names;
  for (const auto& t : md->topics) {
    if (t.error.ok()) names.push_back(t.name);
  }
  auto infos = Build(ctx, *c.client, *md, names);
  Store(broker, infos, true);
  return infos;
}

Result<TopicInfoPtr> TopicService::LoadAndCacheTopic(const CallContext& ctx,
                                                     std::string_view broker,
                                                     std::string_view topic) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto md = c.client->Metadata(Limit(ctx), {std::string(topic)});
  if (!md) return FailWrap("failed to get metadata", md.error());
  auto infos = Build(ctx, *c.client, *md, {std::string(topic)});
  if (infos.empty()) return Fail(kErrTopicNotFound);
  Store(broker, infos, false);
  return infos.front();
}

std::vector<TopicInfoPtr> TopicService::Build(const CallContext& ctx, client::KafkaClient& c,
                                              const ClusterMetadata& md,
                                              const std::vector<std::string>& names) {
  std::map<std::string, const TopicMetadata*> by_name;
  for (const auto& t : md.topics) by_name[t.name] = &t;

  std::map<std::string, std::vector<models::TopicConfig>> configs;
  if (!names.empty()) {
    std::vector<client::ConfigResource> rs;
    for (const auto& n : names) {
      auto it = by_name.find(n);
      if (it != by_name.end() && it->second->error.ok()) {
        rs.push_back({client::ResourceType::Topic, n});
      }
    }
    if (!rs.empty()) {
      auto described = c.DescribeConfigs(Limit(ctx), rs);
      if (!described) {
        LogAt(logger_, true, "failed to describe configs", {log::Err(described.error())});
      } else {
        for (const auto& r : *described) {
          if (!r.error.ok()) continue;
          auto& list = configs[r.resource.name];
          for (const auto& e : r.entries) list.push_back(ToTopicConfig(e));
        }
      }
    }
  }

  std::map<client::TopicPartition, std::pair<int64_t, int64_t>> offsets;
  std::vector<client::TopicPartition> led;
  for (const auto& n : names) {
    auto it = by_name.find(n);
    if (it == by_name.end() || !it->second->error.ok()) continue;
    for (const auto& p : it->second->partitions) {
      if (p.leader >= 0) led.push_back({n, p.id});
    }
  }
  if (!led.empty()) {
    auto wm = c.ListWatermarks(Limit(ctx), led);
    if (!wm) {
      LogAt(logger_, true, "failed to list offsets", {log::Err(wm.error())});
    } else {
      for (const auto& w : *wm) offsets[w.tp] = {w.low, w.high};
    }
  }

  std::vector<TopicInfoPtr> out;
  for (const auto& n : names) {
    auto it = by_name.find(n);
    if (it == by_name.end() || !it->second->error.ok()) continue;
    const TopicMetadata& t = *it->second;
    auto info = std::make_shared<TopicInfo>();
    info->name = t.name;
    info->internal = t.internal;
    info->partition_count = static_cast<int64_t>(t.partitions.size());
    for (const auto& p : t.partitions) {
      PartitionInfo pi;
      pi.id = p.id;
      if (p.leader >= 0) pi.leader = p.leader;
      std::set<int32_t> isr(p.in_sync_replicas.begin(), p.in_sync_replicas.end());
      for (int32_t r : p.replicas) pi.replicas.push_back({r, isr.count(r) > 0, r == p.leader});
      pi.in_sync_replicas = static_cast<int64_t>(p.in_sync_replicas.size());
      if (auto o = offsets.find({t.name, p.id}); o != offsets.end()) {
        pi.offset_min = o->second.first;
        pi.offset_max = o->second.second;
      }
      info->replication_factor =
          std::max<int64_t>(info->replication_factor, static_cast<int64_t>(p.replicas.size()));
      info->partitions[p.id] = std::move(pi);
    }
    if (auto cf = configs.find(t.name); cf != configs.end()) info->configs = std::move(cf->second);
    out.push_back(std::move(info));
  }
  return out;
}

Result<models::TopicResponseDto> TopicService::GetTopicsPaged(const CallContext& ctx,
                                                              std::string_view broker,
                                                              const TopicListQuery& q) {
  VORN_ASSIGN_OR_RETURN(auto infos, GetTopics(ctx, broker));
  const std::string search = text::AsciiLower(q.search);
  std::vector<models::Topic> list;
  for (const auto& i : infos) {
    if (i->internal && !q.show_internal) continue;
    if (!search.empty() && text::AsciiLower(i->name).find(search) == std::string::npos) continue;
    models::Topic t;
    t.name = i->name;
    t.internal = i->internal;
    t.partition_count = i->partition_count;
    t.replication_factor = i->replication_factor;
    int64_t isr = 0, replicas = 0;
    for (const auto& [id, p] : i->partitions) {
      isr += p.in_sync_replicas;
      replicas += static_cast<int64_t>(p.replicas.size());
    }
    t.in_sync_replicas = isr;
    t.replicas = replicas;
    // The interface counts a topic's messages from its offsets and offers a purge by its policy.
    t.partitions = PartitionsOf(*i);
    t.clean_up_policy = CleanUpPolicyOf(i->configs);
    list.push_back(std::move(t));
  }
  const std::string key = text::AsciiUpper(q.order_by);
  auto less = [&key](const models::Topic& a, const models::Topic& b) {
    auto num = [&key](const models::Topic& t) -> int64_t {
      if (key == "TOTAL_PARTITIONS") return t.partition_count.value_or(0);
      if (key == "REPLICATION_FACTOR") return t.replication_factor.value_or(0);
      return t.replicas.value_or(0) - t.in_sync_replicas.value_or(0);
    };
    if (key == "TOTAL_PARTITIONS" || key == "REPLICATION_FACTOR" || key == "OUT_OF_SYNC_REPLICAS") {
      const int64_t x = num(a), y = num(b);
      if (x != y) return x < y;
    }
    return a.name < b.name;
  };
  const bool desc = text::AsciiUpper(q.sort_order) == "DESC";
  std::sort(list.begin(), list.end(),
            [&](const auto& a, const auto& b) { return desc ? less(b, a) : less(a, b); });

  Favorites(ctx, broker, q, list);

  const int64_t size = q.per_page <= 0 ? 25 : q.per_page;
  const int64_t page = q.page <= 0 ? 1 : q.page;
  const int64_t total = static_cast<int64_t>(list.size());
  models::TopicResponseDto out;
  out.page_count = (total + size - 1) / size;
  std::vector<models::Topic> cut;
  const int64_t from = (page - 1) * size;
  for (int64_t i = from; i < std::min(total, from + size); ++i) cut.push_back(list[i]);
  out.topics = std::move(cut);
  return out;
}

void TopicService::Favorites(const CallContext& ctx, std::string_view broker,
                             const TopicListQuery& q, std::vector<models::Topic>& list) {
  if (!favorites_) {
    if (q.only_favorites) list.clear();
    return;
  }
  auto favs = favorites_(ctx);
  if (!favs) {
    LogAt(logger_, true, "failed to get favorites for topics", {log::Err(favs.error())});
    return;
  }
  std::set<std::string> names;
  for (const auto& f : *favs) {
    if (!f.broker_name || !f.resource_name || *f.broker_name != broker) continue;
    names.insert(*f.resource_name);
  }
  if (names.empty()) {
    if (q.only_favorites) list.clear();
    return;
  }
  std::vector<models::Topic> fav, rest;
  for (auto& t : list) {
    if (names.count(t.name) != 0) {
      t.is_favorite = true;
      fav.push_back(std::move(t));
    } else {
      rest.push_back(std::move(t));
    }
  }
  // Favorites come first in ascending order of the key, whatever order was asked for.
  const std::string key = text::AsciiUpper(q.order_by);
  std::sort(fav.begin(), fav.end(), [&key](const auto& a, const auto& b) {
    auto num = [&key](const models::Topic& t) -> std::optional<int64_t> {
      if (key == "TOTAL_PARTITIONS") return t.partition_count.value_or(0);
      if (key == "REPLICATION_FACTOR") return t.replication_factor.value_or(0);
      if (key == "OUT_OF_SYNC_REPLICAS")
        return t.replicas.value_or(0) - t.in_sync_replicas.value_or(0);
      return std::nullopt;
    };
    auto x = num(a), y = num(b);
    if (x && *x != *y) return *x < *y;
    return a.name < b.name;
  });
  list = std::move(fav);
  if (!q.only_favorites) {
    for (auto& t : rest) list.push_back(std::move(t));
  }
}

Result<TopicInfoPtr> TopicService::GetTopicDetails(const CallContext& ctx, std::string_view broker,
                                                   std::string_view topic) {
  if (auto b = brokers_->GetBroker(broker); !b) {
    ClearBroker(broker);
    return Fail(b.error());
  }
  {
    std::shared_lock lk(mu_);
    if (auto it = cache_.find(broker); it != cache_.end()) {
      if (auto t = it->second.topics.find(topic);
          t != it->second.topics.end() && Clock::now() - t->second.loaded < options_.list_ttl) {
        return t->second.info;
      }
    }
  }
  return LoadAndCacheTopic(ctx, broker, topic);
}

Result<std::vector<models::TopicConfig>> TopicService::GetTopicConfigs(const CallContext& ctx,
                                                                       std::string_view broker,
                                                                       std::string_view topic) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto r =
      c.client->DescribeConfigs(Limit(ctx), {{client::ResourceType::Topic, std::string(topic)}});
  if (!r) return FailWrap("failed to describe topic configs", r.error());
  if (r->empty()) return Fail(kErrTopicNotFound);
  const auto& first = r->front();
  if (!first.error.ok()) {
    return FailWrap(fmt::format("failed to get configs for topic {}", topic),
                    Error(first.error.Text()));
  }
  std::vector<models::TopicConfig> out;
  for (const auto& e : first.entries) out.push_back(ToTopicConfig(e));
  return out;
}

Result<models::TopicSchemas> TopicService::GetTopicSchemas(const CallContext& ctx,
                                                           std::string_view broker,
                                                           std::string_view topic) {
  if (!sr_) return models::TopicSchemas{};
  return sr_->GetTopicSchemas(ctx, broker, topic);
}

Result<TopicInfoPtr> TopicService::LoadAfterCreation(const CallContext& ctx,
                                                     std::string_view broker,
                                                     std::string_view topic) {
  for (int i = 0; i < 5; ++i) {
    if (auto r = LoadAndCacheTopic(ctx, broker, topic)) return r;
    if (ctx.Stopped()) break;
    std::this_thread::sleep_for(options_.visibility_pause);
  }
  return FailWrap(fmt::format("topic {}", topic), kErrTopicNotVisible);
}

Result<TopicInfoPtr> TopicService::CreateTopic(const CallContext& ctx, std::string_view broker,
                                               const models::TopicCreation& creation) {
  if (creation.name.empty()) return Fail(kErrTopicBadArgs);
  client::NewTopic t;
  t.name = creation.name;
  t.partitions = creation.partitions <= 0 ? 1 : static_cast<int32_t>(creation.partitions);
  t.replication_factor = creation.replication_factor.value_or(0) <= 0
                             ? 1
                             : static_cast<int32_t>(*creation.replication_factor);
  if (creation.configs) {
    for (const auto& [k, v] : *creation.configs) t.configs.emplace_back(k, v);
  }
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto r = c.client->CreateTopics(Limit(ctx), {t});
  if (!r) return FailWrap("failed to create topic", r.error());
  for (const auto& item : *r) {
    if (!item.error.ok()) {
      return FailWrap(fmt::format("failed to create topic {}", t.name), Error(item.error.Text()));
    }
  }
  return LoadAfterCreation(ctx, broker, t.name);
}

Status TopicService::DeleteTopic(const CallContext& ctx, std::string_view broker,
                                 std::string_view topic) {
  if (broker.empty() || topic.empty()) return Fail(kErrTopicBadArgs);
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto r = c.client->DeleteTopics(Limit(ctx), {std::string(topic)});
  if (!r) return FailWrap("failed to delete topic", r.error());
  for (const auto& item : *r) {
    if (!item.error.ok()) {
      return FailWrap(fmt::format("failed to delete topic {}", topic), Error(item.error.Text()));
    }
  }
  ForgetTopic(broker, topic);
  LogAt(logger_, false, "topic deleted", {log::F("broker", broker), log::F("topic", topic)});
  return {};
}

Result<TopicInfoPtr> TopicService::CloneTopic(const CallContext& ctx, std::string_view broker,
                                              std::string_view topic, std::string_view new_name) {
  if (new_name.empty()) return Fail(kErrTopicBadArgs);
  auto source = LoadAndCacheTopic(ctx, broker, topic);
  if (!source) return FailWrap("source topic not found", source.error());
  models::TopicCreation creation;
  creation.name = std::string(new_name);
  creation.partitions = (*source)->partition_count;
  creation.replication_factor = (*source)->replication_factor;
  std::map<std::string, std::string> configs;
  for (auto& [k, v] : OwnOverrides(**source)) configs[k] = v;
  creation.configs = std::move(configs);
  return CreateTopic(ctx, broker, creation);
}

Result<TopicInfoPtr> TopicService::RecreateTopic(const CallContext& ctx, std::string_view broker,
                                                 std::string_view topic) {
  VORN_ASSIGN_OR_RETURN(TopicInfoPtr info, LoadAndCacheTopic(ctx, broker, topic));
  client::NewTopic t;
  t.name = std::string(topic);
  t.partitions = static_cast<int32_t>(std::max<int64_t>(1, info->partition_count));
  t.replication_factor = static_cast<int32_t>(std::max<int64_t>(1, info->replication_factor));
  t.configs = OwnOverrides(*info);
  VORN_TRY(DeleteTopic(ctx, broker, topic));
  // From here on the topic is gone from the cluster: every failure says so.
  auto deleted = [&](const Error& e) {
    return FailWrap(fmt::format("topic {} was deleted and could not be created again", topic), e);
  };
  std::this_thread::sleep_for(options_.recreate_pause);
  auto c = brokers_->CreateKafkaClientByName(broker);
  if (!c) return deleted(c.error());
  Error last("no attempt made");
  for (int i = 0; i < 10; ++i) {
    if (ctx.Stopped()) return deleted(client::kErrCanceled);
    auto r = c->client->CreateTopics(Limit(ctx), {t});
    if (r) {
      bool ok = true;
      for (const auto& item : *r) {
        if (!item.error.ok()) {
          ok = false;
          last = Error(item.error.Text());
        }
      }
      if (ok) {
        auto loaded = LoadAfterCreation(ctx, broker, topic);
        if (!loaded) return deleted(loaded.error());
        return loaded;
      }
    } else {
      last = r.error();
    }
    std::this_thread::sleep_for(options_.recreate_pause);
  }
  return deleted(
      Error::Wrap(fmt::format("failed to recreate topic {} after retries", topic), last));
}

Result<TopicInfoPtr> TopicService::UpdateTopicConfig(
    const CallContext& ctx, std::string_view broker, std::string_view topic,
    const std::map<std::string, std::string>& configs) {
  VORN_TRY(LoadAndCacheTopic(ctx, broker, topic));
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  if (!configs.empty()) {
    std::vector<client::ConfigChange> changes;
    for (const auto& [k, v] : configs) changes.push_back({k, v, client::ConfigOp::Set});
    auto r = c.client->IncrementalAlterConfigs(
        Limit(ctx), {client::ResourceType::Topic, std::string(topic)}, changes);
    if (!r) return FailWrap("failed to update topic config", r.error());
    if (!r->ok()) {
      return FailWrap(fmt::format("failed to alter config for topic {}", topic), Error(r->Text()));
    }
  }
  return LoadAndCacheTopic(ctx, broker, topic);
}

Result<TopicInfoPtr> TopicService::IncreasePartitions(const CallContext& ctx,
                                                      std::string_view broker,
                                                      std::string_view topic, int64_t total) {
  VORN_ASSIGN_OR_RETURN(TopicInfoPtr info, LoadAndCacheTopic(ctx, broker, topic));
  if (total <= info->partition_count) {
    return Failf("requested partition count {} must be greater than current {}", total,
                 info->partition_count);
  }
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->CreateKafkaClientByName(broker));
  auto r = c.client->CreatePartitions(Limit(ctx), std::string(topic), static_cast<int32_t>(total));
  if (!r) return FailWrap("failed to increase partitions", r.error());
  for (const auto& item : *r) {
    if (!item.error.ok()) {
      return FailWrap(fmt::format("failed to increase partitions for topic {}", topic),
                      Error(item.error.Text()));
    }
  }
  return LoadAndCacheTopic(ctx, broker, topic);
}

}  // namespace vorn::kafka
