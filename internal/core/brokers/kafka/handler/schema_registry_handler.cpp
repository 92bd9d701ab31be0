/*
 * Serves the Schema Registry operations by calling schemaregistry::Service and wrapping its
 * results. Success becomes the operation's 200 answer. Failures go through Refused, which picks
 * the status from the error, logs the more serious ones and fills that operation's 4XX or 5XX
 * response type. Absent search texts, page numbers and request bodies are replaced by empty or
 * zero values before the call, so the service receives plain values.
 */
#include "internal/core/brokers/kafka/handler/schema_registry_handler.hpp"

#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/binding.hpp"
#include "pkg/api/kafka_operations.gen.hpp"

namespace vorn::kafka::handler {
namespace {

// Hands the service the request's stop signal and no other part of the API context.
CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

std::string SearchOf(const std::optional<std::string>& v) { return v.value_or(""); }
// A missing number and an explicit 0 look the same to the service, so a default page or page size
// has to be chosen there.
int64_t IntOf(const std::optional<int64_t>& v) { return v.value_or(0); }

// A failure of operation Op, answered Op4XXJSONResponse or Op5XXJSONResponse with the status the
// error gives; logged when the registry or the service failed.
template <class Refusal, class Failure>
api::EitherStatus<Refusal, Failure> Refused(log::Logger& logger, std::string_view op,
                                            const Error& err) {
  // A status from 1 to 499 matches neither branch below and is passed on unchanged and unlogged,
  // so a 404 stays a 404.
  int status = schemaregistry::RequestErrorStatus(err);
  if (status >= 500) {
    // Logged before the status is overwritten, so the log keeps the original value. A 503 is
    // logged as srCode 503 while the client gets 502.
    logger.Warn(op, {log::F("srCode", status), log::Err(err)});
    status = 502;
  } else if (status == 0) {
    // With status 0 the error carries no status to go by, so the message decides between a bad
    // request and an internal failure.
    const std::string& text = err.Text();
    // This depends on the wording of the messages. Rewording "not configured" or "does not exist"
    // where the error is made would turn the 400 into a logged 500.
    if (text.find("not configured") != std::string::npos ||
        text.find("does not exist") != std::string::npos) {
      status = 400;
    } else {
      logger.Error(op, {log::Err(err)});
      status = 500;
    }
  }
  // The pair carries both response types, and the status tells which applies. Callers must
  // therefore name the 4XX type first and the 5XX type second.
  return {status, err.Text()};
}

}  // namespace

api::Reply<api::GetAllSubjectsResponseObject> SchemaRegistryHandler::GetAllSubjects(
    const api::CallContext& ctx, api::GetAllSubjectsRequestObject r) {
  // The order is search, page, page size. The last two are both integers, so swapping them would
  // still compile.
  auto out = svc_->GetAllSubjects(Ctx(ctx), r.broker_name, SearchOf(r.params.search),
                                  IntOf(r.params.page), IntOf(r.params.per_page));
  // The operation name given to Refused becomes the log message, which is how failures of
  // different operations are told apart in the log.
  if (!out)
    return Refused<api::GetAllSubjects4XXJSONResponse, api::GetAllSubjects5XXJSONResponse>(
        logger_, "getAllSubjects", out.error());
  return api::GetAllSubjects200JSONResponse(std::move(*out));
}

api::Reply<api::DeleteSubjectResponseObject> SchemaRegistryHandler::DeleteSubject(
    const api::CallContext& ctx, api::DeleteSubjectRequestObject r) {
  // Names no version, unlike DeleteSubjectVersion, which takes one from the request.
  auto st = svc_->DeleteSubject(Ctx(ctx), r.broker_name, r.subject_name);
  if (!st)
    return Refused<api::DeleteSubject4XXJSONResponse, api::DeleteSubject5XXJSONResponse>(
        logger_, "deleteSubject", st.error());
  return api::DeleteSubject200Response();
}

api::Reply<api::GetAllSchemasVersionsResponseObject> SchemaRegistryHandler::GetAllSchemasVersions(
    const api::CallContext& ctx, api::GetAllSchemasVersionsRequestObject r) {
  // Pages and searches like GetAllSubjects, but within the one subject named in the request.
  auto out = svc_->GetAllSchemasVersions(Ctx(ctx), r.broker_name, r.subject_name,
                                         SearchOf(r.params.search), IntOf(r.params.page),
                                         IntOf(r.params.per_page));
  if (!out) {
    return Refused<api::GetAllSchemasVersions4XXJSONResponse,
                   api::GetAllSchemasVersions5XXJSONResponse>(logger_, "getAllSchemasVersions",
                                                              out.error());
  }
  return api::GetAllSchemasVersions200JSONResponse(std::move(*out));
}

api::Reply<api::CreateSubjectVersionResponseObject> SchemaRegistryHandler::CreateSubjectVersion(
    const api::CallContext& ctx, api::CreateSubjectVersionRequestObject r) {
  // A missing body is not refused here: an empty request is passed on, and judging it is left to
  // the service.
  auto st = svc_->CreateSubjectVersion(Ctx(ctx), r.broker_name, r.subject_name,
                                       r.body.value_or(models::KafkaSrNewVersionRequest{}));
  if (!st) {
    return Refused<api::CreateSubjectVersion4XXJSONResponse,
                   api::CreateSubjectVersion5XXJSONResponse>(logger_, "createSubjectVersion",
                                                             st.error());
  }
  return api::CreateSubjectVersion200Response();
}

api::Reply<api::GetSchemaForSubjectVersionResponseObject>
SchemaRegistryHandler::GetSchemaForSubjectVersion(const api::CallContext& ctx,
                                                  api::GetSchemaForSubjectVersionRequestObject r) {
  // The version is handed on as it was bound, without a check of its own, so an unknown one shows
  // up as an error from the service.
  auto out = svc_->GetSchemaForSubjectVersion(Ctx(ctx), r.broker_name, r.subject_name, r.version);
  if (!out) {
    return Refused<api::GetSchemaForSubjectVersion4XXJSONResponse,
                   api::GetSchemaForSubjectVersion5XXJSONResponse>(
        logger_, "getSchemaForSubjectVersion", out.error());
  }
  return api::GetSchemaForSubjectVersion200JSONResponse(std::move(*out));
}

api::Reply<api::DeleteSubjectVersionResponseObject> SchemaRegistryHandler::DeleteSubjectVersion(
    const api::CallContext& ctx, api::DeleteSubjectVersionRequestObject r) {
  auto st = svc_->DeleteSubjectVersion(Ctx(ctx), r.broker_name, r.subject_name, r.version);
  // The status must be tested before its error is read; success has no record to return.
  if (!st) {
    return Refused<api::DeleteSubjectVersion4XXJSONResponse,
                   api::DeleteSubjectVersion5XXJSONResponse>(logger_, "deleteSubjectVersion",
                                                             st.error());
  }
  return api::DeleteSubjectVersion200Response();
}

api::Reply<api::CheckCompatibilityModesAgainstResponseObject>
SchemaRegistryHandler::CheckCompatibilityModesAgainst(
    const api::CallContext& ctx, api::CheckCompatibilityModesAgainstRequestObject r) {
  // A missing body becomes an empty check request, so the service is called in that case too.
  auto out = svc_->CheckCompatibilityModesAgainst(
      Ctx(ctx), r.broker_name, r.subject_name, r.version,
      r.body.value_or(models::KafkaSrCompatibilityCheckRequest{}));
  if (!out) {
    return Refused<api::CheckCompatibilityModesAgainst4XXJSONResponse,
                   api::CheckCompatibilityModesAgainst5XXJSONResponse>(
        logger_, "checkCompatibilityModesAgainst", out.error());
  }
  api::CheckCompatibilityModesAgainst200JSONResponse answer;  // null when there is none
  // The value is set only when the service returned something; clients must be ready for null here
  // instead of an empty list.
  if (!out->empty()) answer.value = std::move(*out);
  return answer;
}

api::Reply<api::GetStructureForSubjectVersionResponseObject>
SchemaRegistryHandler::GetStructureForSubjectVersion(
    const api::CallContext& ctx, api::GetStructureForSubjectVersionRequestObject r) {
  // The search sits between page and page size here, unlike in GetAllSubjects and
  // GetAllSchemasVersions, so these argument lists cannot be copied from one call to another.
  auto out = svc_->GetStructureForSubjectVersion(Ctx(ctx), r.broker_name, r.subject_name, r.version,
                                                 IntOf(r.params.page), SearchOf(r.params.search),
                                                 IntOf(r.params.per_page));
  if (!out) {
    return Refused<api::GetStructureForSubjectVersion4XXJSONResponse,
                   api::GetStructureForSubjectVersion5XXJSONResponse>(
        logger_, "getStructureForSubjectVersion", out.error());
  }
  return api::GetStructureForSubjectVersion200JSONResponse(std::move(*out));
}

api::Reply<api::GetSubjectConfigResponseObject> SchemaRegistryHandler::GetSubjectConfig(
    const api::CallContext& ctx, api::GetSubjectConfigRequestObject r) {
  auto out = svc_->GetSubjectConfig(Ctx(ctx), r.broker_name, r.subject_name);
  if (!out) {
    return Refused<api::GetSubjectConfig4XXJSONResponse, api::GetSubjectConfig5XXJSONResponse>(
        logger_, "getSubjectConfig", out.error());
  }
  return api::GetSubjectConfig200JSONResponse(std::move(*out));
}

api::Reply<api::CustomizeSubjectConfigResponseObject> SchemaRegistryHandler::CustomizeSubjectConfig(
    const api::CallContext& ctx, api::CustomizeSubjectConfigRequestObject r) {
  // A missing body is sent on as a default configuration. Unlike ResetSubjectConfig, this call
  // returns a configuration, which becomes the answer.
  auto out = svc_->CustomizeSubjectConfig(Ctx(ctx), r.broker_name, r.subject_name,
                                          r.body.value_or(models::KafkaSrConfig{}));
  if (!out) {
    return Refused<api::CustomizeSubjectConfig4XXJSONResponse,
                   api::CustomizeSubjectConfig5XXJSONResponse>(logger_, "customizeSubjectConfig",
                                                               out.error());
  }
  return api::CustomizeSubjectConfig200JSONResponse(std::move(*out));
}

api::Reply<api::ResetSubjectConfigResponseObject> SchemaRegistryHandler::ResetSubjectConfig(
    const api::CallContext& ctx, api::ResetSubjectConfigRequestObject r) {
  // Reports only success or failure, so a client that wants the configuration in force afterwards
  // has to ask through GetSubjectConfig.
  auto st = svc_->ResetSubjectConfig(Ctx(ctx), r.broker_name, r.subject_name);
  if (!st) {
    return Refused<api::ResetSubjectConfig4XXJSONResponse, api::ResetSubjectConfig5XXJSONResponse>(
        logger_, "resetSubjectConfig", st.error());
  }
  return api::ResetSubjectConfig200Response();
}

}  // namespace vorn::kafka::handler
