// The Schema Registry operations under "/core/kafka/sr/:brokerName" (the composite's Schema
// Registry slot), with one rule that turns errors into statuses: the registry's 4xx passes through,
// its 5xx is answered 502, "not configured" and "does not exist" 400, the rest 500, each
// {"error": text}.
#pragma once

#include <memory>

#include "internal/common/kafka_slots.gen.hpp"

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

  api::Reply<api::GetAllSubjectsResponseObject> GetAllSubjects(
      const api::CallContext& ctx, api::GetAllSubjectsRequestObject request) override;
  api::Reply<api::DeleteSubjectResponseObject> DeleteSubject(
      const api::CallContext& ctx, api::DeleteSubjectRequestObject request) override;
  api::Reply<api::GetAllSchemasVersionsResponseObject> GetAllSchemasVersions(
      const api::CallContext& ctx, api::GetAllSchemasVersionsRequestObject request) override;
  api::Reply<api::CreateSubjectVersionResponseObject> CreateSubjectVersion(
      const api::CallContext& ctx, api::CreateSubjectVersionRequestObject request) override;
  api::Reply<api::GetSchemaForSubjectVersionResponseObject> GetSchemaForSubjectVersion(
      const api::CallContext& ctx, api::GetSchemaForSubjectVersionRequestObject request) override;
  api::Reply<api::DeleteSubjectVersionResponseObject> DeleteSubjectVersion(
      const api::CallContext& ctx, api::DeleteSubjectVersionRequestObject request) override;
  api::Reply<api::CheckCompatibilityModesAgainstResponseObject> CheckCompatibilityModesAgainst(
      const api::CallContext& ctx,
      api::CheckCompatibilityModesAgainstRequestObject request) override;
  api::Reply<api::GetStructureForSubjectVersionResponseObject> GetStructureForSubjectVersion(
      const api::CallContext& ctx,
      api::GetStructureForSubjectVersionRequestObject request) override;
  api::Reply<api::GetSubjectConfigResponseObject> GetSubjectConfig(
      const api::CallContext& ctx, api::GetSubjectConfigRequestObject request) override;
  api::Reply<api::CustomizeSubjectConfigResponseObject> CustomizeSubjectConfig(
      const api::CallContext& ctx, api::CustomizeSubjectConfigRequestObject request) override;
  api::Reply<api::ResetSubjectConfigResponseObject> ResetSubjectConfig(
      const api::CallContext& ctx, api::ResetSubjectConfigRequestObject request) override;

 private:
  std::shared_ptr<const schemaregistry::Service> svc_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::handler
