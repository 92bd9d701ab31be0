// The strict operations of the launch history, the versions, the monitoring list and the charts.
#include "internal/core/handler/scenarios/handler.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::scenarios {

api::Reply<api::ChangeVersionResponseObject> ScenarioStrictHandler::ChangeVersion(
    const api::CallContext&, api::ChangeVersionRequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::CreateVersionResponseObject> ScenarioStrictHandler::CreateVersion(
    const api::CallContext&, api::CreateVersionRequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenarioHistoryResponseObject> ScenarioStrictHandler::GetScenarioHistory(
    const api::CallContext&, api::GetScenarioHistoryRequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenarioVersionResponseObject> ScenarioStrictHandler::GetScenarioVersion(
    const api::CallContext&, api::GetScenarioVersionRequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenarioVersionsResponseObject> ScenarioStrictHandler::GetScenarioVersions(
    const api::CallContext&, api::GetScenarioVersionsRequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenariosChart1ResponseObject> ScenarioStrictHandler::GetScenariosChart1(
    const api::CallContext&, api::GetScenariosChart1RequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenariosChart2ResponseObject> ScenarioStrictHandler::GetScenariosChart2(
    const api::CallContext&, api::GetScenariosChart2RequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenariosChart3ResponseObject> ScenarioStrictHandler::GetScenariosChart3(
    const api::CallContext&, api::GetScenariosChart3RequestObject) {
  return Fail(api::kErrUnimplemented);
}
api::Reply<api::GetScenariosMonitoringResponseObject> ScenarioStrictHandler::GetScenariosMonitoring(
    const api::CallContext&, api::GetScenariosMonitoringRequestObject) {
  return Fail(api::kErrUnimplemented);
}

}  // namespace vorn::core::handler::scenarios
