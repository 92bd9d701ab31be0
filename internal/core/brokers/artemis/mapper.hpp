// The Artemis kind's mapper between its management record, the stored broker and the typed
// model. Property keys: "url", "artemis.management.address", "artemis.username",
// "artemis.password", "security.protocol" and the store keys "ssl.keystore.location",
// "ssl.keystore.password", "ssl.truststore.location", "ssl.truststore.password".
#pragma once

#include "internal/core/brokers/artemis/model.hpp"

namespace vorn::artemis {

class ArtemisMapper {
 public:
  core::model::BrokerType GetBrokerType() const { return core::model::BrokerType(kType); }
  void MapDTOToBroker(core::model::Broker& broker, const ArtemisBrokerDTO& dto) const;
  ArtemisBrokerDTO MapEntityToDTO(const core::model::Broker& broker) const;
  ArtemisBroker MapEntityToInternal(const core::model::Broker& broker) const;
};

}  // namespace vorn::artemis
