// The topic side of the Kafka adapter: a per-broker cache of topic descriptions loaded from the
// cluster, the paged list (search, internal topics, sort keys, favorites first), details, configs
// and schemas, and the administration (create, delete, clone, recreate, config change, partition
// increase) that keeps the cache in step.
//
// The cache serves only brokers that are active (in the Kafka store), is dropped for a broker
// whose settings change or that goes (ClearBroker, called by the adapter's hand-over), and a full
// list or a topic's details older than the time-to-live are loaded again, so topics created,
// deleted or changed by other clients show up. Every administration step reads the topic from
// the cluster before it acts, never from the cache.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::models {
struct Favorite;
}

namespace vorn::kafka {

namespace schemaregistry {
class Service;
}

inline const Error kErrTopicNotFound = Error::Sentinel("topic not found");
inline const Error kErrTopicBadArgs = Error::Sentinel("invalid topic arguments");
inline const Error kErrTopicNotVisible =
    Error::Sentinel("topic is not yet visible via API after creation");

struct ReplicaInfo {
  int32_t broker = 0;
  bool in_sync = false;
  bool leader = false;
};

struct PartitionInfo {
  int32_t id = 0;
  std::optional<int32_t> leader;
  std::vector<ReplicaInfo> replicas;
  int64_t in_sync_replicas = 0;
  int64_t offset_min = 0;
  int64_t offset_max = 0;
};

// A cached topic; never changed once cached.
struct TopicInfo {
  std::string name;
  bool internal = false;
  int64_t partition_count = 0;
  int64_t replication_factor = 0;
  std::map<int32_t, PartitionInfo> partitions;
  std::vector<models::TopicConfig> configs;
};
using TopicInfoPtr = std::shared_ptr<const TopicInfo>;

models::TopicDetails TopicInfoToDetails(const TopicInfo& info);
// The topic's "cleanup.policy" entry as the API's policy; absent without one.
std::optional<models::CleanUpPolicy> CleanUpPolicyOf(
    const std::vector<models::TopicConfig>& configs);
// "DYNAMIC_TOPIC_CONFIG" ... "DEFAULT_CONFIG" for 1 to 5, else "UNKNOWN".
models::ConfigSource ConfigSourceName(int source);
models::TopicConfig ToTopicConfig(const client::ConfigEntry& e);
// The same fields of a node's entry.
models::KafkaBrokerConfigDto ToBrokerConfig(const client::ConfigEntry& e);

struct TopicListQuery {
  int64_t page = 0;
  int64_t per_page = 0;
  std::string search;
  bool show_internal = false;
  std::string order_by;
  std::string sort_order;
  bool only_favorites = false;
};

class TopicService {
 public:
  using FavoritesProvider =
      std::function<Result<std::vector<models::Favorite>>(const CallContext& ctx)>;
  struct Options {
    std::chrono::milliseconds list_ttl = std::chrono::seconds(15);
    std::chrono::milliseconds visibility_pause = std::chrono::milliseconds(500);
    std::chrono::milliseconds recreate_pause = std::chrono::seconds(1);
    std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  };

  TopicService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger);
  TopicService(std::shared_ptr<const BrokerService> brokers, log::Logger* logger, Options options);

  void SetSchemaRegistry(std::shared_ptr<const schemaregistry::Service> sr) { sr_ = std::move(sr); }
  void SetFavorites(FavoritesProvider favorites) { favorites_ = std::move(favorites); }

  Result<std::vector<TopicInfoPtr>> GetTopics(const CallContext& ctx, std::string_view broker);
  Result<models::TopicResponseDto> GetTopicsPaged(const CallContext& ctx, std::string_view broker,
                                                  const TopicListQuery& q);
  Result<TopicInfoPtr> GetTopicDetails(const CallContext& ctx, std::string_view broker,
                                       std::string_view topic);
  Result<std::vector<models::TopicConfig>> GetTopicConfigs(const CallContext& ctx,
                                                           std::string_view broker,
                                                           std::string_view topic);
  Result<models::TopicSchemas> GetTopicSchemas(const CallContext& ctx, std::string_view broker,
                                               std::string_view topic);

  Result<TopicInfoPtr> CreateTopic(const CallContext& ctx, std::string_view broker,
                                   const models::TopicCreation& creation);
  Status DeleteTopic(const CallContext& ctx, std::string_view broker, std::string_view topic);
  Result<TopicInfoPtr> CloneTopic(const CallContext& ctx, std::string_view broker,
                                  std::string_view topic, std::string_view new_name);
  Result<TopicInfoPtr> RecreateTopic(const CallContext& ctx, std::string_view broker,
                                     std::string_view topic);
  Result<TopicInfoPtr> UpdateTopicConfig(const CallContext& ctx, std::string_view broker,
                                         std::string_view topic,
                                         const std::map<std::string, std::string>& configs);
  Result<TopicInfoPtr> IncreasePartitions(const CallContext& ctx, std::string_view broker,
                                          std::string_view topic, int64_t total);

  // Drops the cached topics of one broker (of every broker for an empty name).
  void ClearBroker(std::string_view broker = {});
  // Drops one cached topic, after a change of its records or settings made elsewhere in the
  // backend (a send, an import, a purge).
  void ForgetTopic(std::string_view broker, std::string_view topic);

 private:
  struct CachedTopic {
    TopicInfoPtr info;
    std::chrono::steady_clock::time_point loaded;
  };
  struct BrokerTopics {
    std::map<std::string, CachedTopic, std::less<>> topics;
    std::optional<std::chrono::steady_clock::time_point> full_load;
  };
  client::CallLimit Limit(const CallContext& ctx) const;
  Result<std::vector<TopicInfoPtr>> LoadAll(const CallContext& ctx, std::string_view broker);
  Result<TopicInfoPtr> LoadAndCacheTopic(const CallContext& ctx, std::string_view broker,
                                         std::string_view topic);
  Result<TopicInfoPtr> LoadAfterCreation(const CallContext& ctx, std::string_view broker,
                                         std::string_view topic);
  std::vector<TopicInfoPtr> Build(const CallContext& ctx, client::KafkaClient& c,
                                  const client::ClusterMetadata& md,
                                  const std::vector<std::string>& names);
  void Store(std::string_view broker, const std::vector<TopicInfoPtr>& infos, bool full);
  void Favorites(const CallContext& ctx, std::string_view broker, const TopicListQuery& q,
                 std::vector<models::Topic>& list);

  std::shared_ptr<const BrokerService> brokers_;
  log::Logger* logger_;
  Options options_;
  std::shared_ptr<const schemaregistry::Service> sr_;
  FavoritesProvider favorites_;
  mutable std::shared_mutex mu_;
  std::map<std::string, BrokerTopics, std::less<>> cache_;
};

}  // namespace vorn::kafka
