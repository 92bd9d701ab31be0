// The message-template routes under "/core/templates": they parse their path, query and body,
// call the template service, record an audit action for each change, and answer with their own
// JSON and status codes ({"error": text} for a refusal).
#pragma once

#include <memory>
#include <string>

#include "internal/core/service/providers.hpp"
#include "internal/core/service/template/service.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/area_routes.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {

class TemplatesHandler {
 public:
  // `audit` may be null: nothing is recorded then.
  TemplatesHandler(std::shared_ptr<service::templates::Service> svc,
                   std::shared_ptr<service::Auditor> audit, log::Logger& logger)
      : svc_(std::move(svc)), audit_(std::move(audit)), logger_(logger) {}

  // Registers the nine routes; called after the generated route table, whose routes of the same
  // method and path they replace.
  // Each route names the operation it replaces; `served` (null in tests without the route table)
  // records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  Status SearchTemplateHeaders(http::Context& c);
  Status GetAllTemplatedQueues(http::Context& c);
  Status ShareTemplate(http::Context& c);
  Status CopyTemplate(http::Context& c);
  Status GetTemplateHeaders(http::Context& c);
  Status AddTemplate(http::Context& c);
  Status GetTemplate(http::Context& c);
  Status UpdateTemplate(http::Context& c);
  Status DeleteTemplate(http::Context& c);

 private:
  // 404 for a missing template, else the failure is logged with `what` and answered 500.
  Status Failure(http::Context& c, const Error& e, std::string_view what);
  void Audit(std::string_view sub_type, std::map<std::string, std::string> args);

  std::shared_ptr<service::templates::Service> svc_;
  std::shared_ptr<service::Auditor> audit_;
  log::Logger& logger_;
};

// The JSON of a template as the routes answer it: creationDate, name, queue when there is one,
// and the stored body embedded as JSON when it is not empty. A stored body that is not JSON fails.
Result<std::string> EncodeTemplateDtoRaw(const service::templates::TemplateDtoRaw& t);
// An update's body: "name" (text), "queue" (a target) and "template" (any JSON, kept as its text;
// null is the text null); other members are ignored. Fails for anything but a JSON object or null.
Result<service::templates::UpdateTemplateRequest> DecodeUpdateTemplateRequest(std::string_view body);

}  // namespace vorn::core::handler
