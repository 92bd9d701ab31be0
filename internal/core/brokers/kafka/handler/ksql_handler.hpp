// The ksqlDB operations under "/core/ksqldb", served through the composite's ksqlDB slot.
#pragma once

#include <memory>

#include "internal/common/ksqldb_slots.gen.hpp"

namespace vorn::kafka::ksql {
class Service;
}

namespace vorn::kafka::handler {

class KsqlHandler final : public common::KsqlStrictHandler {
 public:
  explicit KsqlHandler(std::shared_ptr<const ksql::Service> svc) : svc_(std::move(svc)) {}

  api::Reply<api::DeleteQueryResponseObject> DeleteQuery(
      const api::CallContext& ctx, api::DeleteQueryRequestObject request) override;
  api::Reply<api::DeleteStreamResponseObject> DeleteStream(
      const api::CallContext& ctx, api::DeleteStreamRequestObject request) override;
  api::Reply<api::DeleteTableResponseObject> DeleteTable(
      const api::CallContext& ctx, api::DeleteTableRequestObject request) override;
  api::Reply<api::ExecuteQueryResponseObject> ExecuteQuery(
      const api::CallContext& ctx, api::ExecuteQueryRequestObject request) override;
  api::Reply<api::ExecuteStatementResponseObject> ExecuteStatement(
      const api::CallContext& ctx, api::ExecuteStatementRequestObject request) override;
  api::Reply<api::GetQueriesResponseObject> GetQueries(
      const api::CallContext& ctx, api::GetQueriesRequestObject request) override;
  api::Reply<api::GetQueryResponseObject> GetQuery(const api::CallContext& ctx,
                                                   api::GetQueryRequestObject request) override;
  api::Reply<api::GetStreamResponseObject> GetStream(const api::CallContext& ctx,
                                                     api::GetStreamRequestObject request) override;
  api::Reply<api::GetStreamsResponseObject> GetStreams(
      const api::CallContext& ctx, api::GetStreamsRequestObject request) override;
  api::Reply<api::GetTableResponseObject> GetTable(const api::CallContext& ctx,
                                                   api::GetTableRequestObject request) override;
  api::Reply<api::GetTablesResponseObject> GetTables(const api::CallContext& ctx,
                                                     api::GetTablesRequestObject request) override;
  api::Reply<api::PauseQueryResponseObject> PauseQuery(
      const api::CallContext& ctx, api::PauseQueryRequestObject request) override;
  api::Reply<api::ResumeQueryResponseObject> ResumeQuery(
      const api::CallContext& ctx, api::ResumeQueryRequestObject request) override;

 private:
  std::shared_ptr<const ksql::Service> svc_;
};

}  // namespace vorn::kafka::handler
