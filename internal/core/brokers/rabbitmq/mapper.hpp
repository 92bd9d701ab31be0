// The RabbitMQ kind's mapper between its management record, the stored broker and the typed
// model. Property keys: "url", "rabbitmq.vhost", "rabbitmq.management.host",
// "rabbitmq.username", "rabbitmq.password".
#pragma once

#include "internal/core/brokers/rabbitmq/model.hpp"

namespace vorn::rabbitmq {

class RabbitMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  void MapDTOToBroker(core::model::Broker& broker, const RabbitBrokerDTO& dto) const;
  RabbitBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  // An empty virtual host reads as "/" here (the management record keeps it empty).
  RabbitBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::rabbitmq
