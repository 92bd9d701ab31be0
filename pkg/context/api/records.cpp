/*
 * Defines how each record is read from and written to JSON, from a single list of its members, so
 * that both directions share the same names, order and rules for leaving members out. VORN_DEFINE
 * puts the list into a generic lambda: json::ReadRecord runs it with a visitor that fills the
 * record, json::WriteRecord with one that writes it. Each call of the visitor `f` names the JSON
 * key, the type as text, the member and, where it may be left out, kOpt.
 */
#include "pkg/context/api/records.hpp"

#include "internal/platform/json/json_record.hpp"

namespace vorn::contextapi {

// The enumerations' "type" members are always written; the record writer asks anyway.
template <json::TextEnumeration E>
bool IsEmpty(const E& e) {
  // Empty means no text at all. Text outside the listed values is carried like any other and does
  // not count as empty.
  return e.empty();
}

namespace {

using json::Omit;
// Passed for a member that is left out of the JSON when it is absent. The calls without it are the
// `type` in TypeOnly and "brokerType" of MessageDto, which are plain enumerations and not
// optionals, so they have no absent state and are written each time.
constexpr Omit kOpt = Omit::kEmpty;

// The member list of the records that hold nothing but a `type`. R is deduced as const when
// writing and as non-const when reading, so the same body serves both directions.
template <class V, class R>
void TypeOnly(V& f, R& r) {
  // The type text is "string" and not the enumeration's name, unlike the optional `type` members
  // further down, which give names such as "api.BpmnEdgeType".
  f("type", "string", r.type);
}

}  // namespace

// The member list is pasted into both functions, so it has to use the names `f` and `r` of the
// lambda parameters. #Type turns the record's name into text: Param is read under "api.Param". The
// lambdas take `auto& f` because the reading and the writing visitor are different types; the
// record is const only when writing. A new record needs its struct and its VORN_CONTEXT_RECORD
// line in records.hpp besides an entry here.
#define VORN_DEFINE(Type, ...)                                                                 \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {                 \
    return json::ReadRecord(v, out, ctx, "api." #Type, [](auto& f, Type& r) { __VA_ARGS__; }); \
  }                                                                                            \
  Status ToJson(json::Writer& w, const Type& v) {                                              \
    return json::WriteRecord(w, v, [](auto& f, const Type& r) { __VA_ARGS__; });               \
  }

// Within each record the members stand in byte order of their JSON keys, capitals first, so
// "SSLEnabled" comes before "cipherSuites"; a new member belongs at its place in that order. The
// compiler checks neither the key nor the type text against the member, so a changed member type
// needs its text changed by hand. Example: a Param with key "a" and no value is written as
// {"key":"a"}; with a value present, the nested object carries its "type" as well.
VORN_DEFINE(ParamValueDto, TypeOnly(f, r))
VORN_DEFINE(TaskPropertiesDto, TypeOnly(f, r))
VORN_DEFINE(BpmTaskPropertiesDto, TypeOnly(f, r))
VORN_DEFINE(HttpAuthorization, TypeOnly(f, r))
VORN_DEFINE(HttpBody, TypeOnly(f, r))
VORN_DEFINE(Param, f("key", "string", r.key, kOpt); f("value", "api.ParamValueDto", r.value, kOpt))
VORN_DEFINE(MessageDto, f("brokerType", "api.BrokerType", r.broker_type);
            f("params", "[]api.Param", r.params, kOpt))
VORN_DEFINE(ContextFoundMessageDto, f("bindingRules", "string", r.binding_rules, kOpt);
            f("message", "api.MessageDto", r.message, kOpt))
VORN_DEFINE(BpmnScriptDto, f("format", "string", r.format, kOpt);
            f("script", "string", r.script, kOpt))
VORN_DEFINE(BpmnEdgeDto, f("conditionExpression", "string", r.condition_expression, kOpt);
            f("id", "string", r.id, kOpt); f("script", "api.BpmnScriptDto", r.script, kOpt);
            f("sourceRef", "string", r.source_ref, kOpt);
            f("targetRef", "string", r.target_ref, kOpt);
            f("type", "api.BpmnEdgeType", r.type, kOpt))
VORN_DEFINE(BpmnGatewayDefaultFlow, f("sourceRef", "string", r.source_ref, kOpt);
            f("targetRef", "string", r.target_ref, kOpt))
VORN_DEFINE(BpmnNodeDto, f("children", "[]api.BpmnNodeDto", r.children, kOpt);
            f("defaultFlow", "api.BpmnGatewayDefaultFlow", r.default_flow, kOpt);
            f("description", "string", r.description, kOpt);
            f("edges", "[]api.BpmnEdgeDto", r.edges, kOpt);
            f("iterations", "int64", r.iterations, kOpt); f("name", "string", r.name, kOpt);
            f("properties", "api.TaskPropertiesDto", r.properties, kOpt);
            f("sourceRefs", "[]string", r.source_refs, kOpt);
            f("targetRefs", "[]string", r.target_refs, kOpt);
            f("timeout", "string", r.timeout, kOpt); f("type", "api.BpmnNodeType", r.type, kOpt);
            f("uuid", "string", r.uuid, kOpt))
VORN_DEFINE(BpmnErrorEventDefinitionDto,
            f("errorCodeVariable", "string", r.error_code_variable, kOpt);
            f("errorMessageVariable", "string", r.error_message_variable, kOpt);
            f("errorRef", "string", r.error_ref, kOpt); f("id", "string", r.id, kOpt))
VORN_DEFINE(BpmnBoundaryEventDto, f("attachedRef", "string", r.attached_ref, kOpt);
            f("errorDefinition", "api.BpmnErrorEventDefinitionDto", r.error_definition, kOpt);
            f("id", "string", r.id, kOpt); f("name", "string", r.name, kOpt);
            f("targetRef", "string", r.target_ref, kOpt);
            f("type", "api.BpmnEventType", r.type, kOpt))
VORN_DEFINE(BpmnErrorDto, f("errorCode", "string", r.error_code, kOpt);
            f("errorMessage", "string", r.error_message, kOpt); f("id", "string", r.id, kOpt);
            f("name", "string", r.name, kOpt))
VORN_DEFINE(BpmnProcessDto,
            f("boundaryEvents", "[]api.BpmnBoundaryEventDto", r.boundary_events, kOpt);
            f("edges", "[]api.BpmnEdgeDto", r.edges, kOpt);
            f("errors", "[]api.BpmnErrorDto", r.errors, kOpt);
            f("nodes", "[]api.BpmnNodeDto", r.nodes, kOpt))
VORN_DEFINE(DeployScenarioRequest, f("process", "api.BpmnProcessDto", r.process, kOpt);
            f("scenarioId", "int64", r.scenario_id, kOpt);
            f("scenarioName", "string", r.scenario_name, kOpt);
            f("userId", "int64", r.user_id, kOpt))
VORN_DEFINE(DeployScenarioResponse, f("error", "string", r.error, kOpt))
VORN_DEFINE(BpmTaskDto, f("iterations", "int64", r.iterations, kOpt);
            f("properties", "api.BpmTaskPropertiesDto", r.properties, kOpt);
            f("timeout", "string", r.timeout, kOpt); f("type", "api.BpmnNodeType", r.type, kOpt);
            f("uuid", "string", r.uuid, kOpt))
VORN_DEFINE(HttpHeader, f("description", "string", r.description, kOpt);
            f("enabled", "bool", r.enabled, kOpt); f("generated", "bool", r.generated, kOpt);
            f("key", "string", r.key, kOpt); f("value", "string", r.value, kOpt))
VORN_DEFINE(RedirectSettingsDto,
            f("allowAutomaticallyRedirects", "bool", r.allow_automatically_redirects, kOpt);
            f("maxNumbersOfRedirect", "int64", r.max_numbers_of_redirect, kOpt))
VORN_DEFINE(SSLSettingsDto, f("SSLEnabled", "bool", r.ssl_enabled, kOpt);
            f("cipherSuites", "[]interface {}", r.cipher_suites, kOpt);
            f("protocolsDisabled", "[]api.TLS", r.protocols_disabled, kOpt);
            f("useServerCipherSuite", "bool", r.use_server_cipher_suite, kOpt))
VORN_DEFINE(HttpRequestSettingsDto,
            f("enableStrictHttpParser", "bool", r.enable_strict_http_parser, kOpt);
            f("redirect", "api.RedirectSettingsDto", r.redirect, kOpt);
            f("requestTimeout", "int64", r.request_timeout, kOpt);
            f("ssl", "api.SSLSettingsDto", r.ssl, kOpt);
            f("urlEncodingEnabled", "bool", r.url_encoding_enabled, kOpt))
VORN_DEFINE(HttpRequestDto, f("authorization", "api.HttpAuthorization", r.authorization, kOpt);
            f("body", "api.HttpBody", r.body, kOpt);
            f("headers", "[]api.HttpHeader", r.headers, kOpt);
            f("method", "api.HttpMethod", r.method, kOpt);
            f("params", "[]api.Param", r.params, kOpt);
            f("settings", "api.HttpRequestSettingsDto", r.settings, kOpt);
            f("url", "string", r.url, kOpt))
VORN_DEFINE(NetworkMetadataDto, f("certCN", "string", r.cert_cn, kOpt);
            f("certStatus", "api.CertificateStatus", r.cert_status, kOpt);
            f("cipher", "interface {}", r.cipher, kOpt); f("issuerCN", "string", r.issuer_cn, kOpt);
            f("remoteAddress", "string", r.remote_address, kOpt); f("tls", "api.TLS", r.tls, kOpt);
            f("validSince", "time.Time", r.valid_since, kOpt);
            f("validUntil", "time.Time", r.valid_until, kOpt))
VORN_DEFINE(HttpResponseDto, f("body", "[]uint8", r.body, kOpt);
            f("duration", "int64", r.duration, kOpt);
            f("headers", "map[string]string", r.headers, kOpt);
            f("network", "api.NetworkMetadataDto", r.network, kOpt);
            f("size", "int64", r.size, kOpt); f("status", "int64", r.status, kOpt))
VORN_DEFINE(SqlResultMeta, f("columnName", "string", r.column_name, kOpt);
            f("columnType", "string", r.column_type, kOpt))
VORN_DEFINE(SqlResultResponse, f("error", "string", r.error, kOpt);
            f("meta", "[]api.SqlResultMeta", r.meta, kOpt);
            f("rows", "[]map[string]map[string]interface {}", r.rows, kOpt))
#undef VORN_DEFINE

}  // namespace vorn::contextapi
