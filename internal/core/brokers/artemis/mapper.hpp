// The Artemis kind's mapper between its management record, the stored broker and the typed
// model. Property keys: "url", "artemis.management.address", "artemis.username",
// "artemis.password", "security.protocol" and the store keys "ssl.keystore.location",
// "ssl.keystore.password", "ssl.truststore.location", "ssl.truststore.password".
#pragma once

#include "internal/core/brokers/artemis/model.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::artemis {

class ArtemisMapper
    : public core::brokers::FieldsMapper<ArtemisBrokerDTO, ArtemisBroker, ArtemisFields> {
 public:
  ArtemisMapper();
};

}  // namespace vorn::artemis
