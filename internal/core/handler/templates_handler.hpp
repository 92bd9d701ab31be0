// The message-template operations under "/core/templates": they call the template service,
// record an audit action for each change, and answer with their own JSON and status codes
// ({"error": text} for a refusal). The handler is the composite's templates slot; adding and
// updating a template are routes of its own, whose bodies the typed layer cannot carry as they are
// read.
#pragma once

#include <memory>
#include <string>

#include "internal/common/templates_slots.gen.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/template/service.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"

namespace vorn::core::handler {

class TemplatesHandler final : public common::TemplatesStrictHandler {
 public:
  // `audit` may be null: nothing is recorded then.
  TemplatesHandler(std::shared_ptr<service::templates::Service> svc,
                   std::shared_ptr<service::Auditor> audit, log::Logger& logger)
      : svc_(std::move(svc)), audit_(std::move(audit)), logger_(logger) {}

  // Registers the two routes of its own; called after the generated route table, whose routes of
  // the same method and path they replace.
  // Each route names the operation it replaces; `served` (null in tests without the route table)
  // records them for the start-up check.
  void RegisterRoutes(http::App& app, api::ServedOperations* served = nullptr);

  api::Reply<api::GetAllTemplateHeadersResponseObject> GetAllTemplateHeaders(
      const api::CallContext& ctx, api::GetAllTemplateHeadersRequestObject r) override;
  api::Reply<api::GetAllTemplatedQueuesResponseObject> GetAllTemplatedQueues(
      const api::CallContext& ctx, api::GetAllTemplatedQueuesRequestObject r) override;
  api::Reply<api::ShareTemplateResponseObject> ShareTemplate(
      const api::CallContext& ctx, api::ShareTemplateRequestObject r) override;
  api::Reply<api::CopyTemplateResponseObject> CopyTemplate(
      const api::CallContext& ctx, api::CopyTemplateRequestObject r) override;
  api::Reply<api::GetTemplateHeadersResponseObject> GetTemplateHeaders(
      const api::CallContext& ctx, api::GetTemplateHeadersRequestObject r) override;
  api::Reply<api::GetTemplateResponseObject> GetTemplate(const api::CallContext& ctx,
                                                         api::GetTemplateRequestObject r) override;
  api::Reply<api::DeleteTemplateResponseObject> DeleteTemplate(
      const api::CallContext& ctx, api::DeleteTemplateRequestObject r) override;

  Status AddTemplate(http::Context& c);
  Status UpdateTemplate(http::Context& c);

 private:
  // 404 for a missing template, 400 for a user not found, else the failure is logged with `what`
  // and answered 500.
  Status Failure(http::Context& c, const Error& e, std::string_view what);
  void Audit(std::string_view sub_type, std::map<std::string, std::string> args);
  std::string NameOf(int64_t id);

  std::shared_ptr<service::templates::Service> svc_;
  std::shared_ptr<service::Auditor> audit_;
  log::Logger& logger_;
};

// The JSON of a template as it is answered: creationDate, name, queue when there is one, and the
// stored body embedded as JSON when it is not empty. A stored body that is not JSON fails.
Result<std::string> EncodeTemplateDtoRaw(const service::templates::TemplateDtoRaw& t);
// An update's body: "name" (text), "queue" (a target) and "template" (any JSON, kept as its text;
// null is the text null); other members are ignored. Fails for anything but a JSON object or null.
Result<service::templates::UpdateTemplateRequest> DecodeUpdateTemplateRequest(
    std::string_view body);

}  // namespace vorn::core::handler
