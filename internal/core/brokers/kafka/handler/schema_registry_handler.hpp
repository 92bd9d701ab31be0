// The Schema Registry operations under "/core/kafka/sr/:brokerName" (the composite's Schema
// Registry slot), with one rule that turns errors into statuses: the registry's 4xx passes through,
// its 5xx is answered 502, "not configured" and "does not exist" 400, the rest 500, each
// {"error": text}.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::kafka::schemaregistry {
class Service;
}

namespace vorn::kafka::handler {

class SchemaRegistryHandler final : public common::SchemaRegistryStrictHandler {
 public:
  SchemaRegistryHandler(std::shared_ptr<const schemaregistry::Service> svc, log::Logger& logger)
      : svc_(std::move(svc)), logger_(logger) {}

  VORN_STRICT_OPERATION(GetAllSubjects);
  VORN_STRICT_OPERATION(DeleteSubject);
  VORN_STRICT_OPERATION(GetAllSchemasVersions);
  VORN_STRICT_OPERATION(CreateSubjectVersion);
  VORN_STRICT_OPERATION(GetSchemaForSubjectVersion);
  VORN_STRICT_OPERATION(DeleteSubjectVersion);
  VORN_STRICT_OPERATION(CheckCompatibilityModesAgainst);
  VORN_STRICT_OPERATION(GetStructureForSubjectVersion);
  VORN_STRICT_OPERATION(GetSubjectConfig);
  VORN_STRICT_OPERATION(CustomizeSubjectConfig);
  VORN_STRICT_OPERATION(ResetSubjectConfig);

 private:
  std::shared_ptr<const schemaregistry::Service> svc_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::handler
