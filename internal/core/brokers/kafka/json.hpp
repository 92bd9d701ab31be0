// The JSON of the Kafka records and their nested settings (the metrics settings have none).
#pragma once

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/core/brokers/record_json_decl.hpp"

namespace vorn::kafka {

VORN_BROKER_JSON(KafkaSecurityProperties);
VORN_BROKER_JSON(KafkaComponentSecurityConfig);
VORN_BROKER_JSON(KafkaHeaderProperty);
VORN_BROKER_JSON(KafkaConnectProperties);
VORN_BROKER_JSON(KafkaSchemaRegistryProperties);
VORN_BROKER_JSON(KsqlDbProperties);
VORN_BROKER_JSON(KafkaAdditionalProperty);
VORN_BROKER_JSON(KafkaBrokerDTO);
VORN_BROKER_JSON(KafkaBroker);

}  // namespace vorn::kafka
