/*
 * Answers the Kafka broker and node requests by unpacking the request object, calling the shared
 * ClusterService and wrapping its result in the generated response type. The two handlers differ
 * in how failures leave: KafkaBrokersHandler logs the error and builds a typed 500 answer from its
 * text, while NodesHandler returns the error itself as the reply and leaves the status to the
 * layer that receives it. Neither handler changes its own state during a call.
 */
#include "internal/core/brokers/kafka/handler/cluster_handler.hpp"

#include "internal/core/brokers/kafka/service/cluster_service.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/kafka_operations.gen.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {
namespace {

// Only the stop signal crosses into the service's context, so cancelling the request is what the
// service can observe.
CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

}  // namespace

api::Reply<api::GetKafkaBrokersResponseObject> KafkaBrokersHandler::GetKafkaBrokers(
    const api::CallContext& ctx, api::GetKafkaBrokersRequestObject) {
  // There is no failure branch here: the service's result goes straight into the 200 answer.
  return api::GetKafkaBrokers200JSONResponse(svc_->GetKafkaBrokers(Ctx(ctx)));
}

api::Reply<api::GetKafkaBrokerStatsResponseObject> KafkaBrokersHandler::GetKafkaBrokerStats(
    const api::CallContext& ctx, api::GetKafkaBrokerStatsRequestObject request) {
  auto r = svc_->GetBrokerStats(Ctx(ctx), request.broker_name);
  if (!r) {
    // The logger is an optional raw pointer. Without one the failure goes unlogged, but the client
    // still gets the same 500 answer.
    if (logger_ != nullptr) {
      logger_->Error("failed to get broker stats",
                     {log::F("broker", request.broker_name), log::Err(r.error())});
    }
    return api::GetKafkaBrokerStats500JSONResponse(r.error().Text());
  }
  return api::GetKafkaBrokerStats200JSONResponse(std::move(*r));
}

api::Reply<api::GetKafkaBrokerConfigResponseObject> KafkaBrokersHandler::GetKafkaBrokerConfig(
    const api::CallContext& ctx, api::GetKafkaBrokerConfigRequestObject request) {
  auto r = svc_->GetBrokerConfig(Ctx(ctx), request.broker_name, request.id);
  if (!r) {
    if (logger_ != nullptr) {
      logger_->Error(
          "failed to get broker config",
          {log::F("broker", request.broker_name), log::F("id", request.id), log::Err(r.error())});
    }
    return api::GetKafkaBrokerConfig500JSONResponse(r.error().Text());
  }
  return api::GetKafkaBrokerConfig200JSONResponse(std::move(*r));
}

api::Reply<api::GetAllKafkaNodesLogdirsResponseObject> NodesHandler::GetAllKafkaNodesLogdirs(
    const api::CallContext& ctx, api::GetAllKafkaNodesLogdirsRequestObject request) {
  // A missing node filter becomes an empty list, so the service cannot tell "not given" from
  // "given but empty".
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
  // The update yields only a status, so success is answered without a record.
  auto st = svc_->UpdateKafkaNodeConfigByName(Ctx(ctx), request.broker_name, request.id,
                                              request.name, request.body);
  if (!st) return st.error();
  return api::UpdateKafkaNodeConfigByName200Response();
}

}  // namespace vorn::kafka::handler
