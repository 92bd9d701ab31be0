// The scenario area's hand-written routes under "/core/scenarios" and its strict handler. Every
// error answer is {"error": text} with the status of the area's one error table.
#pragma once

#include <memory>
#include <string>

#include "internal/common/scenarios_slots.gen.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::api {
class ServedOperations;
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

class Handler {
 public:
  Handler(std::shared_ptr<core::scenarios::Service> service, log::Logger& logger)
      : service_(std::move(service)), log_(logger) {}
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

 private:
  // Deploys a validated saved record and answers it; 502 with the deploy error's text when the
  // deployment fails (the saved change stays).
  template <class Dto>
  Status DeployAndAnswer(http::Context& c, const Dto& saved);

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
  api::Reply<api::GetScenariosMonitoringResponseObject> GetScenariosMonitoring(
      const api::CallContext& ctx, api::GetScenariosMonitoringRequestObject request) override;
  api::Reply<api::ImportScenarioResponseObject> ImportScenario(
      const api::CallContext& ctx, api::ImportScenarioRequestObject request) override;

 private:
  std::shared_ptr<core::scenarios::Service> service_;
};

}  // namespace vorn::core::handler::scenarios
