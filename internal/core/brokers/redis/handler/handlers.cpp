#include "internal/core/brokers/redis/handler/handlers.hpp"

#include <algorithm>
#include <limits>

#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "internal/core/brokers/redis/service/key_service.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/redis/service/stream_service.hpp"
#include "internal/core/brokers/redis/service/value_service.hpp"

namespace vorn::redis {
namespace {

template <class T>
std::vector<T> PageOf(std::vector<T> all, const PageBounds& b) {
  return std::vector<T>(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(b.begin)),
                        std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(b.end)));
}

// A paged listing answer of the items sorted by `less`.
template <class Response, class T, class Less>
Response Paged(std::vector<T> items, std::optional<int64_t> page, std::optional<int64_t> per_page,
               Less less) {
  std::sort(items.begin(), items.end(), less);
  const PageBounds b = Paginate(items.size(), page, per_page);
  Response r;
  r.page_count = b.page_count;
  r.items = PageOf(std::move(items), b);
  return r;
}

template <class T>
bool ByNameFavoritesFirst(const T& a, const T& b) {
  if (*a.name != *b.name) return *a.name < *b.name;
  return a.is_favorite.value_or(false) && !b.is_favorite.value_or(false);
}

bool ConsumerOrder(const models::RedisConsumerDto& a, const models::RedisConsumerDto& b) {
  if (*a.name != *b.name) return *a.name < *b.name;
  return a.pending.value_or(0) > b.pending.value_or(0);
}

void SortKeys(std::vector<models::RedisKeyDto>& keys, const std::optional<models::SortOrder>& o) {
  const bool asc = !o || o->str() == "ASC";
  std::sort(keys.begin(), keys.end(), [asc](const auto& a, const auto& b) {
    return asc ? *a.key < *b.key : *b.key < *a.key;
  });
}

}  // namespace

PageBounds Paginate(size_t total, std::optional<int64_t> page, std::optional<int64_t> per_page) {
  const int64_t size = per_page && *per_page > 0 ? *per_page : kDefaultPerPage;
  const int64_t p = std::max<int64_t>(page.value_or(1), 1);
  PageBounds b;
  b.page_count =
      static_cast<int64_t>((total + static_cast<size_t>(size) - 1) / static_cast<size_t>(size));
  const uint64_t start = static_cast<uint64_t>(p - 1) * static_cast<uint64_t>(size);
  if (p - 1 > std::numeric_limits<int64_t>::max() / size || start >= total) {
    b.begin = b.end = total;
    return b;
  }
  b.begin = static_cast<size_t>(start);
  b.end = std::min(total, b.begin + static_cast<size_t>(size));
  return b;
}

// Brokers --------------------------------------------------------------------------------------

api::Reply<api::GetRedisBrokerConfigResponseObject> RedisBrokerHandler::GetRedisBrokerConfig(
    const api::CallContext& ctx, api::GetRedisBrokerConfigRequestObject request) {
  VORN_ASSIGN_OR_RETURN(auto c, brokers_->GetBrokerConfig(ctx.stop, request.broker_name));
  return api::GetRedisBrokerConfig200JSONResponse(std::move(c));
}

api::Reply<api::GetRedisBrokerReviewResponseObject> RedisBrokerHandler::GetRedisBrokerReview(
    const api::CallContext& ctx, api::GetRedisBrokerReviewRequestObject request) {
  VORN_ASSIGN_OR_RETURN(auto r, brokers_->GetBrokerReview(ctx.stop, request.broker_name));
  return api::GetRedisBrokerReview200JSONResponse(std::move(r));
}

// Keys and values ------------------------------------------------------------------------------

api::Reply<api::AddRedisKeyResponseObject> RedisKeyHandler::AddRedisKey(
    const api::CallContext& ctx, api::AddRedisKeyRequestObject request) {
  VORN_TRY(keys_->AddKey(ctx.stop, request.broker_name, request.key, request.params.expiration,
                         request.params.value));
  return api::AddRedisKey200Response();
}

api::Reply<api::DeleteRedisKeyResponseObject> RedisKeyHandler::DeleteRedisKey(
    const api::CallContext& ctx, api::DeleteRedisKeyRequestObject request) {
  VORN_TRY(keys_->DeleteKey(ctx.stop, request.broker_name, request.key));
  return api::DeleteRedisKey200Response();
}

api::Reply<api::GetRedisChildKeysResponseObject> RedisKeyHandler::GetRedisChildKeys(
    const api::CallContext& ctx, api::GetRedisChildKeysRequestObject request) {
  VORN_ASSIGN_OR_RETURN(auto keys,
                        keys_->GetRedisChildKeys(ctx.stop, request.broker_name, request.key,
                                                 request.params.search.value_or("")));
  SortKeys(keys, request.params.sort_order);
  api::GetRedisChildKeys200JSONResponse r;
  if (!keys.empty()) r.items = std::move(keys);
  return r;
}

api::Reply<api::GetRedisKeysResponseObject> RedisKeyHandler::GetRedisKeys(
    const api::CallContext& ctx, api::GetRedisKeysRequestObject request) {
  const auto& p = request.params;
  VORN_ASSIGN_OR_RETURN(auto keys,
                        keys_->GetRedisKeys(ctx.stop, request.broker_name, p.search.value_or(""),
                                            p.deep_search.value_or(false)));
  SortKeys(keys, p.sort_order);
  const PageBounds b = Paginate(keys.size(), p.page, p.per_page);
  api::GetRedisKeys200JSONResponse r;
  r.page_count = b.page_count;
  r.items = PageOf(std::move(keys), b);
  return r;
}

api::Reply<api::GetRedisValueResponseObject> RedisValueHandler::GetRedisValue(
    const api::CallContext& ctx, api::GetRedisValueRequestObject request) {
  VORN_ASSIGN_OR_RETURN(auto v, keys_->GetKeyValue(ctx.stop, request.broker_name, request.key));
  return api::GetRedisValue200JSONResponse(std::move(v));
}

api::Reply<api::UpdateRedisValueResponseObject> RedisValueHandler::UpdateRedisValue(
    const api::CallContext& ctx, api::UpdateRedisValueRequestObject request) {
  VORN_TRY(keys_->UpdateKeyValue(ctx.stop, request.broker_name, request.key, request.type.str(),
                                 request.value));
  return api::UpdateRedisValue200Response();
}

// Streams, groups, consumers -------------------------------------------------------------------

api::Reply<api::CreateRedisStreamResponseObject> RedisStreamHandler::CreateRedisStream(
    const api::CallContext& ctx, api::CreateRedisStreamRequestObject request) {
  VORN_TRY(streams_->CreateStream(ctx.stop, request.broker_name, request.stream_name));
  return api::CreateRedisStream200Response();
}

api::Reply<api::DeleteRedisStreamResponseObject> RedisStreamHandler::DeleteRedisStream(
    const api::CallContext& ctx, api::DeleteRedisStreamRequestObject request) {
  VORN_TRY(streams_->DeleteStream(ctx.stop, request.broker_name, request.stream_name,
                                  request.params.force_delete.value_or(false)));
  return api::DeleteRedisStream200Response();
}

api::Reply<api::GetRedisStreamsResponseObject> RedisStreamHandler::GetRedisStreams(
    const api::CallContext& ctx, api::GetRedisStreamsRequestObject request) {
  const auto& p = request.params;
  VORN_ASSIGN_OR_RETURN(auto streams, streams_->GetStreams(ctx.stop, request.broker_name, p.search,
                                                           p.only_favorites.value_or(false)));
  return Paged<api::GetRedisStreams200JSONResponse>(std::move(streams), p.page, p.per_page,
                                                    ByNameFavoritesFirst<models::RedisStreamDto>);
}

api::Reply<api::CreateRedisGroupResponseObject> RedisGroupHandler::CreateRedisGroup(
    const api::CallContext& ctx, api::CreateRedisGroupRequestObject request) {
  VORN_TRY(
      groups_->CreateGroup(ctx.stop, request.broker_name, request.stream_name, request.group_name));
  return api::CreateRedisGroup200Response();
}

api::Reply<api::DeleteRedisGroupResponseObject> RedisGroupHandler::DeleteRedisGroup(
    const api::CallContext& ctx, api::DeleteRedisGroupRequestObject request) {
  VORN_TRY(groups_->DeleteGroup(ctx.stop, request.broker_name, request.stream_name,
                                request.group_name, request.params.force_delete.value_or(false)));
  return api::DeleteRedisGroup200Response();
}

api::Reply<api::GetRedisGroupsResponseObject> RedisGroupHandler::GetRedisGroups(
    const api::CallContext& ctx, api::GetRedisGroupsRequestObject request) {
  const auto& p = request.params;
  VORN_ASSIGN_OR_RETURN(
      auto groups, groups_->GetGroups(ctx.stop, request.broker_name, request.stream_name, p.search,
                                      p.only_favorites.value_or(false)));
  return Paged<api::GetRedisGroups200JSONResponse>(std::move(groups), p.page, p.per_page,
                                                   ByNameFavoritesFirst<models::RedisGroupDto>);
}

api::Reply<api::CreateRedisConsumerResponseObject> RedisConsumerHandler::CreateRedisConsumer(
    const api::CallContext& ctx, api::CreateRedisConsumerRequestObject request) {
  VORN_TRY(consumers_->CreateConsumer(ctx.stop, request.broker_name, request.stream_name,
                                      request.group_name, request.consumer_name));
  return api::CreateRedisConsumer200Response();
}

api::Reply<api::DeleteRedisConsumerResponseObject> RedisConsumerHandler::DeleteRedisConsumer(
    const api::CallContext& ctx, api::DeleteRedisConsumerRequestObject request) {
  VORN_TRY(consumers_->DeleteConsumer(ctx.stop, request.broker_name, request.stream_name,
                                      request.group_name, request.consumer_name));
  return api::DeleteRedisConsumer200Response();
}

api::Reply<api::GetRedisBrokerConsumersResponseObject>
RedisConsumerHandler::GetRedisBrokerConsumers(const api::CallContext& ctx,
                                              api::GetRedisBrokerConsumersRequestObject request) {
  const auto& p = request.params;
  VORN_ASSIGN_OR_RETURN(auto consumers,
                        consumers_->GetBrokerConsumers(ctx.stop, request.broker_name));
  return Paged<api::GetRedisBrokerConsumers200JSONResponse>(std::move(consumers), p.page,
                                                            p.per_page, ConsumerOrder);
}

api::Reply<api::GetRedisConsumersResponseObject> RedisConsumerHandler::GetRedisConsumers(
    const api::CallContext& ctx, api::GetRedisConsumersRequestObject request) {
  const auto& p = request.params;
  VORN_ASSIGN_OR_RETURN(auto consumers,
                        consumers_->GetConsumers(ctx.stop, request.broker_name, request.stream_name,
                                                 request.group_name, p.search.value_or("")));
  return Paged<api::GetRedisConsumers200JSONResponse>(std::move(consumers), p.page, p.per_page,
                                                      ConsumerOrder);
}

// Messages -------------------------------------------------------------------------------------

api::Reply<api::GetAllRedisMessagesResponseObject> RedisMessageHandler::GetAllRedisMessages(
    const api::CallContext& ctx, api::GetAllRedisMessagesRequestObject request) {
  const auto& p = request.params;
  constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
  VORN_ASSIGN_OR_RETURN(
      auto messages, messages_->GetMessages(ctx.stop, request.broker_name, request.stream_name,
                                            request.group_name, p.search.value_or(""), kAll, kAll,
                                            p.from_date, p.to_date, p.readonly.value_or(false)));
  api::GetAllRedisMessages200JSONResponse r;
  r.has_next = false;
  if (!messages.empty()) r.items = std::move(messages);
  return r;
}

api::Reply<api::GetRedisMessageResponseObject> RedisMessageHandler::GetRedisMessage(
    const api::CallContext& ctx, api::GetRedisMessageRequestObject request) {
  VORN_ASSIGN_OR_RETURN(
      auto m, messages_->GetMessage(ctx.stop, request.broker_name, request.stream_name,
                                    request.group_name, request.consumer_name, request.id));
  if (!m) {
    return Fail("message " + request.id + " not found in " + request.stream_name);
  }
  return api::GetRedisMessage200JSONResponse(std::move(*m));
}

api::Reply<api::GetRedisMessagesResponseObject> RedisMessageHandler::GetRedisMessages(
    const api::CallContext& ctx, api::GetRedisMessagesRequestObject request) {
  const auto& p = request.params;
  const int64_t page = p.page.value_or(1);
  const int64_t per_page = p.per_page && *p.per_page > 0 ? *p.per_page : kDefaultPerPage;
  const int64_t required = page > 0 && page < std::numeric_limits<int64_t>::max() / per_page - 1
                               ? page * per_page + 1
                               : per_page + 1;
  VORN_ASSIGN_OR_RETURN(
      auto messages,
      messages_->GetMessages(ctx.stop, request.broker_name, request.stream_name, request.group_name,
                             p.search.value_or(""), p.search_depth.value_or(100000), required,
                             p.from_date, p.to_date, p.readonly.value_or(false)));
  const PageBounds b = Paginate(messages.size(), p.page, per_page);
  api::GetRedisMessages200JSONResponse r;
  r.has_next = b.end > b.begin && b.end < messages.size();
  r.items = PageOf(std::move(messages), b);
  return r;
}

api::Reply<api::ReadRedisMessageResponseObject> RedisMessageHandler::ReadRedisMessage(
    const api::CallContext& ctx, api::ReadRedisMessageRequestObject request) {
  VORN_TRY(messages_->ReadMessage(ctx.stop, request.broker_name, request.stream_name,
                                  request.group_name, request.message_id));
  return api::ReadRedisMessage200Response();
}

api::Reply<api::SendRedisMessageResponseObject> RedisMessageHandler::SendRedisMessage(
    const api::CallContext& ctx, api::SendRedisMessageRequestObject request) {
  VORN_TRY(messages_->SendMessage(ctx.stop, request.broker_name, request.stream_name,
                                  request.group_name,
                                  request.body.value_or(models::RedisMessage{})));
  return api::SendRedisMessage200Response();
}

// Values of collections ------------------------------------------------------------------------

api::Reply<api::AddRedisDequeValueResponseObject> RedisDequeHandler::AddRedisDequeValue(
    const api::CallContext& ctx, api::AddRedisDequeValueRequestObject request) {
  VORN_TRY(values_->AddDequeValue(ctx.stop, request.broker_name, request.key, request.command.str(),
                                  request.value, request.params.expiration));
  return api::AddRedisDequeValue200Response();
}

api::Reply<api::DeleteRedisDequeResponseObject> RedisDequeHandler::DeleteRedisDeque(
    const api::CallContext& ctx, api::DeleteRedisDequeRequestObject request) {
  VORN_TRY(keys_->DeleteKey(ctx.stop, request.broker_name, request.key));
  return api::DeleteRedisDeque200Response();
}

api::Reply<api::DeleteRedisDequeValueResponseObject> RedisDequeHandler::DeleteRedisDequeValue(
    const api::CallContext& ctx, api::DeleteRedisDequeValueRequestObject request) {
  VORN_TRY(
      values_->DeleteDequeValue(ctx.stop, request.broker_name, request.key, request.params.value));
  return api::DeleteRedisDequeValue200Response();
}

api::Reply<api::AddRedisListValueResponseObject> RedisListHandler::AddRedisListValue(
    const api::CallContext& ctx, api::AddRedisListValueRequestObject request) {
  VORN_TRY(values_->AddListValue(ctx.stop, request.broker_name, request.key, request.value,
                                 request.params.expiration));
  return api::AddRedisListValue200Response();
}

api::Reply<api::DeleteRedisListResponseObject> RedisListHandler::DeleteRedisList(
    const api::CallContext& ctx, api::DeleteRedisListRequestObject request) {
  VORN_TRY(keys_->DeleteKey(ctx.stop, request.broker_name, request.key));
  return api::DeleteRedisList200Response();
}

api::Reply<api::DeleteRedisListValueResponseObject> RedisListHandler::DeleteRedisListValue(
    const api::CallContext& ctx, api::DeleteRedisListValueRequestObject request) {
  VORN_TRY(values_->DeleteListValue(ctx.stop, request.broker_name, request.key,
                                    request.params.value, request.params.index));
  return api::DeleteRedisListValue200Response();
}

api::Reply<api::AddRedisMapValueResponseObject> RedisMapHandler::AddRedisMapValue(
    const api::CallContext& ctx, api::AddRedisMapValueRequestObject request) {
  VORN_TRY(values_->AddMapValue(ctx.stop, request.broker_name, request.key, request.field,
                                request.value, request.params.expiration));
  return api::AddRedisMapValue200Response();
}

api::Reply<api::DeleteRedisMapResponseObject> RedisMapHandler::DeleteRedisMap(
    const api::CallContext& ctx, api::DeleteRedisMapRequestObject request) {
  VORN_TRY(keys_->DeleteKey(ctx.stop, request.broker_name, request.key));
  return api::DeleteRedisMap200Response();
}

api::Reply<api::DeleteRedisMapValueResponseObject> RedisMapHandler::DeleteRedisMapValue(
    const api::CallContext& ctx, api::DeleteRedisMapValueRequestObject request) {
  VORN_TRY(values_->DeleteMapValue(ctx.stop, request.broker_name, request.key, request.params.field,
                                   request.params.value));
  return api::DeleteRedisMapValue200Response();
}

api::Reply<api::AddRedisSetValueResponseObject> RedisSetHandler::AddRedisSetValue(
    const api::CallContext& ctx, api::AddRedisSetValueRequestObject request) {
  VORN_TRY(values_->AddSetValue(ctx.stop, request.broker_name, request.key, request.value,
                                request.params.expiration));
  return api::AddRedisSetValue200Response();
}

api::Reply<api::DeleteRedisSetResponseObject> RedisSetHandler::DeleteRedisSet(
    const api::CallContext& ctx, api::DeleteRedisSetRequestObject request) {
  VORN_TRY(keys_->DeleteKey(ctx.stop, request.broker_name, request.key));
  return api::DeleteRedisSet200Response();
}

api::Reply<api::DeleteRedisSetValueResponseObject> RedisSetHandler::DeleteRedisSetValue(
    const api::CallContext& ctx, api::DeleteRedisSetValueRequestObject request) {
  VORN_TRY(
      values_->DeleteSetValue(ctx.stop, request.broker_name, request.key, request.params.value));
  return api::DeleteRedisSetValue200Response();
}

}  // namespace vorn::redis
