#include "internal/core/brokers/kafka/ecosystem.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/core/brokers/kafka/handler/connect_handler.hpp"
#include "internal/core/brokers/kafka/handler/ksql_handler.hpp"
#include "internal/core/brokers/kafka/handler/schema_registry_handler.hpp"
#include "internal/core/brokers/kafka/ksql/service.hpp"
#include "internal/core/brokers/kafka/lookup.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"

namespace vorn::kafka {

Ecosystem BuildEcosystem(std::shared_ptr<KafkaBrokerStorage> store, log::Logger& logger) {
  Ecosystem e;
  e.store = std::move(store);
  e.lookup = std::make_shared<StoreLookup>(e.store);
  e.schema_registry = std::make_shared<schemaregistry::Service>(e.lookup, logger);
  e.schema_registry_handler =
      std::make_shared<handler::SchemaRegistryHandler>(e.schema_registry, logger);
  e.connect = std::make_shared<connect::Service>(e.lookup);
  e.connect_handler = std::make_shared<handler::ConnectHandler>(e.connect);
  e.ksql = std::make_shared<ksql::Service>(e.lookup);
  e.ksql_handler = std::make_shared<handler::KsqlHandler>(e.ksql);
  return e;
}

void Ecosystem::FillSlots(common::VornStrictHandler& composite) const {
  composite.connect_handler = connect_handler;
  composite.ksql_handler = ksql_handler;
  composite.schema_registry_handler = schema_registry_handler;
}

}  // namespace vorn::kafka
