// The ksqlDB operations under "/core/ksqldb", served through the composite's ksqlDB slot.
#pragma once

#include <memory>

#include "internal/common/ksqldb_slots.gen.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::kafka::ksql {
// A forward declaration is enough because this header only holds a pointer to the service; the
// source file includes the full type.
class Service;
}

namespace vorn::kafka::handler {

// Stateless apart from the service pointer, so requests share nothing else through the handler.
class KsqlHandler final : public common::KsqlStrictHandler {
 public:
  explicit KsqlHandler(std::shared_ptr<const ksql::Service> svc) : svc_(std::move(svc)) {}

  VORN_STRICT_OPERATION(DeleteQuery);
  VORN_STRICT_OPERATION(DeleteStream);
  VORN_STRICT_OPERATION(DeleteTable);
  VORN_STRICT_OPERATION(ExecuteQuery);
  VORN_STRICT_OPERATION(ExecuteStatement);
  VORN_STRICT_OPERATION(GetQueries);
  VORN_STRICT_OPERATION(GetQuery);
  VORN_STRICT_OPERATION(GetStream);
  VORN_STRICT_OPERATION(GetStreams);
  VORN_STRICT_OPERATION(GetTable);
  VORN_STRICT_OPERATION(GetTables);
  VORN_STRICT_OPERATION(PauseQuery);
  VORN_STRICT_OPERATION(ResumeQuery);

 private:
  // Shared ownership keeps the service alive as long as the handler, and const limits calls to its
  // const methods.
  std::shared_ptr<const ksql::Service> svc_;
};

}  // namespace vorn::kafka::handler
