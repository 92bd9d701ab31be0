// The Kafka ecosystem areas as start-up builds them: the lookup over the Kafka store, and the
// Schema Registry, Kafka Connect and ksqlDB services with their handlers.
#pragma once

#include <memory>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/brokers/kafka/model.hpp"

namespace vorn::kafka {

class BrokerLookup;
namespace schemaregistry {
class Service;
}
namespace connect {
class Service;
}
namespace ksql {
class Service;
}
namespace handler {
class SchemaRegistryHandler;
class ConnectHandler;
class KsqlHandler;
}  // namespace handler

struct Ecosystem {
  // Filled by the Kafka adapter with the active Kafka brokers at each hand-over.
  std::shared_ptr<KafkaBrokerStorage> store;
  std::shared_ptr<const BrokerLookup> lookup;
  std::shared_ptr<const schemaregistry::Service> schema_registry;
  std::shared_ptr<handler::SchemaRegistryHandler> schema_registry_handler;
  std::shared_ptr<const connect::Service> connect;
  std::shared_ptr<handler::ConnectHandler> connect_handler;
  std::shared_ptr<const ksql::Service> ksql;
  std::shared_ptr<handler::KsqlHandler> ksql_handler;

  // The composite's Schema Registry, Kafka Connect and ksqlDB slots.
  void FillSlots(common::VornStrictHandler& composite) const;
};

Ecosystem BuildEcosystem(std::shared_ptr<KafkaBrokerStorage> store, log::Logger& logger);

}  // namespace vorn::kafka
