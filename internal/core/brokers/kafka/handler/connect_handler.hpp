// The Kafka Connect operations under "/core/kafka/connect/:brokerName", served through the
// composite's Kafka Connect slot: request objects in, the service's records out.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"

namespace vorn::kafka::connect {
class Service;
}

namespace vorn::kafka::handler {

class ConnectHandler final : public common::ConnectStrictHandler {
 public:
  explicit ConnectHandler(std::shared_ptr<const connect::Service> svc) : svc_(std::move(svc)) {}

  api::Reply<api::CreateActiveConnectorResponseObject> CreateActiveConnector(
      const api::CallContext& ctx, api::CreateActiveConnectorRequestObject request) override;
  api::Reply<api::DeleteActiveConnectorResponseObject> DeleteActiveConnector(
      const api::CallContext& ctx, api::DeleteActiveConnectorRequestObject request) override;
  api::Reply<api::GetActiveConnectorResponseObject> GetActiveConnector(
      const api::CallContext& ctx, api::GetActiveConnectorRequestObject request) override;
  api::Reply<api::GetActiveConnectorConfigResponseObject> GetActiveConnectorConfig(
      const api::CallContext& ctx, api::GetActiveConnectorConfigRequestObject request) override;
  api::Reply<api::GetActiveConnectorTasksResponseObject> GetActiveConnectorTasks(
      const api::CallContext& ctx, api::GetActiveConnectorTasksRequestObject request) override;
  api::Reply<api::GetActiveConnectorsResponseObject> GetActiveConnectors(
      const api::CallContext& ctx, api::GetActiveConnectorsRequestObject request) override;
  api::Reply<api::GetConnectorConfigDefinitionResponseObject> GetConnectorConfigDefinition(
      const api::CallContext& ctx, api::GetConnectorConfigDefinitionRequestObject request) override;
  api::Reply<api::GetPossibleConnectorsResponseObject> GetPossibleConnectors(
      const api::CallContext& ctx, api::GetPossibleConnectorsRequestObject request) override;
  api::Reply<api::ResetActiveConnectorOffsetsResponseObject> ResetActiveConnectorOffsets(
      const api::CallContext& ctx, api::ResetActiveConnectorOffsetsRequestObject request) override;
  api::Reply<api::RestartActiveConnectorTaskResponseObject> RestartActiveConnectorTask(
      const api::CallContext& ctx, api::RestartActiveConnectorTaskRequestObject request) override;
  api::Reply<api::SetActiveConnectorConfigResponseObject> SetActiveConnectorConfig(
      const api::CallContext& ctx, api::SetActiveConnectorConfigRequestObject request) override;
  api::Reply<api::SetActiveConnectorStateResponseObject> SetActiveConnectorState(
      const api::CallContext& ctx, api::SetActiveConnectorStateRequestObject request) override;

 private:
  std::shared_ptr<const connect::Service> svc_;
};

}  // namespace vorn::kafka::handler
