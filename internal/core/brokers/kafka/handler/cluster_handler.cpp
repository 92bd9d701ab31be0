#include "internal/core/brokers/kafka/handler/cluster_handler.hpp"

#include "internal/core/brokers/kafka/service/cluster_service.hpp"
#include "internal/core/brokers/kafka/handler/route_support.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/kafka_operations.gen.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {
namespace {

using core::handler::ErrorJSON;
using core::handler::OkJSON;

CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

}  // namespace

void KafkaBrokersHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "Kafka", served, "/core/kafka");
  g.GET("GetKafkaBrokers", "/brokers", [this](http::Context& c) { return Brokers(c); });
  g.GET("GetKafkaBrokerStats", "/:brokerName/stats", [this](http::Context& c) { return Stats(c); });
  g.GET("GetKafkaBrokerConfig", "/configs/:brokerName/:id",
        [this](http::Context& c) { return Config(c); });
}

Status KafkaBrokersHandler::Brokers(http::Context& c) {
  return OkJSON(c, svc_->GetKafkaBrokers(ContextOf(c)));
}

Status KafkaBrokersHandler::Stats(http::Context& c) {
  const std::string broker = c.Param("brokerName");
  if (broker.empty()) return ErrorJSON(c, 400, "brokerName is required");
  auto r = svc_->GetBrokerStats(ContextOf(c), broker);
  if (!r) {
    if (logger_ != nullptr) {
      logger_->Error("failed to get broker stats", {log::F("broker", broker), log::Err(r.error())});
    }
    return ErrorJSON(c, 500, r.error().Text());
  }
  return OkJSON(c, *r);
}

Status KafkaBrokersHandler::Config(http::Context& c) {
  const std::string broker = c.Param("brokerName"), id_text = c.Param("id");
  if (broker.empty() || id_text.empty()) return ErrorJSON(c, 400, "brokerName and id are required");
  auto id = core::handler::ParseInt64(id_text);
  if (!id) return ErrorJSON(c, 400, "invalid broker id");
  auto r = svc_->GetBrokerConfig(ContextOf(c), broker, *id);
  if (!r) {
    if (logger_ != nullptr) {
      logger_->Error("failed to get broker config",
                     {log::F("broker", broker), log::F("id", *id), log::Err(r.error())});
    }
    return ErrorJSON(c, 500, r.error().Text());
  }
  return OkJSON(c, *r);
}

api::Reply<api::GetAllKafkaNodesLogdirsResponseObject> NodesHandler::GetAllKafkaNodesLogdirs(
    const api::CallContext& ctx, api::GetAllKafkaNodesLogdirsRequestObject request) {
  auto r = svc_->GetAllKafkaNodesLogdirs(Ctx(ctx), request.broker_name,
                                         request.params.nodes.value_or(std::vector<int64_t>{}));
  if (!r) return r.error();
  return api::GetAllKafkaNodesLogdirs200JSONResponse(std::move(*r));
}

api::Reply<api::GetKafkaNodeMetricsResponseObject> NodesHandler::GetKafkaNodeMetrics(
    const api::CallContext& ctx, api::GetKafkaNodeMetricsRequestObject request) {
  auto r = svc_->GetKafkaNodeMetrics(Ctx(ctx), request.broker_name, request.id);
  if (!r) return r.error();
  return api::GetKafkaNodeMetrics200JSONResponse(std::move(*r));
}

api::Reply<api::GetKafkaNodesResponseObject> NodesHandler::GetKafkaNodes(
    const api::CallContext& ctx, api::GetKafkaNodesRequestObject request) {
  auto r = svc_->GetKafkaNodes(Ctx(ctx), request.broker_name);
  if (!r) return r.error();
  return api::GetKafkaNodes200JSONResponse(std::move(*r));
}

api::Reply<api::UpdateKafkaNodeConfigByNameResponseObject>
NodesHandler::UpdateKafkaNodeConfigByName(const api::CallContext& ctx,
                                          api::UpdateKafkaNodeConfigByNameRequestObject request) {
  auto st = svc_->UpdateKafkaNodeConfigByName(Ctx(ctx), request.broker_name, request.id,
                                              request.name, request.body);
  if (!st) return st.error();
  return api::UpdateKafkaNodeConfigByName200Response();
}

}  // namespace vorn::kafka::handler
