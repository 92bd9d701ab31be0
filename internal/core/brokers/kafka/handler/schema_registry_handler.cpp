#include "internal/core/brokers/kafka/handler/schema_registry_handler.hpp"

#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/core/brokers/kafka/handler/route_support.hpp"
#include "internal/core/handler/respond.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {
namespace {

using core::handler::DecodeBody;
using core::handler::ErrorJSON;
using core::handler::OkJSON;
using core::handler::ParseInt64;

std::string SearchQuery(const http::Context& c) { return c.QueryParam("search").value_or(""); }

}  // namespace

void SchemaRegistryHandler::RegisterRoutes(http::App& app, api::ServedOperations* served) {
  api::AreaRoutes g(app, "Schema Registry", served, "/core/kafka/sr/:brokerName");
  auto bind = [this](Status (SchemaRegistryHandler::*fn)(http::Context&)) {
    return [this, fn](http::Context& c) { return (this->*fn)(c); };
  };
  g.GET("GetAllSubjects", "/subjects", bind(&SchemaRegistryHandler::GetAllSubjects));
  g.DELETE("DeleteSubject", "/subjects/:subjectName", bind(&SchemaRegistryHandler::DeleteSubject));
  g.GET("GetAllSchemasVersions", "/subjects/:subjectName/versions",
        bind(&SchemaRegistryHandler::GetAllSchemasVersions));
  g.POST("CreateSubjectVersion", "/subjects/:subjectName/versions",
         bind(&SchemaRegistryHandler::CreateSubjectVersion));
  g.GET("GetSchemaForSubjectVersion", "/subjects/:subjectName/versions/:version",
        bind(&SchemaRegistryHandler::GetSchemaForSubjectVersion));
  g.DELETE("DeleteSubjectVersion", "/subjects/:subjectName/versions/:version",
           bind(&SchemaRegistryHandler::DeleteSubjectVersion));
  g.POST("CheckCompatibilityModesAgainst", "/subjects/:subjectName/versions/:version/compatibility",
         bind(&SchemaRegistryHandler::CheckCompatibilityModesAgainst));
  g.GET("GetStructureForSubjectVersion", "/subjects/:subjectName/versions/:version/structure",
        bind(&SchemaRegistryHandler::GetStructureForSubjectVersion));
  g.GET("GetSubjectConfig", "/subjects/:subjectName/config",
        bind(&SchemaRegistryHandler::GetSubjectConfig));
  g.PUT("CustomizeSubjectConfig", "/subjects/:subjectName/config",
        bind(&SchemaRegistryHandler::CustomizeSubjectConfig));
  g.DELETE("ResetSubjectConfig", "/subjects/:subjectName/config",
           bind(&SchemaRegistryHandler::ResetSubjectConfig));
}

Status SchemaRegistryHandler::ReplyError(http::Context& c, std::string_view handler,
                                         const Error& err) {
  if (int status = schemaregistry::RequestErrorStatus(err); status != 0) {
    if (status >= 500) {
      logger_.Warn(handler, {log::F("srCode", status), log::Err(err)});
      return ErrorJSON(c, 502, err.Text());
    }
    return ErrorJSON(c, status, err.Text());
  }
  const std::string& text = err.Text();
  if (text.find("not configured") != std::string::npos ||
      text.find("does not exist") != std::string::npos) {
    return ErrorJSON(c, 400, text);
  }
  logger_.Error(handler, {log::Err(err)});
  return ErrorJSON(c, 500, text);
}

#define VORN_SR_VERSION(var)                                      \
  auto var##_parsed = ParseInt64(c.Param("version"));             \
  if (!var##_parsed) return ErrorJSON(c, 400, "invalid version"); \
  int64_t var = *var##_parsed

Status SchemaRegistryHandler::GetAllSubjects(http::Context& c) {
  auto r = svc_->GetAllSubjects(ContextOf(c), c.Param("brokerName"), SearchQuery(c),
                                IntQuery(c, "page"), IntQuery(c, "perPage"));
  if (!r) return ReplyError(c, "getAllSubjects", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::DeleteSubject(http::Context& c) {
  auto st = svc_->DeleteSubject(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"));
  if (!st) return ReplyError(c, "deleteSubject", st.error());
  return c.NoContent(200);
}

Status SchemaRegistryHandler::GetAllSchemasVersions(http::Context& c) {
  auto r = svc_->GetAllSchemasVersions(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"),
                                       SearchQuery(c), IntQuery(c, "page"), IntQuery(c, "perPage"));
  if (!r) return ReplyError(c, "getAllSchemasVersions", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::CreateSubjectVersion(http::Context& c) {
  auto body = DecodeBody<models::KafkaSrNewVersionRequest>(c, "models.KafkaSrNewVersionRequest");
  if (!body) return ErrorJSON(c, 400, "invalid body");
  auto st = svc_->CreateSubjectVersion(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"),
                                       *body);
  if (!st) return ReplyError(c, "createSubjectVersion", st.error());
  return c.NoContent(200);
}

Status SchemaRegistryHandler::GetSchemaForSubjectVersion(http::Context& c) {
  VORN_SR_VERSION(version);
  auto r = svc_->GetSchemaForSubjectVersion(ContextOf(c), c.Param("brokerName"),
                                            c.Param("subjectName"), version);
  if (!r) return ReplyError(c, "getSchemaForSubjectVersion", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::DeleteSubjectVersion(http::Context& c) {
  VORN_SR_VERSION(version);
  auto st = svc_->DeleteSubjectVersion(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"),
                                       version);
  if (!st) return ReplyError(c, "deleteSubjectVersion", st.error());
  return c.NoContent(200);
}

Status SchemaRegistryHandler::CheckCompatibilityModesAgainst(http::Context& c) {
  VORN_SR_VERSION(version);
  auto body = DecodeBody<models::KafkaSrCompatibilityCheckRequest>(
      c, "models.KafkaSrCompatibilityCheckRequest");
  if (!body) return ErrorJSON(c, 400, "invalid body");
  auto r = svc_->CheckCompatibilityModesAgainst(ContextOf(c), c.Param("brokerName"),
                                                c.Param("subjectName"), version, *body);
  if (!r) return ReplyError(c, "checkCompatibilityModesAgainst", r.error());
  if (r->empty()) return c.JSON(200, "null");
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::GetStructureForSubjectVersion(http::Context& c) {
  VORN_SR_VERSION(version);
  auto r = svc_->GetStructureForSubjectVersion(ContextOf(c), c.Param("brokerName"),
                                               c.Param("subjectName"), version, IntQuery(c, "page"),
                                               SearchQuery(c), IntQuery(c, "perPage"));
  if (!r) return ReplyError(c, "getStructureForSubjectVersion", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::GetSubjectConfig(http::Context& c) {
  auto r = svc_->GetSubjectConfig(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"));
  if (!r) return ReplyError(c, "getSubjectConfig", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::CustomizeSubjectConfig(http::Context& c) {
  auto body = DecodeBody<models::KafkaSrConfig>(c, "models.KafkaSrConfig");
  if (!body) return ErrorJSON(c, 400, "invalid body");
  auto r = svc_->CustomizeSubjectConfig(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"),
                                        *body);
  if (!r) return ReplyError(c, "customizeSubjectConfig", r.error());
  return OkJSON(c, *r);
}

Status SchemaRegistryHandler::ResetSubjectConfig(http::Context& c) {
  auto st = svc_->ResetSubjectConfig(ContextOf(c), c.Param("brokerName"), c.Param("subjectName"));
  if (!st) return ReplyError(c, "resetSubjectConfig", st.error());
  return c.NoContent(200);
}

#undef VORN_SR_VERSION

}  // namespace vorn::kafka::handler
