// The strict operations of the launch history, the versions and the charts.
// Every error carries its status and text; the server's error handler answers it as 400
// {"message": text}.
#include "internal/core/handler/scenarios/handler.hpp"
#include "internal/core/service/scenarios/service.hpp"
#include "internal/workflow/history/monitoring/service.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::scenarios {
namespace {

namespace cs = core::scenarios;
namespace mon = workflow::history::monitoring;

Error NotConfigured() { return http::HttpError(500, "scenarios service is not configured"); }
Error Internal() { return http::HttpError(500, "internal error"); }

Error HistoryHTTPError(const Error& e) {
  if (e.Is(cs::kErrScenarioNotFound)) return http::HttpError(404, "scenario not found");
  return Internal();
}

Error VersionHTTPError(const Error& e) {
  if (e.Is(cs::kErrScenarioNotFound) || e.Is(cs::kErrScenarioVersionNotFound)) {
    return http::HttpError(404, e.Text());
  }
  if (e.Is(cs::kErrValidation)) return http::HttpError(400, e.Text());
  if (e.Is(cs::kErrNotImplemented)) return http::HttpError(501, e.Text());
  return Internal();
}

Error ChartHTTPError(const Error& e) {
  if (e.Is(mon::kErrForbidden)) return http::HttpError(403, "forbidden");
  if (e.Is(mon::kErrValidation)) return http::HttpError(400, e.Text());
  return Internal();
}

vorn::CallContext ServiceContext(const api::CallContext& ctx) {
  return vorn::CallContext(ctx.stop);
}

}  // namespace

api::Reply<api::GetScenarioHistoryResponseObject> ScenarioStrictHandler::GetScenarioHistory(
    const api::CallContext& ctx, api::GetScenarioHistoryRequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto got = service_->GetScenarioHistory(ServiceContext(ctx), request.scenario_id, request.params);
  if (!got) return Fail(HistoryHTTPError(got.error()));
  return api::GetScenarioHistory200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenarioVersionsResponseObject> ScenarioStrictHandler::GetScenarioVersions(
    const api::CallContext& ctx, api::GetScenarioVersionsRequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto got = service_->GetScenarioVersions(ServiceContext(ctx), request.scenario_id,
                                           request.params.page, request.params.per_page);
  if (!got) return Fail(VersionHTTPError(got.error()));
  return api::GetScenarioVersions200JSONResponse(std::move(*got));
}

api::Reply<api::CreateVersionResponseObject> ScenarioStrictHandler::CreateVersion(
    const api::CallContext& ctx, api::CreateVersionRequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto st = service_->CreateVersion(ServiceContext(ctx), request.scenario_id,
                                    request.params.version_name);
  if (!st) return Fail(VersionHTTPError(st.error()));
  return api::CreateVersion200Response();
}

api::Reply<api::GetScenarioVersionResponseObject> ScenarioStrictHandler::GetScenarioVersion(
    const api::CallContext& ctx, api::GetScenarioVersionRequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto got =
      service_->GetScenarioVersion(ServiceContext(ctx), request.scenario_id, request.version_id);
  if (!got) return Fail(VersionHTTPError(got.error()));
  return api::GetScenarioVersion200JSONResponse(std::move(*got));
}

api::Reply<api::ChangeVersionResponseObject> ScenarioStrictHandler::ChangeVersion(
    const api::CallContext& ctx, api::ChangeVersionRequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto st = service_->ChangeVersion(ServiceContext(ctx), request.scenario_id, request.version_id);
  if (!st) return Fail(VersionHTTPError(st.error()));
  return api::ChangeVersion200Response();
}

api::Reply<api::GetScenariosChart1ResponseObject> ScenarioStrictHandler::GetScenariosChart1(
    const api::CallContext& ctx, api::GetScenariosChart1RequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto got = service_->GetScenariosChart1(ServiceContext(ctx), request.body);
  if (!got) return Fail(ChartHTTPError(got.error()));
  return api::GetScenariosChart1200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenariosChart2ResponseObject> ScenarioStrictHandler::GetScenariosChart2(
    const api::CallContext& ctx, api::GetScenariosChart2RequestObject request) {
  if (!service_) return Fail(NotConfigured());
  auto got = service_->GetScenariosChart2(ServiceContext(ctx), request.body);
  if (!got) return Fail(ChartHTTPError(got.error()));
  return api::GetScenariosChart2200JSONResponse(std::move(*got));
}

api::Reply<api::GetScenariosChart3ResponseObject> ScenarioStrictHandler::GetScenariosChart3(
    const api::CallContext& ctx, api::GetScenariosChart3RequestObject) {
  if (!service_) return Fail(NotConfigured());
  auto got = service_->GetScenariosChart3(ServiceContext(ctx));
  if (!got) return Fail(Internal());
  return api::GetScenariosChart3200JSONResponse(std::move(*got));
}

}  // namespace vorn::core::handler::scenarios
