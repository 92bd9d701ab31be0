// The Redis area's strict handlers, one per slot of the composite: each fills in the defaults of
// its operations, calls one service, sorts and pages lists, and answers the typed response.
// Every error a service returns is the operation's error (answered 400 {"message"}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "internal/common/redis_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::redis {

class BrokerService;
class KeyService;
class ValueService;
class StreamService;
class GroupService;
class ConsumerService;
class MessageService;

inline constexpr int64_t kDefaultPerPage = 10;

// The page of `page` (1 for 0 or less) of `per_page` entries (the default for 0 or less) and the
// number of pages.
struct PageBounds {
  size_t begin = 0;
  size_t end = 0;
  int64_t page_count = 0;
};
PageBounds Paginate(size_t total, std::optional<int64_t> page, std::optional<int64_t> per_page);

class RedisBrokerHandler final : public common::RedisBrokerStrictHandler {
 public:
  explicit RedisBrokerHandler(std::shared_ptr<BrokerService> s) : brokers_(std::move(s)) {}
  VORN_STRICT_OPERATION(GetRedisBrokerConfig);
  VORN_STRICT_OPERATION(GetRedisBrokerReview);

 private:
  std::shared_ptr<BrokerService> brokers_;
};

class RedisKeyHandler final : public common::RedisKeyStrictHandler {
 public:
  explicit RedisKeyHandler(std::shared_ptr<KeyService> s) : keys_(std::move(s)) {}
  VORN_STRICT_OPERATION(AddRedisKey);
  VORN_STRICT_OPERATION(DeleteRedisKey);
  VORN_STRICT_OPERATION(GetRedisChildKeys);
  VORN_STRICT_OPERATION(GetRedisKeys);

 private:
  std::shared_ptr<KeyService> keys_;
};

class RedisValueHandler final : public common::RedisValueStrictHandler {
 public:
  explicit RedisValueHandler(std::shared_ptr<KeyService> s) : keys_(std::move(s)) {}
  VORN_STRICT_OPERATION(GetRedisValue);
  VORN_STRICT_OPERATION(UpdateRedisValue);

 private:
  std::shared_ptr<KeyService> keys_;
};

class RedisStreamHandler final : public common::RedisStreamStrictHandler {
 public:
  explicit RedisStreamHandler(std::shared_ptr<StreamService> s) : streams_(std::move(s)) {}
  VORN_STRICT_OPERATION(CreateRedisStream);
  VORN_STRICT_OPERATION(DeleteRedisStream);
  VORN_STRICT_OPERATION(GetRedisStreams);

 private:
  std::shared_ptr<StreamService> streams_;
};

class RedisGroupHandler final : public common::RedisGroupStrictHandler {
 public:
  explicit RedisGroupHandler(std::shared_ptr<GroupService> s) : groups_(std::move(s)) {}
  VORN_STRICT_OPERATION(CreateRedisGroup);
  VORN_STRICT_OPERATION(DeleteRedisGroup);
  VORN_STRICT_OPERATION(GetRedisGroups);

 private:
  std::shared_ptr<GroupService> groups_;
};

class RedisConsumerHandler final : public common::RedisConsumerStrictHandler {
 public:
  explicit RedisConsumerHandler(std::shared_ptr<ConsumerService> s) : consumers_(std::move(s)) {}
  VORN_STRICT_OPERATION(CreateRedisConsumer);
  VORN_STRICT_OPERATION(DeleteRedisConsumer);
  VORN_STRICT_OPERATION(GetRedisBrokerConsumers);
  VORN_STRICT_OPERATION(GetRedisConsumers);

 private:
  std::shared_ptr<ConsumerService> consumers_;
};

class RedisMessageHandler final : public common::RedisMessageStrictHandler {
 public:
  explicit RedisMessageHandler(std::shared_ptr<MessageService> s) : messages_(std::move(s)) {}
  VORN_STRICT_OPERATION(GetAllRedisMessages);
  VORN_STRICT_OPERATION(GetRedisMessage);
  VORN_STRICT_OPERATION(GetRedisMessages);
  VORN_STRICT_OPERATION(ReadRedisMessage);
  VORN_STRICT_OPERATION(SendRedisMessage);

 private:
  std::shared_ptr<MessageService> messages_;
};

class RedisDequeHandler final : public common::RedisDequeStrictHandler {
 public:
  RedisDequeHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  VORN_STRICT_OPERATION(AddRedisDequeValue);
  VORN_STRICT_OPERATION(DeleteRedisDeque);
  VORN_STRICT_OPERATION(DeleteRedisDequeValue);

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisListHandler final : public common::RedisListStrictHandler {
 public:
  RedisListHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  VORN_STRICT_OPERATION(AddRedisListValue);
  VORN_STRICT_OPERATION(DeleteRedisList);
  VORN_STRICT_OPERATION(DeleteRedisListValue);

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisMapHandler final : public common::RedisMapStrictHandler {
 public:
  RedisMapHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  VORN_STRICT_OPERATION(AddRedisMapValue);
  VORN_STRICT_OPERATION(DeleteRedisMap);
  VORN_STRICT_OPERATION(DeleteRedisMapValue);

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisSetHandler final : public common::RedisSetStrictHandler {
 public:
  RedisSetHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  VORN_STRICT_OPERATION(AddRedisSetValue);
  VORN_STRICT_OPERATION(DeleteRedisSet);
  VORN_STRICT_OPERATION(DeleteRedisSetValue);

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

}  // namespace vorn::redis
