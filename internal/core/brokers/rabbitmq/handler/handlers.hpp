// The hand-written routes of the RabbitMQ area under "/core/rabbitmq/": broker review and
// configuration, connections, consumers, queues, exchanges and bindings. Each route takes the
// place of the generated route of the same method and path. Error bodies are {"error": text}:
// 400 for a missing or malformed path value, 409 for a queue that exists, 500 for every failed
// service call. Every name in a path is percent-decoded exactly once.
#pragma once

#include <memory>

#include "internal/core/brokers/rabbitmq/service/binding_service.hpp"
#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/consumer_service.hpp"
#include "internal/core/brokers/rabbitmq/service/exchange_service.hpp"
#include "internal/core/brokers/rabbitmq/service/queue_service.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}

namespace vorn::rabbitmq {

// The services of the area over one broker service.
struct Services {
  std::shared_ptr<BrokerService> brokers;
  std::shared_ptr<ConsumerService> consumers;
  std::shared_ptr<QueueService> queues;
  std::shared_ptr<ExchangeService> exchanges;
  std::shared_ptr<BindingService> bindings;

  static Services Build(std::shared_ptr<BrokerService> brokers,
                        std::shared_ptr<FavoriteProvider> favorites);
};

// Registers every route of the area (`served` may be null in tests).
void RegisterRoutes(http::App& app, api::ServedOperations* served, const Services& services);

// The percent-decoding of one raw path value: "%XX" (either case) becomes its byte, "+" stays;
// a "%" without two hexadecimal digits makes the value malformed (nothing).
std::optional<std::string> DecodeParam(std::string_view raw);

}  // namespace vorn::rabbitmq
