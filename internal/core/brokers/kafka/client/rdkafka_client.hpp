// The Kafka client port over librdkafka, bound to one broker's connection settings and sending
// over the handles of the shared handle cache.
#pragma once

#include <memory>
#include <string>

#include "internal/core/brokers/kafka/client/handle_cache.hpp"
#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/client/settings.hpp"

namespace vorn::kafka::client {

std::unique_ptr<KafkaClient> NewRdKafkaClient(std::shared_ptr<HandleCache> cache,
                                              std::string broker, ConnectionSettings settings);

}  // namespace vorn::kafka::client
