// The JSON of the NATS records.
#pragma once

#include "internal/core/brokers/nats/model.hpp"
#include "internal/core/brokers/record_json_decl.hpp"

namespace vorn::nats {

VORN_BROKER_JSON(NatsBrokerDTO);
VORN_BROKER_JSON(NatsBroker);

}  // namespace vorn::nats
