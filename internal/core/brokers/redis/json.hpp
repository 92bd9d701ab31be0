// The JSON of the Redis records.
#pragma once

#include "internal/core/brokers/record_json_decl.hpp"
#include "internal/core/brokers/redis/model.hpp"

namespace vorn::redis {

VORN_BROKER_JSON(RedisBrokerDTO);
VORN_BROKER_JSON(RedisBroker);

}  // namespace vorn::redis
