#include "internal/core/brokers/kafka/handler/topics_handler.hpp"

#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "internal/core/brokers/kafka/handler/route_support.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {
namespace {

using core::handler::DecodeBody;
using core::handler::ErrorJSON;
using core::handler::OkJSON;

template <class T>
Status JSONWithStatus(http::Context& c, int status, const T& value) {
  auto text = json::Encode(value);
  if (!text) return ErrorJSON(c, 500, "internal error");
  return c.JSON(status, *text);
}

constexpr const char* kNeedBroker = "brokerName is required";
constexpr const char* kNeedTopic = "brokerName and topicName are required";

}  // namespace

#define VORN_NEED(cond, text) \
  if (!(cond)) return ErrorJSON(c, 400, text)

void TopicsHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "Kafka topics", served, "/core/topics");
  auto bind = [this](Status (TopicsHandler::*m)(http::Context&)) {
    return [this, m](http::Context& c) { return (this->*m)(c); };
  };
  g.GET("GetTopics", "/:clusterName", bind(&TopicsHandler::List));
  g.POST("CreateTopic", "/:clusterName", bind(&TopicsHandler::Create));
  g.GET("GetTopicSchemas", "/:clusterName/:topicName/schema", bind(&TopicsHandler::Schemas));
  g.GET("GetTopicDetails", "/:clusterName/:topicName", bind(&TopicsHandler::Details));
  g.POST("RecreateTopic", "/:clusterName/:topicName", bind(&TopicsHandler::Recreate));
  g.PATCH("UpdateTopic", "/:clusterName/:topicName", bind(&TopicsHandler::Update));
  g.DELETE("DeleteTopic", "/:clusterName/:topicName", bind(&TopicsHandler::Delete));
  g.GET("GetTopicConfigs", "/:clusterName/:topicName/config", bind(&TopicsHandler::Configs));
  g.POST("CloneTopic", "/:clusterName/:topicName/clone", bind(&TopicsHandler::Clone));
  // The partition increase is served on PUT, beside the description's PATCH of the same path
  // (which stays unimplemented).
  app.Add("PUT", "/core/topics/:clusterName/:topicName/partitions",
          bind(&TopicsHandler::IncreasePartitions));
}

Status TopicsHandler::IncreasePartitions(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto body = DecodeBody<models::PartitionsIncrease>(c, "models.PartitionsIncrease");
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  auto r = topics_->IncreasePartitions(ContextOf(c), broker, topic, body->total_partitions_count);
  if (!r) return Fail(c, 500, "failed to increase partitions", r.error());
  models::PartitionsIncreaseResponse out;
  out.topic_name = (*r)->name;
  out.total_partitions_count = (*r)->partition_count;
  return OkJSON(c, out);
}

Status TopicsHandler::Fail(http::Context& c, int status, const char* log_message, const Error& e) {
  if (logger_ != nullptr) logger_->Error(log_message, {log::Err(e)});
  return ErrorJSON(c, status, e.Text());
}

Status TopicsHandler::List(http::Context& c) {
  const std::string broker = c.Param("clusterName");
  VORN_NEED(!broker.empty(), kNeedBroker);
  TopicListQuery q;
  q.page = IntQuery(c, "page");
  q.per_page = IntQuery(c, "perPage");
  q.search = c.QueryParam("search").value_or("");
  q.show_internal = c.QueryParam("showInternal").value_or("") == "true";
  q.order_by = c.QueryParam("orderBy").value_or("");
  q.sort_order = c.QueryParam("sortOrder").value_or("");
  q.only_favorites = c.QueryParam("onlyFavorites").value_or("") == "true";
  auto r = topics_->GetTopicsPaged(ContextOf(c), broker, q);
  if (!r) return Fail(c, 500, "failed to get topics", r.error());
  return OkJSON(c, *r);
}

Status TopicsHandler::Create(http::Context& c) {
  const std::string broker = c.Param("clusterName");
  VORN_NEED(!broker.empty(), kNeedBroker);
  auto body = DecodeBody<models::TopicCreation>(c, "models.TopicCreation");
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  auto r = topics_->CreateTopic(ContextOf(c), broker, *body);
  if (!r) return Fail(c, 500, "failed to create topic", r.error());
  return JSONWithStatus(c, 201, TopicInfoToDetails(**r));
}

Status TopicsHandler::Schemas(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto r = topics_->GetTopicSchemas(ContextOf(c), broker, topic);
  if (!r) return Fail(c, 500, "failed to get topic schemas", r.error());
  return OkJSON(c, *r);
}

Status TopicsHandler::Details(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto r = topics_->GetTopicDetails(ContextOf(c), broker, topic);
  if (!r) return Fail(c, 404, "failed to get topic details", r.error());
  return OkJSON(c, TopicInfoToDetails(**r));
}

Status TopicsHandler::Recreate(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto r = topics_->RecreateTopic(ContextOf(c), broker, topic);
  if (!r) return Fail(c, 500, "failed to recreate topic", r.error());
  return OkJSON(c, TopicInfoToDetails(**r));
}

Status TopicsHandler::Update(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto body = DecodeBody<models::TopicUpdate>(c, "models.TopicUpdate");
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  auto r = topics_->UpdateTopicConfig(ContextOf(c), broker, topic, body->configs);
  if (!r) return Fail(c, 500, "failed to update topic config", r.error());
  return OkJSON(c, TopicInfoToDetails(**r));
}

Status TopicsHandler::Delete(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto st = topics_->DeleteTopic(ContextOf(c), broker, topic);
  if (!st) return Fail(c, 500, "failed to delete topic", st.error());
  json::Writer w;
  w.BeginObject();
  w.Key("message");
  w.String("topic deleted");
  w.Key("topicName");
  w.String(topic);
  w.EndObject();
  return c.JSON(200, w.text());
}

Status TopicsHandler::Configs(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  VORN_NEED(!broker.empty() && !topic.empty(), kNeedTopic);
  auto r = topics_->GetTopicConfigs(ContextOf(c), broker, topic);
  if (!r) return Fail(c, 500, "failed to get topic config", r.error());
  return OkJSON(c, *r);
}

Status TopicsHandler::Clone(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  const std::string target = c.QueryParam("newTopicName").value_or("");
  VORN_NEED(!broker.empty() && !topic.empty() && !target.empty(),
            "brokerName, topicName, and newTopicName are required");
  auto r = topics_->CloneTopic(ContextOf(c), broker, topic, target);
  if (!r) return Fail(c, 500, "failed to clone topic", r.error());
  return JSONWithStatus(c, 201, TopicInfoToDetails(**r));
}

}  // namespace vorn::kafka::handler
