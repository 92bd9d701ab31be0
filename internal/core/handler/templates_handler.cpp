#include "internal/core/handler/templates_handler.hpp"

#include <charconv>

#include "internal/core/handler/respond.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_enum.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_time.hpp"

namespace vorn::core::handler {
namespace {

namespace templates = service::templates;

template <class T>
Status Answer(http::Context& c, const T& value) {
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(value));
  return c.JSON(200, text);
}

std::string Query(const http::Context& c, std::string_view name) {
  return c.QueryParam(name).value_or("");
}

// How a failure of the service is answered: 404 for a missing template, 400 for a user not
// found, else 500 "internal error" with the failure logged under `what`.
struct Refusal {
  int status;
  std::string text;
};
Refusal RefusalOf(log::Logger& logger, const Error& e, std::string_view what) {
  if (e.Is(templates::kErrTemplateNotFound)) return {404, templates::kErrTemplateNotFound.Text()};
  if (e.Is(templates::kErrUserNotFound)) return {400, templates::kErrUserNotFound.Text()};
  logger.Error(what, {log::Err(e)});
  return {500, "internal error"};
}

// A refusal answered as one of the operation's {"error": text} variants.
template <class BadInput, class NotFound, class Internal>
class Refused {
 public:
  Refused(log::Logger& logger, const Error& e, std::string_view what)
      : refusal_(RefusalOf(logger, e, what)) {}
  template <class R>
  operator api::Reply<R>() && {  // NOLINT(google-explicit-constructor): `return Refused...;`
    if (refusal_.status == 404) return NotFound(std::move(refusal_.text));
    if (refusal_.status == 400) return BadInput(std::move(refusal_.text));
    return Internal(std::move(refusal_.text));
  }

 private:
  Refusal refusal_;
};

// A stored template, written with its body's members in their stored order.
struct StoredTemplate final : api::GetTemplateResponseObject {
  explicit StoredTemplate(templates::TemplateDtoRaw t) : t(std::move(t)) {}
  templates::TemplateDtoRaw t;
  Status VisitGetTemplateResponse(http::Context& w) const override {
    VORN_ASSIGN_OR_RETURN(std::string text, EncodeTemplateDtoRaw(t));
    return w.JSON(200, text);
  }
};

bool DeclaresBody(const http::Request& req) {
  std::string len = req.headers.Get("Content-Length");
  int64_t n = 0;
  auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), n);
  return ec == std::errc() && p == len.data() + len.size() && n > 0;
}

}  // namespace

Result<std::string> EncodeTemplateDtoRaw(const templates::TemplateDtoRaw& t) {
  json::Writer w;
  w.BeginObject();
  w.Key("creationDate");
  VORN_ASSIGN_OR_RETURN(std::string when, json::FormatDateTime(t.creation_date));
  w.String(when);
  w.Key("name");
  w.String(t.name);
  if (t.queue) {
    w.Key("queue");
    VORN_TRY(models::ToJson(w, *t.queue));
  }
  if (!t.body.empty()) {
    // Bodies are JSON since adds check them; one stored before that which is not JSON is
    // answered as a JSON string of its text, so that the template can still be read and fixed.
    w.Key("template");
    auto body = json::Parse(t.body);
    if (body) {
      w.Raw(json::Serialize(*body));
    } else {
      w.String(t.body);
    }
  }
  w.EndObject();
  return w.Take();
}

Result<templates::UpdateTemplateRequest> DecodeUpdateTemplateRequest(std::string_view body) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(body));
  templates::UpdateTemplateRequest req;
  if (v.is_null()) return req;
  if (!v.is_object()) return Fail("json: cannot unmarshal into an update request");
  static constexpr std::string_view kNames[] = {"name", "queue", "template"};
  for (const json::Member& m : v.object()) {
    switch (json::MatchName(m.key, kNames, 3)) {
      case 0:
        if (m.value.is_null()) {
          req.name.reset();
        } else if (m.value.is_string()) {
          req.name = m.value.text();
        } else {
          return Fail("json: cannot unmarshal " + std::string(json::KindName(m.value.kind())) +
                      " into the field name of type string");
        }
        break;
      case 1:
        if (m.value.is_null()) {
          req.queue.reset();
        } else {
          models::Queue q;
          VORN_TRY(json::DecodeValue(m.value, q, models::Queue::kGoType));
          req.queue = std::move(q);
        }
        break;
      case 2:
        req.body = json::Serialize(m.value);
        break;
      default:
        break;
    }
  }
  return req;
}

void TemplatesHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "templates", served, "/core/templates");
  g.POST("AddTemplate", "/:brokerName/:queueName",
         [this](http::Context& c) { return AddTemplate(c); });
  g.PUT("UpdateTemplate", "/:id", [this](http::Context& c) { return UpdateTemplate(c); });
}

Status TemplatesHandler::Failure(http::Context& c, const Error& e, std::string_view what) {
  Refusal r = RefusalOf(logger_, e, what);
  return ErrorJSON(c, r.status, r.text);
}

void TemplatesHandler::Audit(std::string_view sub_type, std::map<std::string, std::string> args) {
  if (audit_) audit_->DoAudit(sub_type, args);
}

// A template's name for an audit entry; its id when it cannot be read.
std::string TemplatesHandler::NameOf(int64_t id) {
  if (!audit_) return {};
  auto found = svc_->GetTemplate(id);
  return found && !found->name.empty() ? found->name : std::to_string(id);
}

Status TemplatesHandler::AddTemplate(http::Context& c) {
  std::string name = Query(c, "templateName");
  if (name.empty()) return ErrorJSON(c, 400, "templateName is required");
  std::string broker = c.Param("brokerName");
  std::string queue = c.Param("queueName");
  // Only a declared length counts as a body. It is stored as sent, and it must be JSON: it is
  // answered embedded as a JSON value, and the senders decode it.
  std::string_view body =
      DeclaresBody(c.Req()) ? std::string_view(c.Req().body) : std::string_view();
  if (!body.empty() && !json::Parse(body)) return ErrorJSON(c, 400, "invalid request body");
  auto r = svc_->AddTemplate(broker, queue, Query(c, "brokerType"), name, Query(c, "parent"),
                             Query(c, "internal") == "true", body);
  if (!r) return Failure(c, r.error(), "failed to add template");
  Audit("CREATE_TEMPLATE", {{"templateName", name}, {"brokerName", broker}, {"queueName", queue}});
  return Answer(c, *r);
}

Status TemplatesHandler::UpdateTemplate(http::Context& c) {
  auto id = ParseInt64(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  auto req = DecodeUpdateTemplateRequest(c.Req().body);
  if (!req) return ErrorJSON(c, 400, "invalid request body");
  auto r = svc_->UpdateTemplate(*id, *req);
  if (!r) return Failure(c, r.error(), "failed to update template");
  Audit("UPDATE_TEMPLATE", {{"id", std::to_string(*id)}, {"templateName", r->name}});
  VORN_ASSIGN_OR_RETURN(std::string text, EncodeTemplateDtoRaw(*r));
  return c.JSON(200, text);
}

api::Reply<api::GetAllTemplateHeadersResponseObject> TemplatesHandler::GetAllTemplateHeaders(
    const api::CallContext&, api::GetAllTemplateHeadersRequestObject r) {
  auto found = svc_->SearchTemplateHeaders(r.params.search.value_or(""));
  if (!found) {
    return Refused<api::GetAllTemplateHeaders400JSONResponse,
                   api::GetAllTemplateHeaders404JSONResponse,
                   api::GetAllTemplateHeaders500JSONResponse>(logger_, found.error(),
                                                              "failed to search templates");
  }
  return api::GetAllTemplateHeaders200JSONResponse(std::move(*found));
}

api::Reply<api::GetAllTemplatedQueuesResponseObject> TemplatesHandler::GetAllTemplatedQueues(
    const api::CallContext&, api::GetAllTemplatedQueuesRequestObject) {
  auto queues = svc_->GetAllTemplatedQueues();
  if (!queues) {
    return Refused<api::GetAllTemplatedQueues400JSONResponse,
                   api::GetAllTemplatedQueues404JSONResponse,
                   api::GetAllTemplatedQueues500JSONResponse>(logger_, queues.error(),
                                                              "failed to get templated queues");
  }
  return api::GetAllTemplatedQueues200JSONResponse(std::move(*queues));
}

api::Reply<api::ShareTemplateResponseObject> TemplatesHandler::ShareTemplate(
    const api::CallContext&, api::ShareTemplateRequestObject r) {
  // No body shares with nobody.
  auto shared = svc_->ShareTemplate(r.id, r.body.value_or(models::ShareWithUsersDto{}));
  if (!shared) {
    return Refused<api::ShareTemplate400JSONResponse, api::ShareTemplate404JSONResponse,
                   api::ShareTemplate500JSONResponse>(logger_, shared.error(),
                                                      "failed to share template");
  }
  Audit("SHARE_TEMPLATE",
        {{"id", std::to_string(r.id)},
         {"templateName", shared->name.value_or(std::to_string(r.id))}});
  return api::ShareTemplate200JSONResponse(std::move(*shared));
}

api::Reply<api::CopyTemplateResponseObject> TemplatesHandler::CopyTemplate(
    const api::CallContext&, api::CopyTemplateRequestObject r) {
  const auto& p = r.params;
  if (p.template_name.empty() || p.broker_name.empty() || p.queue_name.empty()) {
    return api::CopyTemplate400JSONResponse("templateName, brokerName, queueName are required");
  }
  auto copied =
      svc_->CopyTemplate(r.id, p.template_name, p.broker_name, p.queue_name,
                         p.broker_type ? p.broker_type->str() : "", p.parent.value_or(""));
  if (!copied) {
    return Refused<api::CopyTemplate400JSONResponse, api::CopyTemplate404JSONResponse,
                   api::CopyTemplate500JSONResponse>(logger_, copied.error(),
                                                     "failed to copy template");
  }
  Audit("COPY_TEMPLATE", {{"id", std::to_string(r.id)},
                          {"templateName", p.template_name},
                          {"brokerName", p.broker_name},
                          {"queueName", p.queue_name}});
  return api::CopyTemplate200JSONResponse(std::move(*copied));
}

api::Reply<api::GetTemplateHeadersResponseObject> TemplatesHandler::GetTemplateHeaders(
    const api::CallContext&, api::GetTemplateHeadersRequestObject r) {
  const auto& p = r.params;
  auto headers = svc_->GetTemplateHeaders(r.broker_name, p.broker_type ? p.broker_type->str() : "",
                                          r.queue_name, p.queue_parent.value_or(""),
                                          p.show_internal == "true");
  if (!headers) {
    return Refused<api::GetTemplateHeaders400JSONResponse, api::GetTemplateHeaders404JSONResponse,
                   api::GetTemplateHeaders500JSONResponse>(logger_, headers.error(),
                                                           "failed to get template headers");
  }
  return api::GetTemplateHeaders200JSONResponse(std::move(*headers));
}

api::Reply<api::GetTemplateResponseObject> TemplatesHandler::GetTemplate(
    const api::CallContext&, api::GetTemplateRequestObject r) {
  auto found = svc_->GetTemplate(r.id);
  if (!found) {
    return Refused<api::GetTemplate400JSONResponse, api::GetTemplate404JSONResponse,
                   api::GetTemplate500JSONResponse>(logger_, found.error(),
                                                    "failed to get template");
  }
  return StoredTemplate(std::move(*found));
}

api::Reply<api::DeleteTemplateResponseObject> TemplatesHandler::DeleteTemplate(
    const api::CallContext&, api::DeleteTemplateRequestObject r) {
  // Read before it is gone, for the audit entry.
  const std::string name = NameOf(r.id);
  if (auto st = svc_->DeleteTemplate(r.id); !st) {
    return Refused<api::DeleteTemplate400JSONResponse, api::DeleteTemplate404JSONResponse,
                   api::DeleteTemplate500JSONResponse>(logger_, st.error(),
                                                       "failed to delete template");
  }
  Audit("DELETE_TEMPLATE", {{"id", std::to_string(r.id)}, {"templateName", name}});
  return api::DeleteTemplate200Response();
}

}  // namespace vorn::core::handler
