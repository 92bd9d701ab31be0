#include "internal/core/handler/templates_handler.hpp"

#include <charconv>

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_enum.hpp"
#include "internal/platform/json/json_text.hpp"
#include "internal/platform/json/json_time.hpp"

namespace vorn::core::handler {
namespace {

namespace templates = service::templates;

Status ErrorJSON(http::Context& c, int status, std::string_view text) {
  return c.JSON(status, "{\"error\":" + json::Quoted(text) + "}");
}

template <class T>
Status Answer(http::Context& c, const T& value) {
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(value));
  return c.JSON(200, text);
}

// A signed decimal 64-bit integer, as the whole text.
std::optional<int64_t> ParseID(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string Query(const http::Context& c, std::string_view name) {
  return c.QueryParam(name).value_or("");
}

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
  g.GET("GetAllTemplateHeaders", "", [this](http::Context& c) { return SearchTemplateHeaders(c); });
  g.GET("GetAllTemplatedQueues", "/queues",
        [this](http::Context& c) { return GetAllTemplatedQueues(c); });
  g.POST("ShareTemplate", "/share/:id", [this](http::Context& c) { return ShareTemplate(c); });
  g.POST("CopyTemplate", "/copy/:id", [this](http::Context& c) { return CopyTemplate(c); });
  g.GET("GetTemplateHeaders", "/:brokerName/:queueName",
        [this](http::Context& c) { return GetTemplateHeaders(c); });
  g.POST("AddTemplate", "/:brokerName/:queueName",
         [this](http::Context& c) { return AddTemplate(c); });
  g.GET("GetTemplate", "/:id", [this](http::Context& c) { return GetTemplate(c); });
  g.PUT("UpdateTemplate", "/:id", [this](http::Context& c) { return UpdateTemplate(c); });
  g.DELETE("DeleteTemplate", "/:id", [this](http::Context& c) { return DeleteTemplate(c); });
}

Status TemplatesHandler::Failure(http::Context& c, const Error& e, std::string_view what) {
  if (e.Is(templates::kErrTemplateNotFound)) return ErrorJSON(c, 404, templates::kErrTemplateNotFound.Text());
  if (e.Is(templates::kErrUserNotFound)) return ErrorJSON(c, 400, templates::kErrUserNotFound.Text());
  logger_.Error(what, {log::Err(e)});
  return ErrorJSON(c, 500, "internal error");
}

void TemplatesHandler::Audit(std::string_view sub_type, std::map<std::string, std::string> args) {
  if (audit_) audit_->DoAudit(sub_type, args);
}

Status TemplatesHandler::SearchTemplateHeaders(http::Context& c) {
  auto r = svc_->SearchTemplateHeaders(Query(c, "search"));
  if (!r) return Failure(c, r.error(), "failed to search templates");
  return Answer(c, *r);
}

Status TemplatesHandler::GetAllTemplatedQueues(http::Context& c) {
  auto r = svc_->GetAllTemplatedQueues();
  if (!r) return Failure(c, r.error(), "failed to get templated queues");
  return Answer(c, *r);
}

Status TemplatesHandler::ShareTemplate(http::Context& c) {
  auto id = ParseID(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  // Bound as the framework's binder does: no body shares with nobody; a JSON body is decoded (one
  // JSON text, nothing but white space after it); any other kind of body is refused.
  models::ShareWithUsersDto to;
  const http::Request& req = c.Req();
  if (!req.body.empty()) {
    std::string type = text::AsciiLower(req.headers.Get("Content-Type"));
    if (type.rfind("application/json", 0) != 0) return ErrorJSON(c, 400, "invalid request body");
    if (!json::Decode(req.body, to, models::ShareWithUsersDto::kGoType, nullptr)) {
      return ErrorJSON(c, 400, "invalid request body");
    }
  }
  auto r = svc_->ShareTemplate(*id, to);
  if (!r) return Failure(c, r.error(), "failed to share template");
  Audit("SHARE_TEMPLATE", {{"id", std::to_string(*id)}});
  return Answer(c, *r);
}

Status TemplatesHandler::CopyTemplate(http::Context& c) {
  auto id = ParseID(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  std::string name = Query(c, "templateName");
  std::string broker = Query(c, "brokerName");
  std::string queue = Query(c, "queueName");
  if (name.empty() || broker.empty() || queue.empty()) {
    return ErrorJSON(c, 400, "templateName, brokerName, queueName are required");
  }
  auto r = svc_->CopyTemplate(*id, name, broker, queue, Query(c, "brokerType"), Query(c, "parent"));
  if (!r) return Failure(c, r.error(), "failed to copy template");
  Audit("COPY_TEMPLATE", {{"id", std::to_string(*id)},
                          {"templateName", name},
                          {"brokerName", broker},
                          {"queueName", queue}});
  return Answer(c, *r);
}

Status TemplatesHandler::GetTemplateHeaders(http::Context& c) {
  auto r = svc_->GetTemplateHeaders(c.Param("brokerName"), Query(c, "brokerType"),
                                    c.Param("queueName"), Query(c, "queueParent"),
                                    Query(c, "showInternal") == "true");
  if (!r) return Failure(c, r.error(), "failed to get template headers");
  return Answer(c, *r);
}

Status TemplatesHandler::AddTemplate(http::Context& c) {
  std::string name = Query(c, "templateName");
  if (name.empty()) return ErrorJSON(c, 400, "templateName is required");
  std::string broker = c.Param("brokerName");
  std::string queue = c.Param("queueName");
  // Only a declared length counts as a body. It is stored as sent, and it must be JSON: it is
  // answered embedded as a JSON value, and the senders decode it.
  std::string_view body = DeclaresBody(c.Req()) ? std::string_view(c.Req().body) : std::string_view();
  if (!body.empty() && !json::Parse(body)) return ErrorJSON(c, 400, "invalid request body");
  auto r = svc_->AddTemplate(broker, queue, Query(c, "brokerType"), name, Query(c, "parent"),
                             Query(c, "internal") == "true", body);
  if (!r) return Failure(c, r.error(), "failed to add template");
  Audit("CREATE_TEMPLATE", {{"templateName", name}, {"brokerName", broker}, {"queueName", queue}});
  return Answer(c, *r);
}

Status TemplatesHandler::GetTemplate(http::Context& c) {
  auto id = ParseID(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  auto r = svc_->GetTemplate(*id);
  if (!r) return Failure(c, r.error(), "failed to get template");
  VORN_ASSIGN_OR_RETURN(std::string text, EncodeTemplateDtoRaw(*r));
  return c.JSON(200, text);
}

Status TemplatesHandler::UpdateTemplate(http::Context& c) {
  auto id = ParseID(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  auto req = DecodeUpdateTemplateRequest(c.Req().body);
  if (!req) return ErrorJSON(c, 400, "invalid request body");
  auto r = svc_->UpdateTemplate(*id, *req);
  if (!r) return Failure(c, r.error(), "failed to update template");
  Audit("UPDATE_TEMPLATE", {{"id", std::to_string(*id)}});
  VORN_ASSIGN_OR_RETURN(std::string text, EncodeTemplateDtoRaw(*r));
  return c.JSON(200, text);
}

Status TemplatesHandler::DeleteTemplate(http::Context& c) {
  auto id = ParseID(c.Param("id"));
  if (!id) return ErrorJSON(c, 400, "invalid id");
  auto r = svc_->DeleteTemplate(*id);
  if (!r) return Failure(c, r.error(), "failed to delete template");
  Audit("DELETE_TEMPLATE", {{"id", std::to_string(*id)}});
  return c.NoContent(200);
}

}  // namespace vorn::core::handler
