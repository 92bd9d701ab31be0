// The Redis area's strict handlers, one per slot of the composite: each fills in the defaults of
// its operations, calls one service, sorts and pages lists, and answers the typed response.
// Every error a service returns is the operation's error (answered 400 {"message"}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "internal/common/redis_slots.gen.hpp"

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
  api::Reply<api::GetRedisBrokerConfigResponseObject> GetRedisBrokerConfig(
      const api::CallContext& ctx, api::GetRedisBrokerConfigRequestObject request) override;
  api::Reply<api::GetRedisBrokerReviewResponseObject> GetRedisBrokerReview(
      const api::CallContext& ctx, api::GetRedisBrokerReviewRequestObject request) override;

 private:
  std::shared_ptr<BrokerService> brokers_;
};

class RedisKeyHandler final : public common::RedisKeyStrictHandler {
 public:
  explicit RedisKeyHandler(std::shared_ptr<KeyService> s) : keys_(std::move(s)) {}
  api::Reply<api::AddRedisKeyResponseObject> AddRedisKey(
      const api::CallContext& ctx, api::AddRedisKeyRequestObject request) override;
  api::Reply<api::DeleteRedisKeyResponseObject> DeleteRedisKey(
      const api::CallContext& ctx, api::DeleteRedisKeyRequestObject request) override;
  api::Reply<api::GetRedisChildKeysResponseObject> GetRedisChildKeys(
      const api::CallContext& ctx, api::GetRedisChildKeysRequestObject request) override;
  api::Reply<api::GetRedisKeysResponseObject> GetRedisKeys(
      const api::CallContext& ctx, api::GetRedisKeysRequestObject request) override;

 private:
  std::shared_ptr<KeyService> keys_;
};

class RedisValueHandler final : public common::RedisValueStrictHandler {
 public:
  explicit RedisValueHandler(std::shared_ptr<KeyService> s) : keys_(std::move(s)) {}
  api::Reply<api::GetRedisValueResponseObject> GetRedisValue(
      const api::CallContext& ctx, api::GetRedisValueRequestObject request) override;
  api::Reply<api::UpdateRedisValueResponseObject> UpdateRedisValue(
      const api::CallContext& ctx, api::UpdateRedisValueRequestObject request) override;

 private:
  std::shared_ptr<KeyService> keys_;
};

class RedisStreamHandler final : public common::RedisStreamStrictHandler {
 public:
  explicit RedisStreamHandler(std::shared_ptr<StreamService> s) : streams_(std::move(s)) {}
  api::Reply<api::CreateRedisStreamResponseObject> CreateRedisStream(
      const api::CallContext& ctx, api::CreateRedisStreamRequestObject request) override;
  api::Reply<api::DeleteRedisStreamResponseObject> DeleteRedisStream(
      const api::CallContext& ctx, api::DeleteRedisStreamRequestObject request) override;
  api::Reply<api::GetRedisStreamsResponseObject> GetRedisStreams(
      const api::CallContext& ctx, api::GetRedisStreamsRequestObject request) override;

 private:
  std::shared_ptr<StreamService> streams_;
};

class RedisGroupHandler final : public common::RedisGroupStrictHandler {
 public:
  explicit RedisGroupHandler(std::shared_ptr<GroupService> s) : groups_(std::move(s)) {}
  api::Reply<api::CreateRedisGroupResponseObject> CreateRedisGroup(
      const api::CallContext& ctx, api::CreateRedisGroupRequestObject request) override;
  api::Reply<api::DeleteRedisGroupResponseObject> DeleteRedisGroup(
      const api::CallContext& ctx, api::DeleteRedisGroupRequestObject request) override;
  api::Reply<api::GetRedisGroupsResponseObject> GetRedisGroups(
      const api::CallContext& ctx, api::GetRedisGroupsRequestObject request) override;

 private:
  std::shared_ptr<GroupService> groups_;
};

class RedisConsumerHandler final : public common::RedisConsumerStrictHandler {
 public:
  explicit RedisConsumerHandler(std::shared_ptr<ConsumerService> s) : consumers_(std::move(s)) {}
  api::Reply<api::CreateRedisConsumerResponseObject> CreateRedisConsumer(
      const api::CallContext& ctx, api::CreateRedisConsumerRequestObject request) override;
  api::Reply<api::DeleteRedisConsumerResponseObject> DeleteRedisConsumer(
      const api::CallContext& ctx, api::DeleteRedisConsumerRequestObject request) override;
  api::Reply<api::GetRedisBrokerConsumersResponseObject> GetRedisBrokerConsumers(
      const api::CallContext& ctx, api::GetRedisBrokerConsumersRequestObject request) override;
  api::Reply<api::GetRedisConsumersResponseObject> GetRedisConsumers(
      const api::CallContext& ctx, api::GetRedisConsumersRequestObject request) override;

 private:
  std::shared_ptr<ConsumerService> consumers_;
};

class RedisMessageHandler final : public common::RedisMessageStrictHandler {
 public:
  explicit RedisMessageHandler(std::shared_ptr<MessageService> s) : messages_(std::move(s)) {}
  api::Reply<api::GetAllRedisMessagesResponseObject> GetAllRedisMessages(
      const api::CallContext& ctx, api::GetAllRedisMessagesRequestObject request) override;
  api::Reply<api::GetRedisMessageResponseObject> GetRedisMessage(
      const api::CallContext& ctx, api::GetRedisMessageRequestObject request) override;
  api::Reply<api::GetRedisMessagesResponseObject> GetRedisMessages(
      const api::CallContext& ctx, api::GetRedisMessagesRequestObject request) override;
  api::Reply<api::ReadRedisMessageResponseObject> ReadRedisMessage(
      const api::CallContext& ctx, api::ReadRedisMessageRequestObject request) override;
  api::Reply<api::SendRedisMessageResponseObject> SendRedisMessage(
      const api::CallContext& ctx, api::SendRedisMessageRequestObject request) override;

 private:
  std::shared_ptr<MessageService> messages_;
};

class RedisDequeHandler final : public common::RedisDequeStrictHandler {
 public:
  RedisDequeHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  api::Reply<api::AddRedisDequeValueResponseObject> AddRedisDequeValue(
      const api::CallContext& ctx, api::AddRedisDequeValueRequestObject request) override;
  api::Reply<api::DeleteRedisDequeResponseObject> DeleteRedisDeque(
      const api::CallContext& ctx, api::DeleteRedisDequeRequestObject request) override;
  api::Reply<api::DeleteRedisDequeValueResponseObject> DeleteRedisDequeValue(
      const api::CallContext& ctx, api::DeleteRedisDequeValueRequestObject request) override;

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisListHandler final : public common::RedisListStrictHandler {
 public:
  RedisListHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  api::Reply<api::AddRedisListValueResponseObject> AddRedisListValue(
      const api::CallContext& ctx, api::AddRedisListValueRequestObject request) override;
  api::Reply<api::DeleteRedisListResponseObject> DeleteRedisList(
      const api::CallContext& ctx, api::DeleteRedisListRequestObject request) override;
  api::Reply<api::DeleteRedisListValueResponseObject> DeleteRedisListValue(
      const api::CallContext& ctx, api::DeleteRedisListValueRequestObject request) override;

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisMapHandler final : public common::RedisMapStrictHandler {
 public:
  RedisMapHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  api::Reply<api::AddRedisMapValueResponseObject> AddRedisMapValue(
      const api::CallContext& ctx, api::AddRedisMapValueRequestObject request) override;
  api::Reply<api::DeleteRedisMapResponseObject> DeleteRedisMap(
      const api::CallContext& ctx, api::DeleteRedisMapRequestObject request) override;
  api::Reply<api::DeleteRedisMapValueResponseObject> DeleteRedisMapValue(
      const api::CallContext& ctx, api::DeleteRedisMapValueRequestObject request) override;

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

class RedisSetHandler final : public common::RedisSetStrictHandler {
 public:
  RedisSetHandler(std::shared_ptr<ValueService> v, std::shared_ptr<KeyService> k)
      : values_(std::move(v)), keys_(std::move(k)) {}
  api::Reply<api::AddRedisSetValueResponseObject> AddRedisSetValue(
      const api::CallContext& ctx, api::AddRedisSetValueRequestObject request) override;
  api::Reply<api::DeleteRedisSetResponseObject> DeleteRedisSet(
      const api::CallContext& ctx, api::DeleteRedisSetRequestObject request) override;
  api::Reply<api::DeleteRedisSetValueResponseObject> DeleteRedisSetValue(
      const api::CallContext& ctx, api::DeleteRedisSetValueRequestObject request) override;

 private:
  std::shared_ptr<ValueService> values_;
  std::shared_ptr<KeyService> keys_;
};

}  // namespace vorn::redis
