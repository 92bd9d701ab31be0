// The HTTP face of the broker catalogue. Adding and updating a broker are routes of its own
// (RegisterRoutes); the statistics list, the listing for management, the copy and the changes by
// id are operations of the generated route table, served through the strict layer. Every
// successful change runs a statistics pass and records an audit action before it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/core/model/columns.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/models/brokers.gen.hpp"
#include "pkg/models/enums.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::brokers {
class Service;
class StatisticService;
}  // namespace vorn::core::brokers

namespace vorn::core::handler {

// What the routes need of the audit service: one action of the current user, never failing.
using Auditor = service::Auditor;

inline constexpr std::string_view kAuditCreateBroker = "CREATE_BROKER";
inline constexpr std::string_view kAuditUpdateBroker = "UPDATE_BROKER";
inline constexpr std::string_view kAuditEnableBroker = "ENABLE_BROKER";
inline constexpr std::string_view kAuditDisableBroker = "DISABLE_BROKER";
inline constexpr std::string_view kAuditDeleteBroker = "DELETE_BROKER";
inline constexpr std::string_view kAuditCopyBroker = "COPY_BROKER";

class BrokersHandler final : public common::BrokersStrictHandler {
 public:
  // `auditor` and `logger` may be null (no audit; the process logger).
  BrokersHandler(brokers::Service* brokers, brokers::StatisticService* statistics, Auditor* auditor,
                 const mapper::BrokerMapper* mapper, log::Logger* logger);

  // POST and PUT on "/core/brokers/management", registered after the generated route table, so
  // that each replaces the table's route of the same method and path: the body is read as the
  // record of its kind. Each route names the operation it replaces; `served` (null in tests
  // without the route table) records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  Status AddBroker(http::Context& c);
  Status UpdateBroker(http::Context& c);

  // An answer as the routes write one: its status and JSON text.
  struct Written {
    int status;
    std::string body;
    Status Write(http::Context& c) const;
  };

  // The strict operations: the composite's brokers slot. The listing and the copy fail with HTTP
  // errors (status and message) that the server's error handler answers with 400 {"message":
  // message}; the listing answers {"brokers": [...], "pageCount": n}, both always present. A
  // change by id answers as the routes do.
  // The latest statistics of every broker.
  api::Reply<api::GetBrokersResponseObject> GetBrokers(
      const api::CallContext& ctx, api::GetBrokersRequestObject request) override;
  api::Reply<api::GetManagementBrokersResponseObject> GetManagementBrokers(
      const api::CallContext& ctx, api::GetManagementBrokersRequestObject request) override;
  api::Reply<api::CopyBrokerByIdResponseObject> CopyBrokerById(
      const api::CallContext& ctx, api::CopyBrokerByIdRequestObject request) override;
  api::Reply<api::EnableBrokerByIdResponseObject> EnableBrokerById(
      const api::CallContext& ctx, api::EnableBrokerByIdRequestObject request) override;
  api::Reply<api::DisableBrokerByIdResponseObject> DisableBrokerById(
      const api::CallContext& ctx, api::DisableBrokerByIdRequestObject request) override;
  api::Reply<api::DeleteBrokerByIdResponseObject> DeleteBrokerById(
      const api::CallContext& ctx, api::DeleteBrokerByIdRequestObject request) override;

 private:
  // A change saved: the broker's masked record with the status, after a statistics pass and the
  // audit record.
  Written Changed(std::stop_token stop, int status, const model::Broker& broker,
                  std::string_view sub_type, std::string_view map_failure_log);
  Written Toggled(std::stop_token stop, int64_t id, bool enable);
  void Audit(std::string_view sub_type, model::StringMap args);
  log::Logger& Log() const;

  brokers::Service* brokers_;
  brokers::StatisticService* statistics_;
  Auditor* auditor_;
  const mapper::BrokerMapper* mapper_;
  log::Logger* logger_;
};

}  // namespace vorn::core::handler
