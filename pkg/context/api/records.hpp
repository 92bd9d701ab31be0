// The run-context API's own records and enumerations (distinct from the main API's records of the
// same names): what the "/context/" routes read and write and what the run-context store keeps.
// Every member but the enumerations' "type" is optional and left out of the JSON when absent;
// members a record does not list are dropped on input.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_enum.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "pkg/models/enums.gen.hpp"

namespace vorn::contextapi {

// Enumerations: any text is carried; Valid() tells the listed values.
#define VORN_CONTEXT_ENUM(Name, N, ...)                                       \
  class Name : public json::TextEnum<Name> {                                  \
   public:                                                                    \
    using TextEnum::TextEnum;                                                 \
    static constexpr std::string_view kGoType = "api." #Name;                 \
    static constexpr std::array<std::string_view, N> kValues = {__VA_ARGS__}; \
  };

// Values in byte order.
VORN_CONTEXT_ENUM(AuthorizationType, 4, "AWS_SIGNATURE", "BASIC", "BEARER", "NO_AUTH")
VORN_CONTEXT_ENUM(BpmnEdgeType, 4, "DEFAULT", "ERROR_BOUNDARY_EVENT", "GATEWAY", "TIMER_EVENT")
VORN_CONTEXT_ENUM(BpmnEventType, 2, "ERROR", "TIMER")
VORN_CONTEXT_ENUM(BpmnNodeType, 14, "ERROR_EVENT", "EXCLUSIVE_GATEWAY", "INCLUSIVE_GATEWAY",
                  "PARALLEL_GATEWAY", "READ_MESSAGE", "REST", "SCRIPT", "SEND_MESSAGE", "SEND_SQL",
                  "START", "SUB_PROCESS", "SUB_SCENARIO", "TIMER", "TIMER_EVENT")
VORN_CONTEXT_ENUM(CertificateStatus, 9, "ALGORITHM_CONSTRAINED", "EXPIRED", "INVALID_SIGNATURE",
                  "NOT_YET_VALID", "REVOKED", "UNDETERMINED_REVOCATION_STATUS", "UNKNOWN",
                  "UNSPECIFIED", "VALID")
VORN_CONTEXT_ENUM(HttpBodyType, 6, "FILE", "FORM_DATA", "FORM_URLENCODED", "GRAPH_QL", "NONE",
                  "RAW")
VORN_CONTEXT_ENUM(HttpMethod, 8, "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT",
                  "TRACE")
VORN_CONTEXT_ENUM(ParamType, 15, "CURRENT_DATE", "CURRENT_DATE_TIME", "DEFAULT", "EXCEL",
                  "RANDOM_DATE", "RANDOM_DATE_TIME", "RANDOM_DICTIONARY", "RANDOM_LONG",
                  "RANDOM_NUMERIC", "RANDOM_REGEXP", "RANDOM_STRING", "RANDOM_TIME", "RANDOM_UUID",
                  "REST", "STRING")
VORN_CONTEXT_ENUM(TLS, 9, "DTLS10", "DTLS12", "NONE", "SSL20Hello", "SSL30", "TLS10", "TLS11",
                  "TLS12", "TLS13")
#undef VORN_CONTEXT_ENUM

// The broker kinds: the values of the main API's enumeration, which names every kind.
class BrokerType : public json::TextEnum<BrokerType> {
 public:
  using TextEnum::TextEnum;
  // Has the "api." prefix of this API although the values are borrowed, and equals the type text
  // given for "brokerType" in records.cpp.
  static constexpr std::string_view kGoType = "api.BrokerType";
  // Taken over at compile time, so a kind added to the main enumeration becomes valid here with no
  // edit.
  static constexpr auto kValues = models::BrokerType::kValues;
};

// Records that hold only their type.
struct ParamValueDto {
  // Not an optional, so it is written even when it holds no text. An input of
  // {"type":"STRING","text":"a"} is kept, and written again, as {"type":"STRING"}.
  ParamType type;
};
// The properties of a BpmnNodeDto. It has the same member as BpmTaskPropertiesDto, but is read
// under its own type name.
struct TaskPropertiesDto {
  BpmnNodeType type;
};
// The properties of a BpmTaskDto.
struct BpmTaskPropertiesDto {
  BpmnNodeType type;
};
// Only the kind of authorization survives a read followed by a write; whatever else the input
// holds beside it is dropped.
struct HttpAuthorization {
  AuthorizationType type;
};
// Keeps the kind of the body and not its content, so a request cannot be rebuilt from this record
// alone.
struct HttpBody {
  HttpBodyType type;
};

// Key and value are independent: a key may come without a value and the other way round, so test
// each before use.
struct Param {
  std::optional<std::string> key;
  std::optional<ParamValueDto> value;
};

struct MessageDto {
  // The one plain enumeration with a key other than "type": written as "brokerType" even when it
  // holds no text.
  BrokerType broker_type;
  // Several entries with the same key can stand side by side, since this is a list and not a map.
  std::optional<std::vector<Param>> params;
};

struct ContextFoundMessageDto {
  std::optional<std::string> binding_rules;
  std::optional<MessageDto> message;
};

struct BpmnScriptDto {
  std::optional<std::string> format;
  std::optional<std::string> script;
};

// The references are plain text. Reading does not check that they name an existing node.
struct BpmnEdgeDto {
  std::optional<std::string> condition_expression;
  std::optional<std::string> id;
  std::optional<BpmnScriptDto> script;
  std::optional<std::string> source_ref;
  std::optional<std::string> target_ref;
  // Optional here, unlike in the records that hold only their type, so an edge without a type is
  // written without the key.
  std::optional<BpmnEdgeType> type;
};

struct BpmnGatewayDefaultFlow {
  std::optional<std::string> source_ref;
  std::optional<std::string> target_ref;
};

struct BpmnNodeDto {
  // Makes the record recursive. A vector may be declared with a type that is still incomplete,
  // which is the case inside its own definition; an optional of BpmnNodeDto itself would not
  // compile. Reading and writing go one level deeper for each level of children.
  std::optional<std::vector<BpmnNodeDto>> children;
  std::optional<BpmnGatewayDefaultFlow> default_flow;
  std::optional<std::string> description;
  // A node can bring edges of its own, apart from the edges of the process.
  std::optional<std::vector<BpmnEdgeDto>> edges;
  std::optional<int64_t> iterations;
  std::optional<std::string> name;
  std::optional<TaskPropertiesDto> properties;
  // Lists, where an edge has a single source and a single target.
  std::optional<std::vector<std::string>> source_refs;
  std::optional<std::vector<std::string>> target_refs;
  // Carried as text and not parsed here, unlike the request timeout in HttpRequestSettingsDto,
  // which is a number.
  std::optional<std::string> timeout;
  std::optional<BpmnNodeType> type;
  std::optional<std::string> uuid;
};

struct BpmnErrorEventDefinitionDto {
  std::optional<std::string> error_code_variable;
  std::optional<std::string> error_message_variable;
  std::optional<std::string> error_ref;
  std::optional<std::string> id;
};

struct BpmnBoundaryEventDto {
  std::optional<std::string> attached_ref;
  // Nothing ties this to `type`: a boundary event is read whether or not the two fit together.
  std::optional<BpmnErrorEventDefinitionDto> error_definition;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> target_ref;
  std::optional<BpmnEventType> type;
};

struct BpmnErrorDto {
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> id;
  std::optional<std::string> name;
};

// Nodes, edges, errors and boundary events are separate lists that refer to each other by text.
// Nested nodes are not in `nodes` but in the `children` of their parent, so a walk over all nodes
// has to descend.
struct BpmnProcessDto {
  std::optional<std::vector<BpmnBoundaryEventDto>> boundary_events;
  std::optional<std::vector<BpmnEdgeDto>> edges;
  std::optional<std::vector<BpmnErrorDto>> errors;
  std::optional<std::vector<BpmnNodeDto>> nodes;
};

// Every member is optional, so even {} reads without an error. Code that uses the request has to
// test for the process and the ids itself.
struct DeployScenarioRequest {
  std::optional<BpmnProcessDto> process;
  std::optional<int64_t> scenario_id;
  std::optional<std::string> scenario_name;
  std::optional<int64_t> user_id;
};

struct DeployScenarioResponse {
  // Absent means left out: a response without an error is written as {}.
  std::optional<std::string> error;
};

// Has the same five members as a BpmnNodeDto, but none of its references, edges or children.
struct BpmTaskDto {
  std::optional<int64_t> iterations;
  std::optional<BpmTaskPropertiesDto> properties;
  std::optional<std::string> timeout;
  std::optional<BpmnNodeType> type;
  std::optional<std::string> uuid;
};

struct HttpHeader {
  std::optional<std::string> description;
  // Has three states: an absent flag is not the same as false, and is left out again on writing.
  std::optional<bool> enabled;
  std::optional<bool> generated;
  std::optional<std::string> key;
  std::optional<std::string> value;
};

struct RedirectSettingsDto {
  std::optional<bool> allow_automatically_redirects;
  std::optional<int64_t> max_numbers_of_redirect;
};

struct SSLSettingsDto {
  // Its JSON key is "SSLEnabled", with leading capitals, unlike the other keys of this record.
  std::optional<bool> ssl_enabled;
  // The elements may be any JSON value and are kept as they came, so code that reads them must
  // check the kind of each.
  std::optional<std::vector<json::Value>> cipher_suites;
  // Text outside the values of TLS is carried too; use Valid() before relying on an element.
  std::optional<std::vector<TLS>> protocols_disabled;
  std::optional<bool> use_server_cipher_suite;
};

struct HttpRequestSettingsDto {
  std::optional<bool> enable_strict_http_parser;
  std::optional<RedirectSettingsDto> redirect;
  std::optional<int64_t> request_timeout;
  std::optional<SSLSettingsDto> ssl;
  std::optional<bool> url_encoding_enabled;
};

struct HttpRequestDto {
  std::optional<HttpAuthorization> authorization;
  std::optional<HttpBody> body;
  std::optional<std::vector<HttpHeader>> headers;
  // A method outside the list, such as "CONNECT", is still read and written unchanged; only
  // Valid() tells that it is not one of the eight.
  std::optional<HttpMethod> method;
  std::optional<std::vector<Param>> params;
  std::optional<HttpRequestSettingsDto> settings;
  std::optional<std::string> url;
};

struct NetworkMetadataDto {
  std::optional<std::string> cert_cn;
  std::optional<CertificateStatus> cert_status;
  // Any JSON value, not necessarily text.
  std::optional<json::Value> cipher;
  std::optional<std::string> issuer_cn;
  std::optional<std::string> remote_address;
  std::optional<TLS> tls;
  // Independent of valid_until: either end of the period may be absent.
  std::optional<Time> valid_since;
  std::optional<Time> valid_until;
};

struct HttpResponseDto {
  // A byte type of its own and not a string, so it goes through a different JSON conversion than
  // the text members.
  std::optional<json::Bytes> body;
  std::optional<int64_t> duration;
  // Holds one value for each name, so a header that occurs twice cannot be kept twice. Names
  // compare byte by byte: "Content-Type" and "content-type" are two entries.
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<NetworkMetadataDto> network;
  // A member of its own that is not derived from `body`; whoever fills the record sets both.
  std::optional<int64_t> size;
  std::optional<int64_t> status;
};

struct SqlResultMeta {
  std::optional<std::string> column_name;
  std::optional<std::string> column_type;
};

// The error stands beside the result as one more optional member, so nothing in the type prevents
// both from being present.
struct SqlResultResponse {
  std::optional<std::string> error;
  std::optional<std::vector<SqlResultMeta>> meta;
  // Both map levels are sorted by key, so the order of entries inside a row is not kept; the order
  // of the rows and of `meta`, which are lists, is.
  std::optional<std::vector<std::map<std::string, std::map<std::string, json::Value>>>> rows;
};

// Namespace to name to value.
using UpdateContextJSONRequestBody = std::map<std::string, std::map<std::string, json::Value>>;

// Declares the two conversions in the namespace of the records, where argument-dependent lookup
// finds them when the json templates meet a record as a member or a list element.
#define VORN_CONTEXT_RECORD(Type)                                             \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx); \
  Status ToJson(json::Writer& w, const Type& v);
// Each line needs its VORN_DEFINE in records.cpp; without it the code compiles and fails at
// linking as soon as the conversion is used. The enumerations are not listed, since they are no
// records.
VORN_CONTEXT_RECORD(ParamValueDto)
VORN_CONTEXT_RECORD(TaskPropertiesDto)
VORN_CONTEXT_RECORD(BpmTaskPropertiesDto)
VORN_CONTEXT_RECORD(HttpAuthorization)
VORN_CONTEXT_RECORD(HttpBody)
VORN_CONTEXT_RECORD(Param)
VORN_CONTEXT_RECORD(MessageDto)
VORN_CONTEXT_RECORD(ContextFoundMessageDto)
VORN_CONTEXT_RECORD(BpmnScriptDto)
VORN_CONTEXT_RECORD(BpmnEdgeDto)
VORN_CONTEXT_RECORD(BpmnGatewayDefaultFlow)
VORN_CONTEXT_RECORD(BpmnNodeDto)
VORN_CONTEXT_RECORD(BpmnErrorEventDefinitionDto)
VORN_CONTEXT_RECORD(BpmnBoundaryEventDto)
VORN_CONTEXT_RECORD(BpmnErrorDto)
VORN_CONTEXT_RECORD(BpmnProcessDto)
VORN_CONTEXT_RECORD(DeployScenarioRequest)
VORN_CONTEXT_RECORD(DeployScenarioResponse)
VORN_CONTEXT_RECORD(BpmTaskDto)
VORN_CONTEXT_RECORD(HttpHeader)
VORN_CONTEXT_RECORD(RedirectSettingsDto)
VORN_CONTEXT_RECORD(SSLSettingsDto)
VORN_CONTEXT_RECORD(HttpRequestSettingsDto)
VORN_CONTEXT_RECORD(HttpRequestDto)
VORN_CONTEXT_RECORD(NetworkMetadataDto)
VORN_CONTEXT_RECORD(HttpResponseDto)
VORN_CONTEXT_RECORD(SqlResultMeta)
VORN_CONTEXT_RECORD(SqlResultResponse)
#undef VORN_CONTEXT_RECORD

}  // namespace vorn::contextapi
