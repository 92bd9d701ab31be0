// The Kafka Connect operations under "/core/kafka/connect/:brokerName", served through the
// composite's Kafka Connect slot: request objects in, the service's records out.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::kafka::connect {
class Service;
}

namespace vorn::kafka::handler {

class ConnectHandler final : public common::ConnectStrictHandler {
 public:
  explicit ConnectHandler(std::shared_ptr<const connect::Service> svc) : svc_(std::move(svc)) {}

  VORN_STRICT_OPERATION(CreateActiveConnector);
  VORN_STRICT_OPERATION(DeleteActiveConnector);
  VORN_STRICT_OPERATION(GetActiveConnector);
  VORN_STRICT_OPERATION(GetActiveConnectorConfig);
  VORN_STRICT_OPERATION(GetActiveConnectorTasks);
  VORN_STRICT_OPERATION(GetActiveConnectors);
  VORN_STRICT_OPERATION(GetConnectorConfigDefinition);
  VORN_STRICT_OPERATION(GetPossibleConnectors);
  VORN_STRICT_OPERATION(ResetActiveConnectorOffsets);
  VORN_STRICT_OPERATION(RestartActiveConnectorTask);
  VORN_STRICT_OPERATION(SetActiveConnectorConfig);
  VORN_STRICT_OPERATION(SetActiveConnectorState);

 private:
  std::shared_ptr<const connect::Service> svc_;
};

}  // namespace vorn::kafka::handler
