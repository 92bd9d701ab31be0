#include "internal/core/brokers/redis/initializer.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/redis/adapter.hpp"
#include "internal/core/brokers/redis/handler/handlers.hpp"
#include "internal/core/brokers/redis/service/key_service.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/redis/service/value_service.hpp"
#include "internal/core/core_initializer.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::redis {

RedisInitializer::RedisInitializer(std::function<bool()> client_cache_enabled)
    : cache_enabled_(std::move(client_cache_enabled)) {}

RedisInitializer::~RedisInitializer() { Shutdown(); }

Status RedisInitializer::Initialize(std::stop_token ctx, log::Logger& logger,
                                    const common::ContextInitializers& all) {
  std::shared_ptr<core::notification::Service> notifications;
  if (auto core_init = common::FindInitializer<core::CoreInitializer>(all)) {
    notifications = core_init->NotificationService();
  }
  connections_ = std::make_shared<ConnectionService>(cache_enabled_);
  brokers_ = std::make_shared<BrokerService>(std::make_shared<RedisBrokerStorage>(), connections_,
                                             &logger);
  statistics_ = std::make_shared<StatisticBuilder>(brokers_);
  keys_ = std::make_shared<KeyService>(brokers_);
  streams_ = std::make_shared<StreamService>(brokers_);
  groups_ = std::make_shared<GroupService>(brokers_);
  consumers_ = std::make_shared<ConsumerService>(brokers_);
  messages_ = std::make_shared<MessageService>(brokers_, consumers_, notifications, ctx);
  values_ = std::make_shared<ValueService>(brokers_);
  adapter_ = std::make_shared<AdapterService>(brokers_, groups_, &logger);

  broker_handler_ = std::make_shared<RedisBrokerHandler>(brokers_);
  key_handler_ = std::make_shared<RedisKeyHandler>(keys_);
  value_handler_ = std::make_shared<RedisValueHandler>(keys_);
  stream_handler_ = std::make_shared<RedisStreamHandler>(streams_);
  group_handler_ = std::make_shared<RedisGroupHandler>(groups_);
  consumer_handler_ = std::make_shared<RedisConsumerHandler>(consumers_);
  message_handler_ = std::make_shared<RedisMessageHandler>(messages_);
  deque_handler_ = std::make_shared<RedisDequeHandler>(values_, keys_);
  list_handler_ = std::make_shared<RedisListHandler>(values_, keys_);
  map_handler_ = std::make_shared<RedisMapHandler>(values_, keys_);
  set_handler_ = std::make_shared<RedisSetHandler>(values_, keys_);
  return {};
}

void RedisInitializer::RegisterHandlers(common::VornStrictHandler& composite) {
  composite.redis_broker_handler = broker_handler_;
  composite.redis_key_handler = key_handler_;
  composite.redis_value_handler = value_handler_;
  composite.redis_stream_handler = stream_handler_;
  composite.redis_group_handler = group_handler_;
  composite.redis_consumer_handler = consumer_handler_;
  composite.redis_message_handler = message_handler_;
  composite.redis_deque_handler = deque_handler_;
  composite.redis_list_handler = list_handler_;
  composite.redis_map_handler = map_handler_;
  composite.redis_set_handler = set_handler_;
}

void RedisInitializer::SetUserService(std::shared_ptr<core::notification::UserService> users) {
  if (messages_) messages_->SetUserService(std::move(users));
}

void RedisInitializer::SetFavoriteService(std::shared_ptr<core::favorite::Service> favorites) {
  if (streams_) streams_->SetFavoriteService(favorites);
  if (groups_) groups_->SetFavoriteService(std::move(favorites));
}

void RedisInitializer::SetParamsService(std::shared_ptr<core::params::Service> params) {
  if (messages_) messages_->SetParamsService(std::move(params));
}

void RedisInitializer::SetActionsService(std::shared_ptr<core::service::Auditor> audit) {
  if (messages_) messages_->SetActionsService(std::move(audit));
}

std::shared_ptr<core::brokers::BrokerAdapterService> RedisInitializer::Adapter() const {
  return adapter_;
}

std::shared_ptr<core::brokers::BrokerStatisticBuilder> RedisInitializer::Statistics() const {
  return statistics_;
}

void RedisInitializer::Shutdown() {
  if (messages_) messages_->Shutdown();
  if (connections_) connections_->ClearAll();
}

}  // namespace vorn::redis
