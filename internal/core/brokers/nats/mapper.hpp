// The NATS kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "nats.username" and "nats.password".
#pragma once

#include "internal/core/brokers/nats/model.hpp"

namespace vorn::nats {

class NatsMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  void MapDTOToBroker(core::model::Broker& broker, const NatsBrokerDTO& dto) const;
  NatsBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  NatsBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::nats
