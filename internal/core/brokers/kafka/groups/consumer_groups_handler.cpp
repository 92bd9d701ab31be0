#include "internal/core/brokers/kafka/groups/consumer_groups_handler.hpp"

#include "internal/core/brokers/kafka/groups/service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/http/bind.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::groups {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;
using core::handler::ParseInt64;

CallContext ContextOf(const http::Context& c) { return CallContext(api::CallContextOf(c).stop); }

// A positive decimal integer, or the fallback.
int64_t PositiveQuery(const http::Context& c, std::string_view name, int64_t fallback) {
  auto v = c.QueryParam(name);
  if (!v) return fallback;
  auto n = ParseInt64(*v);
  return n && *n >= 1 ? *n : fallback;
}

std::string TextQuery(const http::Context& c, std::string_view name, std::string fallback = "") {
  auto v = c.QueryParam(name);
  return v && !v->empty() ? *v : fallback;
}

std::vector<std::string> StatesQuery(const http::Context& c) {
  std::vector<std::string> out;
  const std::string states = c.QueryParam("states").value_or("");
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

void ConsumerGroupsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "Kafka", served, "/core/kafka/consumer-groups");
  auto bind = [this](Status (ConsumerGroupsHandler::*fn)(http::Context&)) {
    return [this, fn](http::Context& c) { return (this->*fn)(c); };
  };
  g.GET("GetTopicConsumerGroups", "/:brokerName/topics/:topicName",
        bind(&ConsumerGroupsHandler::GetTopicConsumerGroups));
  g.GET("GetConsumerGroupsPage", "/:brokerName/paged",
        bind(&ConsumerGroupsHandler::GetConsumerGroupsPage));
  g.GET("GetConsumerGroup", "/:brokerName/:id", bind(&ConsumerGroupsHandler::GetConsumerGroup));
  g.DELETE("DeleteConsumerGroup", "/:brokerName/:id",
           bind(&ConsumerGroupsHandler::DeleteConsumerGroup));
  g.POST("ResetConsumerGroupOffsets", "/:brokerName/:id/offsets",
         bind(&ConsumerGroupsHandler::ResetConsumerGroupOffsets));
}

Status ConsumerGroupsHandler::ReplyError(http::Context& c, std::string_view message,
                                         const Error& err) {
  logger_.Error(message, {log::Err(err)});
  return ErrorJSON(c, 500, err.Text());
}

Status ConsumerGroupsHandler::GetTopicConsumerGroups(http::Context& c) {
  auto r = service_->GetConsumerGroupsForTopic(ContextOf(c), c.Param("brokerName"),
                                               c.Param("topicName"));
  if (!r) return ReplyError(c, "failed to get topic consumer groups", r.error());
  return OkJSON(c, *r);
}

Status ConsumerGroupsHandler::GetConsumerGroupsPage(http::Context& c) {
  PageQuery q;
  q.page = PositiveQuery(c, "page", 1);
  q.per_page = PositiveQuery(c, "perPage", 25);
  q.search = TextQuery(c, "search");
  q.states = StatesQuery(c);
  q.order_by = TextQuery(c, "orderBy", "NAME");
  q.sort_order = TextQuery(c, "sortOrder", "ASC");
  auto r = service_->GetConsumerGroupsPage(ContextOf(c), c.Param("brokerName"), q);
  if (!r) return ReplyError(c, "failed to get consumer groups page", r.error());
  return OkJSON(c, *r);
}

Status ConsumerGroupsHandler::GetConsumerGroup(http::Context& c) {
  auto r = service_->GetConsumerGroupDetail(ContextOf(c), c.Param("brokerName"), c.Param("id"));
  if (!r) return ReplyError(c, "failed to get consumer group", r.error());
  return OkJSON(c, *r);
}

Status ConsumerGroupsHandler::DeleteConsumerGroup(http::Context& c) {
  auto r = service_->DeleteConsumerGroup(ContextOf(c), c.Param("brokerName"), c.Param("id"));
  if (!r) return ReplyError(c, "failed to delete consumer group", r.error());
  return c.NoContent(200);
}

Status ConsumerGroupsHandler::ResetConsumerGroupOffsets(http::Context& c) {
  models::KafkaConsumerGroupOffsetsReset body;
  if (!http::Bind(c, body, "models.KafkaConsumerGroupOffsetsReset")) {
    return ErrorJSON(c, 400, "invalid request body");
  }
  auto r = service_->ResetOffsets(ContextOf(c), c.Param("brokerName"), c.Param("id"), body);
  if (!r) return ReplyError(c, "failed to reset consumer group offsets", r.error());
  return c.NoContent(200);
}

}  // namespace vorn::kafka::groups
