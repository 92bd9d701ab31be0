// The JSON of the Artemis records and their security settings.
#pragma once

#include "internal/core/brokers/artemis/model.hpp"
#include "internal/core/brokers/record_json_decl.hpp"

namespace vorn::artemis {

VORN_BROKER_JSON(CertsProperties);
VORN_BROKER_JSON(SecurityProperties);
VORN_BROKER_JSON(ArtemisBrokerDTO);
VORN_BROKER_JSON(ArtemisBroker);

}  // namespace vorn::artemis
