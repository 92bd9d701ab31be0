#include "internal/core/brokers/kafka/groups/consumer_groups_handler.hpp"

#include "internal/core/brokers/kafka/groups/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/kafka_operations.gen.hpp"

namespace vorn::kafka::groups {
namespace {

CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

// A service failure, logged under `message`, answered 500 with its text.
template <class Internal>
Internal Failed(log::Logger& logger, std::string_view message, const Error& err) {
  logger.Error(message, {log::Err(err)});
  return Internal(err.Text());
}

// A positive number, or the fallback.
int64_t Positive(const std::optional<int64_t>& v, int64_t fallback) {
  return v && *v >= 1 ? *v : fallback;
}

// A text that is not empty, or the fallback.
template <class T>
std::string TextOr(const std::optional<T>& v, std::string fallback = "") {
  if constexpr (std::is_same_v<T, std::string>) {
    return v && !v->empty() ? *v : fallback;
  } else {
    return v && !v->str().empty() ? v->str() : fallback;
  }
}

// The first "states" value as a comma-separated list of states.
std::vector<std::string> StatesOf(const std::optional<std::vector<models::ConsumerGroupState>>& v) {
  std::vector<std::string> out;
  if (!v || v->empty()) return out;
  const std::string states = v->front().str();
  std::string_view all = states;
  while (!all.empty()) {
    size_t comma = all.find(',');
    std::string_view piece = text::TrimSpace(all.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    all.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

api::Reply<api::GetTopicConsumerGroupsResponseObject> ConsumerGroupsHandler::GetTopicConsumerGroups(
    const api::CallContext& ctx, api::GetTopicConsumerGroupsRequestObject request) {
  auto r = service_->GetConsumerGroupsForTopic(Ctx(ctx), request.broker_name, request.topic_name);
  if (!r) {
    return Failed<api::GetTopicConsumerGroups500JSONResponse>(
        logger_, "failed to get topic consumer groups", r.error());
  }
  return api::GetTopicConsumerGroups200JSONResponse(std::move(*r));
}

api::Reply<api::GetConsumerGroupsPageResponseObject> ConsumerGroupsHandler::GetConsumerGroupsPage(
    const api::CallContext& ctx, api::GetConsumerGroupsPageRequestObject request) {
  const auto& p = request.params;
  PageQuery q;
  q.page = Positive(p.page, 1);
  q.per_page = Positive(p.per_page, 25);
  q.search = TextOr(p.search);
  q.states = StatesOf(p.states);
  q.order_by = TextOr(p.order_by, "NAME");
  q.sort_order = TextOr(p.sort_order, "ASC");
  auto r = service_->GetConsumerGroupsPage(Ctx(ctx), request.broker_name, q);
  if (!r) {
    return Failed<api::GetConsumerGroupsPage500JSONResponse>(
        logger_, "failed to get consumer groups page", r.error());
  }
  return api::GetConsumerGroupsPage200JSONResponse(std::move(*r));
}

api::Reply<api::GetConsumerGroupResponseObject> ConsumerGroupsHandler::GetConsumerGroup(
    const api::CallContext& ctx, api::GetConsumerGroupRequestObject request) {
  auto r = service_->GetConsumerGroupDetail(Ctx(ctx), request.broker_name, request.id);
  if (!r) {
    return Failed<api::GetConsumerGroup500JSONResponse>(logger_, "failed to get consumer group",
                                                        r.error());
  }
  return api::GetConsumerGroup200JSONResponse(std::move(*r));
}

api::Reply<api::DeleteConsumerGroupResponseObject> ConsumerGroupsHandler::DeleteConsumerGroup(
    const api::CallContext& ctx, api::DeleteConsumerGroupRequestObject request) {
  auto r = service_->DeleteConsumerGroup(Ctx(ctx), request.broker_name, request.id);
  if (!r) {
    return Failed<api::DeleteConsumerGroup500JSONResponse>(
        logger_, "failed to delete consumer group", r.error());
  }
  return api::DeleteConsumerGroup200Response();
}

api::Reply<api::ResetConsumerGroupOffsetsResponseObject>
ConsumerGroupsHandler::ResetConsumerGroupOffsets(
    const api::CallContext& ctx, api::ResetConsumerGroupOffsetsRequestObject request) {
  auto r = service_->ResetOffsets(Ctx(ctx), request.broker_name, request.id,
                                  request.body.value_or(models::KafkaConsumerGroupOffsetsReset{}));
  if (r) return api::ResetConsumerGroupOffsets200Response();
  if (r.error().Is(kErrBadReset)) {
    return api::ResetConsumerGroupOffsets400JSONResponse(r.error().Text());
  }
  return Failed<api::ResetConsumerGroupOffsets500JSONResponse>(
      logger_, "failed to reset consumer group offsets", r.error());
}

}  // namespace vorn::kafka::groups
