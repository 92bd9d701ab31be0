// The Redis area's context initializer: builds the area's services, its adapter and statistics
// probe for the broker registry, and the handlers it puts into the composite's Redis slots.
#pragma once

#include <functional>
#include <memory>

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/area_fwd.hpp"

namespace vorn::redis {

class AdapterService;
class BrokerService;
class ConnectionService;
class ConsumerService;
class GroupService;
class KeyService;
class MessageService;
class StreamService;
class ValueService;
class RedisBrokerHandler;
class RedisKeyHandler;
class RedisValueHandler;
class RedisStreamHandler;
class RedisGroupHandler;
class RedisConsumerHandler;
class RedisMessageHandler;
class RedisDequeHandler;
class RedisListHandler;
class RedisMapHandler;
class RedisSetHandler;

class RedisInitializer final : public common::VornContextInitializer {
 public:
  // `client_cache_enabled` reads "redis.clientCacheEnabled" (at every client request).
  explicit RedisInitializer(std::function<bool()> client_cache_enabled);
  ~RedisInitializer() override;

  // Takes the notification service from the core initializer (which must run first). Never fails.
  Status Initialize(std::stop_token ctx, log::Logger& logger,
                    const common::ContextInitializers& all) override;
  // Fills the eleven Redis slots.
  void RegisterHandlers(common::VornStrictHandler& composite) override;

  // What start-up sets once the workspace services exist.
  void SetUserService(std::shared_ptr<core::notification::UserService> users);
  void SetFavoriteService(std::shared_ptr<core::favorite::Service> favorites);
  void SetParamsService(std::shared_ptr<core::params::Service> params);
  void SetActionsService(std::shared_ptr<core::service::Auditor> audit);

  std::shared_ptr<core::brokers::BrokerAdapterService> Adapter() const;
  std::shared_ptr<core::brokers::BrokerStatisticBuilder> Statistics() const;
  std::shared_ptr<MessageService> Messages() const { return messages_; }
  std::shared_ptr<BrokerService> Brokers() const { return brokers_; }

  // Stops the background sends and waits for them; cached clients are closed.
  void Shutdown();

 private:
  std::function<bool()> cache_enabled_;
  std::shared_ptr<AdapterService> adapter_;
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<core::brokers::BrokerStatisticBuilder> statistics_;
  std::shared_ptr<ConnectionService> connections_;
  std::shared_ptr<KeyService> keys_;
  std::shared_ptr<StreamService> streams_;
  std::shared_ptr<GroupService> groups_;
  std::shared_ptr<ConsumerService> consumers_;
  std::shared_ptr<MessageService> messages_;
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<RedisBrokerHandler> broker_handler_;
  std::shared_ptr<RedisKeyHandler> key_handler_;
  std::shared_ptr<RedisValueHandler> value_handler_;
  std::shared_ptr<RedisStreamHandler> stream_handler_;
  std::shared_ptr<RedisGroupHandler> group_handler_;
  std::shared_ptr<RedisConsumerHandler> consumer_handler_;
  std::shared_ptr<RedisMessageHandler> message_handler_;
  std::shared_ptr<RedisDequeHandler> deque_handler_;
  std::shared_ptr<RedisListHandler> list_handler_;
  std::shared_ptr<RedisMapHandler> map_handler_;
  std::shared_ptr<RedisSetHandler> set_handler_;
};

}  // namespace vorn::redis
