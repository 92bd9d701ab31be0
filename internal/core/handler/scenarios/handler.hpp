// The scenario area's operations under "/core/scenarios": the catalogue of scenarios and groups,
// launches and the monitoring list (the composite's scenarios slot, answered in the area's style),
// and its strict handler of the launch history, the versions and the charts. Every error answer of
// the catalogue is {"error": text} with the status of the area's one error table.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/common/scenarios_slots.gen.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::scenarios {
class Service;
}

namespace vorn::core::handler::scenarios {

// The status and text that a service error is answered with.
struct HttpAnswer {
  int status;
  std::string text;
};
HttpAnswer ScenarioHTTPError(const Error& e);

class Handler final : public common::ScenarioCatalogStrictHandler {
 public:
  Handler(std::shared_ptr<core::scenarios::Service> service, log::Logger& logger)
      : service_(std::move(service)), log_(logger) {}

  api::Reply<api::AddScenarioResponseObject> AddScenario(
      const api::CallContext& ctx, api::AddScenarioRequestObject request) override;
  api::Reply<api::CopyScenarioResponseObject> CopyScenario(
      const api::CallContext& ctx, api::CopyScenarioRequestObject request) override;
  api::Reply<api::CreateGroupResponseObject> CreateGroup(
      const api::CallContext& ctx, api::CreateGroupRequestObject request) override;
  api::Reply<api::DeleteGroupResponseObject> DeleteGroup(
      const api::CallContext& ctx, api::DeleteGroupRequestObject request) override;
  api::Reply<api::DeleteScenarioResponseObject> DeleteScenario(
      const api::CallContext& ctx, api::DeleteScenarioRequestObject request) override;
  api::Reply<api::GetGroupsResponseObject> GetGroups(const api::CallContext& ctx,
                                                     api::GetGroupsRequestObject request) override;
  api::Reply<api::GetScenarioResponseObject> GetScenario(
      const api::CallContext& ctx, api::GetScenarioRequestObject request) override;
  api::Reply<api::GetScenarioMonitoringResponseObject> GetScenarioMonitoring(
      const api::CallContext& ctx, api::GetScenarioMonitoringRequestObject request) override;
  api::Reply<api::GetScenariosResponseObject> GetScenarios(
      const api::CallContext& ctx, api::GetScenariosRequestObject request) override;
  api::Reply<api::GetScenariosMonitoringResponseObject> GetScenariosMonitoring(
      const api::CallContext& ctx, api::GetScenariosMonitoringRequestObject request) override;
  api::Reply<api::ImportScenarioResponseObject> ImportScenario(
      const api::CallContext& ctx, api::ImportScenarioRequestObject request) override;
  api::Reply<api::LaunchScenarioResponseObject> LaunchScenario(
      const api::CallContext& ctx, api::LaunchScenarioRequestObject request) override;
  api::Reply<api::MoveScenarioResponseObject> MoveScenario(
      const api::CallContext& ctx, api::MoveScenarioRequestObject request) override;
  api::Reply<api::RenameGroupResponseObject> RenameGroup(
      const api::CallContext& ctx, api::RenameGroupRequestObject request) override;
  api::Reply<api::RenameScenarioResponseObject> RenameScenario(
      const api::CallContext& ctx, api::RenameScenarioRequestObject request) override;
  api::Reply<api::ShareScenarioResponseObject> ShareScenario(
      const api::CallContext& ctx, api::ShareScenarioRequestObject request) override;
  api::Reply<api::StopScenarioResponseObject> StopScenario(
      const api::CallContext& ctx, api::StopScenarioRequestObject request) override;
  api::Reply<api::UpdateScenarioResponseObject> UpdateScenario(
      const api::CallContext& ctx, api::UpdateScenarioRequestObject request) override;

 private:
  // Deploys a validated saved record; the deploy error's text (logged, answered 502) when the
  // deployment fails (the saved change stays).
  std::optional<std::string> DeployFailure(const api::CallContext& ctx,
                                           const models::ScenarioDto& saved);

  std::shared_ptr<core::scenarios::Service> service_;
  log::Logger& log_;
};

class ScenarioStrictHandler : public common::ScenarioStrictHandler {
 public:
  explicit ScenarioStrictHandler(std::shared_ptr<core::scenarios::Service> service)
      : service_(std::move(service)) {}

  api::Reply<api::ChangeVersionResponseObject> ChangeVersion(
      const api::CallContext& ctx, api::ChangeVersionRequestObject request) override;
  api::Reply<api::CreateVersionResponseObject> CreateVersion(
      const api::CallContext& ctx, api::CreateVersionRequestObject request) override;
  api::Reply<api::GetScenarioHistoryResponseObject> GetScenarioHistory(
      const api::CallContext& ctx, api::GetScenarioHistoryRequestObject request) override;
  api::Reply<api::GetScenarioVersionResponseObject> GetScenarioVersion(
      const api::CallContext& ctx, api::GetScenarioVersionRequestObject request) override;
  api::Reply<api::GetScenarioVersionsResponseObject> GetScenarioVersions(
      const api::CallContext& ctx, api::GetScenarioVersionsRequestObject request) override;
  api::Reply<api::GetScenariosChart1ResponseObject> GetScenariosChart1(
      const api::CallContext& ctx, api::GetScenariosChart1RequestObject request) override;
  api::Reply<api::GetScenariosChart2ResponseObject> GetScenariosChart2(
      const api::CallContext& ctx, api::GetScenariosChart2RequestObject request) override;
  api::Reply<api::GetScenariosChart3ResponseObject> GetScenariosChart3(
      const api::CallContext& ctx, api::GetScenariosChart3RequestObject request) override;

 private:
  std::shared_ptr<core::scenarios::Service> service_;
};

}  // namespace vorn::core::handler::scenarios
