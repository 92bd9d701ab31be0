/*
 * Translates topic requests into calls on the topic service and its results into typed HTTP
 * answers. Each operation refuses empty names with 400 before the service is touched, passes on
 * the caller's stop signal, and sends a service error through Failed, which logs it and supplies
 * the text of the answer. The partition increase takes another path: it is registered by hand on
 * the app and reads its parameters and body from the raw context. The handler itself keeps no
 * state between requests beyond the service and the logger.
 */
#include "internal/core/brokers/kafka/handler/topics_handler.hpp"

#include "internal/core/brokers/kafka/handler/route_support.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {
namespace {

using core::handler::DecodeBody;
using core::handler::ErrorJSON;
using core::handler::OkJSON;

// The texts say brokerName although the field checked is the cluster name; clients see these
// words.
constexpr const char* kNeedBroker = "brokerName is required";
constexpr const char* kNeedTopic = "brokerName and topicName are required";

}  // namespace

// The route's lambda captures this, so the handler must outlive the routes of the app.
void TopicsHandler::RegisterRoutes(http::App& app) {
  // The partition increase is served on PUT, beside the description's PATCH of the same path
  // (which stays unimplemented).
  app.Add("PUT", "/core/topics/:clusterName/:topicName/partitions",
          [this](http::Context& c) { return IncreasePartitions(c); });
}

// Does by hand what the typed operations get ready-made: it reads the names from the path and
// decodes the body. Names are checked first, so a request with an empty name and a bad body gets
// the message about the names.
Status TopicsHandler::IncreasePartitions(http::Context& c) {
  const std::string broker = c.Param("clusterName"), topic = c.Param("topicName");
  if (broker.empty() || topic.empty()) return ErrorJSON(c, 400, kNeedTopic);
  auto body = DecodeBody<models::PartitionsIncrease>(c, "models.PartitionsIncrease");
  if (!body) return ErrorJSON(c, 400, "invalid request body");
  // The number passed on is the wanted total, not the number to add: going from 3 to 5 partitions
  // takes a 5.
  auto r = topics_->IncreasePartitions(ContextOf(c), broker, topic, body->total_partitions_count);
  if (!r) return ErrorJSON(c, 500, Failed("failed to increase partitions", r.error()));
  // The answer is built from the topic the service returns, not from an echo of the request.
  models::PartitionsIncreaseResponse out;
  out.topic_name = (*r)->name;
  out.total_partitions_count = (*r)->partition_count;
  return OkJSON(c, out);
}

// The logger may be null, in which case nothing is logged but the text is still returned. The log
// message stays in the log; the client sees only the error's own text.
std::string TopicsHandler::Failed(const char* log_message, const Error& e) {
  if (logger_ != nullptr) logger_->Error(log_message, {log::Err(e)});
  return e.Text();
}

api::Reply<api::GetTopicsResponseObject> TopicsHandler::GetTopics(const api::CallContext& ctx,
                                                                  api::GetTopicsRequestObject r) {
  if (r.cluster_name.empty()) return api::GetTopics400JSONResponse(kNeedBroker);
  const auto& p = r.params;
  TopicListQuery q;
  // A missing page or page size becomes 0 and a missing search or order becomes empty text, so the
  // service has to read these values as "not given".
  q.page = p.page.value_or(0);
  q.per_page = p.per_page.value_or(0);
  q.search = p.search.value_or("");
  // Only the exact text "true" switches the flag on; "1", "TRUE" or a missing parameter leave it
  // off.
  q.show_internal = p.show_internal == "true";
  q.order_by = p.order_by ? p.order_by->str() : "";
  q.sort_order = p.sort_order ? p.sort_order->str() : "";
  q.only_favorites = p.only_favorites == "true";
  auto out = topics_->GetTopicsPaged(CallContext(ctx.stop), r.cluster_name, q);
  if (!out) return api::GetTopics500JSONResponse(Failed("failed to get topics", out.error()));
  return api::GetTopics200JSONResponse(std::move(*out));
}

api::Reply<api::CreateTopicResponseObject> TopicsHandler::CreateTopic(
    const api::CallContext& ctx, api::CreateTopicRequestObject r) {
  if (r.cluster_name.empty()) return api::CreateTopic400JSONResponse(kNeedBroker);
  // A request without a body is not refused here: it goes on as a default TopicCreation, and an
  // error the service raises about it is answered 500.
  auto out = topics_->CreateTopic(CallContext(ctx.stop), r.cluster_name,
                                  r.body.value_or(models::TopicCreation{}));
  if (!out) return api::CreateTopic500JSONResponse(Failed("failed to create topic", out.error()));
  // The first star opens the result and the second the pointer inside it, so a successful result
  // must hold a topic.
  return api::CreateTopic201JSONResponse(TopicInfoToDetails(**out));
}

api::Reply<api::GetTopicSchemasResponseObject> TopicsHandler::GetTopicSchemas(
    const api::CallContext& ctx, api::GetTopicSchemasRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::GetTopicSchemas400JSONResponse(kNeedTopic);
  }
  auto out = topics_->GetTopicSchemas(CallContext(ctx.stop), r.cluster_name, r.topic_name);
  if (!out) {
    return api::GetTopicSchemas500JSONResponse(Failed("failed to get topic schemas", out.error()));
  }
  return api::GetTopicSchemas200JSONResponse(std::move(*out));
}

api::Reply<api::GetTopicDetailsResponseObject> TopicsHandler::GetTopicDetails(
    const api::CallContext& ctx, api::GetTopicDetailsRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::GetTopicDetails400JSONResponse(kNeedTopic);
  }
  auto out = topics_->GetTopicDetails(CallContext(ctx.stop), r.cluster_name, r.topic_name);
  if (!out) {
    // Whatever the reason for the failure, the answer is 404, unlike the 500 of the other
    // operations here.
    return api::GetTopicDetails404JSONResponse(Failed("failed to get topic details", out.error()));
  }
  return api::GetTopicDetails200JSONResponse(TopicInfoToDetails(**out));
}

api::Reply<api::RecreateTopicResponseObject> TopicsHandler::RecreateTopic(
    const api::CallContext& ctx, api::RecreateTopicRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::RecreateTopic400JSONResponse(kNeedTopic);
  }
  auto out = topics_->RecreateTopic(CallContext(ctx.stop), r.cluster_name, r.topic_name);
  if (!out) {
    return api::RecreateTopic500JSONResponse(Failed("failed to recreate topic", out.error()));
  }
  return api::RecreateTopic200JSONResponse(TopicInfoToDetails(**out));
}

api::Reply<api::UpdateTopicResponseObject> TopicsHandler::UpdateTopic(
    const api::CallContext& ctx, api::UpdateTopicRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::UpdateTopic400JSONResponse(kNeedTopic);
  }
  // Only the configs of the body are used, and a missing body gives those of an empty TopicUpdate.
  // The temporary they belong to lives until the call returns.
  auto out = topics_->UpdateTopicConfig(CallContext(ctx.stop), r.cluster_name, r.topic_name,
                                        r.body.value_or(models::TopicUpdate{}).configs);
  if (!out) {
    return api::UpdateTopic500JSONResponse(Failed("failed to update topic config", out.error()));
  }
  return api::UpdateTopic200JSONResponse(TopicInfoToDetails(**out));
}

api::Reply<api::DeleteTopicResponseObject> TopicsHandler::DeleteTopic(
    const api::CallContext& ctx, api::DeleteTopicRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::DeleteTopic400JSONResponse(kNeedTopic);
  }
  // Deletion yields only a status, so the success body is put together here from the request.
  if (auto st = topics_->DeleteTopic(CallContext(ctx.stop), r.cluster_name, r.topic_name); !st) {
    return api::DeleteTopic500JSONResponse(Failed("failed to delete topic", st.error()));
  }
  api::DeleteTopic200JSONResponse out;
  out.message = "topic deleted";
  // The name may be moved out only now, since the service call above still needed it.
  out.topic_name = std::move(r.topic_name);
  return out;
}

api::Reply<api::GetTopicConfigsResponseObject> TopicsHandler::GetTopicConfigs(
    const api::CallContext& ctx, api::GetTopicConfigsRequestObject r) {
  if (r.cluster_name.empty() || r.topic_name.empty()) {
    return api::GetTopicConfigs400JSONResponse(kNeedTopic);
  }
  auto out = topics_->GetTopicConfigs(CallContext(ctx.stop), r.cluster_name, r.topic_name);
  if (!out) {
    return api::GetTopicConfigs500JSONResponse(Failed("failed to get topic config", out.error()));
  }
  return api::GetTopicConfigs200JSONResponse(std::move(*out));
}

api::Reply<api::CloneTopicResponseObject> TopicsHandler::CloneTopic(
    const api::CallContext& ctx, api::CloneTopicRequestObject r) {
  // Refers into the request, which this method owns by value, so it stays valid for the whole
  // call.
  const std::string& target = r.params.new_topic_name;
  // Three names are needed here, hence a text of its own. Whether the target already exists or
  // equals the source is not checked at this point.
  if (r.cluster_name.empty() || r.topic_name.empty() || target.empty()) {
    return api::CloneTopic400JSONResponse("brokerName, topicName, and newTopicName are required");
  }
  auto out = topics_->CloneTopic(CallContext(ctx.stop), r.cluster_name, r.topic_name, target);
  if (!out) return api::CloneTopic500JSONResponse(Failed("failed to clone topic", out.error()));
  return api::CloneTopic201JSONResponse(TopicInfoToDetails(**out));
}

}  // namespace vorn::kafka::handler
