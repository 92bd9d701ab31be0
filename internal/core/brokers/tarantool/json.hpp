// The JSON of the Tarantool records.
#pragma once

#include "internal/core/brokers/record_json_decl.hpp"
#include "internal/core/brokers/tarantool/model.hpp"

namespace vorn::tarantool {

VORN_BROKER_JSON(TarantoolBrokerDTO);
VORN_BROKER_JSON(TarantoolBroker);

}  // namespace vorn::tarantool
