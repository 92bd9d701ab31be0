// The Schema Registry routes under "/core/kafka/sr/:brokerName": hand-written routes that take the
// place of the generated ones, with one rule that turns errors into statuses: the registry's 4xx
// passes through, its 5xx is answered 502, "not configured" and "does not exist" 400, the rest 500.
#pragma once

#include <memory>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::api {
class ServedOperations;
}
namespace vorn::log {
class Logger;
}
namespace vorn::kafka::schemaregistry {
class Service;
}

namespace vorn::kafka::handler {

class SchemaRegistryHandler {
 public:
  SchemaRegistryHandler(std::shared_ptr<const schemaregistry::Service> svc, log::Logger& logger)
      : svc_(std::move(svc)), logger_(logger) {}

  // `served` may be null (handler tests without the route table).
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  Status GetAllSubjects(http::Context& c);
  Status DeleteSubject(http::Context& c);
  Status GetAllSchemasVersions(http::Context& c);
  Status CreateSubjectVersion(http::Context& c);
  Status GetSchemaForSubjectVersion(http::Context& c);
  Status DeleteSubjectVersion(http::Context& c);
  Status CheckCompatibilityModesAgainst(http::Context& c);
  Status GetStructureForSubjectVersion(http::Context& c);
  Status GetSubjectConfig(http::Context& c);
  Status CustomizeSubjectConfig(http::Context& c);
  Status ResetSubjectConfig(http::Context& c);

  Status ReplyError(http::Context& c, std::string_view handler, const Error& err);

  std::shared_ptr<const schemaregistry::Service> svc_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::handler
