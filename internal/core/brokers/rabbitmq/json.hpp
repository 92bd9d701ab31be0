// The JSON of the RabbitMQ records.
#pragma once

#include "internal/core/brokers/rabbitmq/model.hpp"
#include "internal/core/brokers/record_json_decl.hpp"

namespace vorn::rabbitmq {

VORN_BROKER_JSON(RabbitBrokerDTO);
VORN_BROKER_JSON(RabbitBroker);

}  // namespace vorn::rabbitmq
