// Redis streams ("stream_" keys) with their consumer groups and consumers. Listings scan the
// "stream_*" keys and read every stream's information in one pipeline per step.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/redis.gen.hpp"

namespace vorn::core::favorite {
class Service;
}

namespace vorn::redis {

inline constexpr std::string_view kStreamPrefix = "stream_";
inline constexpr std::string_view kDefaultGroup = "group";

// The favorites the listings mark, set by start-up; without it nothing is a favorite.
class FavoritesHolder {
 public:
  void SetFavoriteService(std::shared_ptr<core::favorite::Service> favorites);

 protected:
  bool IsFavorite(std::stop_token stop, const models::Favorite& f) const;
  void DeleteResource(std::stop_token stop, const std::string& name, std::string_view broker,
                      std::string_view type) const;

 private:
  std::shared_ptr<core::favorite::Service> favorites_;
};

class StreamService : public FavoritesHolder {
 public:
  explicit StreamService(std::shared_ptr<BrokerService> brokers);

  // `name` without the prefix; the stream gets the group "group" from ID 0.
  Status CreateStream(std::stop_token stop, std::string_view broker, const std::string& name);
  // Refused while the stream has groups, unless forced.
  Status DeleteStream(std::stop_token stop, std::string_view broker, const std::string& stream,
                      bool force);
  Result<std::vector<models::RedisStreamDto>> GetStreams(std::stop_token stop,
                                                         std::string_view broker,
                                                         const std::optional<std::string>& search,
                                                         bool only_favorites);

 private:
  std::shared_ptr<BrokerService> brokers_;
};

class GroupService : public FavoritesHolder {
 public:
  explicit GroupService(std::shared_ptr<BrokerService> brokers);

  // The new group delivers only entries added after it.
  Status CreateGroup(std::stop_token stop, std::string_view broker, const std::string& stream,
                     const std::string& group);
  // Refused while the group has consumers, unless forced.
  Status DeleteGroup(std::stop_token stop, std::string_view broker, const std::string& stream,
                     const std::string& group, bool force);
  Result<std::vector<models::RedisGroupDto>> GetGroups(std::stop_token stop,
                                                       std::string_view broker,
                                                       const std::string& stream,
                                                       const std::optional<std::string>& search,
                                                       bool only_favorites);
  // One queue per group of every stream.
  Result<std::vector<core::brokers::Queue>> GetAllQueues(std::stop_token stop,
                                                         std::string_view broker);

 private:
  std::shared_ptr<BrokerService> brokers_;
};

class ConsumerService {
 public:
  explicit ConsumerService(std::shared_ptr<BrokerService> brokers);

  Status CreateConsumer(std::stop_token stop, std::string_view broker, const std::string& stream,
                        const std::string& group, const std::string& consumer);
  Status DeleteConsumer(std::stop_token stop, std::string_view broker, const std::string& stream,
                        const std::string& group, const std::string& consumer);
  Result<std::vector<models::RedisConsumerDto>> GetConsumers(std::stop_token stop,
                                                             std::string_view broker,
                                                             const std::string& stream,
                                                             const std::string& group,
                                                             const std::string& search);
  // Every consumer of every group of every stream.
  Result<std::vector<models::RedisConsumerDto>> GetBrokerConsumers(std::stop_token stop,
                                                                   std::string_view broker);

 private:
  std::shared_ptr<BrokerService> brokers_;
};

// Whether the lower-cased `text` contains the lower-cased `search`.
bool ContainsFold(std::string_view text, std::string_view search);

}  // namespace vorn::redis
