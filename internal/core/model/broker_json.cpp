#include "internal/core/model/broker_json.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace vorn::core::model {
namespace {

// When a member is written.
enum class Omit {
  kNever,  // always, also when empty (an absent record as null)
  kEmpty   // left out when empty: the empty text, false, an empty list or map, an absent record
};

bool IsEmpty(const std::string& s) { return s.empty(); }
bool IsEmpty(bool b) { return !b; }
template <class T>
bool IsEmpty(const std::optional<T>& o) {
  return !o.has_value();
}
template <class T>
bool IsEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <class K, class T>
bool IsEmpty(const std::map<K, T>& m) {
  return m.empty();
}

// Visits the fields of a record for reading one member: `operator()` decodes the member into the
// field whose name it matches (exactly in the first round, ignoring letter case in the second).
class MemberReader {
 public:
  MemberReader(const json::Member& m, json::DecodeContext& ctx, std::string_view record, bool fold)
      : member_(m), ctx_(ctx), record_(record), fold_(fold) {}

  template <class T>
  void operator()(std::string_view name, std::string_view type, T& field, Omit = Omit::kNever) {
    if (matched_) return;
    if (fold_ ? !json::EqualFold(name, member_.key) : name != member_.key) return;
    matched_ = true;
    status_ = ctx_.Field(record_, name, type, member_.value, field);
  }

  bool matched() const { return matched_; }
  Status status() const { return status_; }

 private:
  const json::Member& member_;
  json::DecodeContext& ctx_;
  std::string_view record_;
  bool fold_;
  bool matched_ = false;
  Status status_;
};

class FieldWriter {
 public:
  explicit FieldWriter(json::Writer& w) : w_(w) {}

  template <class T>
  void operator()(std::string_view name, std::string_view, const T& field,
                  Omit omit = Omit::kNever) {
    if (!status_) return;
    if (omit == Omit::kEmpty && IsEmpty(field)) return;
    w_.Key(name);
    status_ = ToJson(w_, field);
  }

  Status status() const { return status_; }

 private:
  json::Writer& w_;
  Status status_;
};

// Reads a record whose fields `visit(visitor, record)` lists.
template <class T, class Visit>
Status ReadRecord(const json::Value& v, T& out, json::DecodeContext& ctx, std::string_view name,
                  Visit visit) {
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const json::Member& m : v.object()) {
    MemberReader exact(m, ctx, name, false);
    visit(exact, out);
    if (exact.matched()) {
      VORN_TRY(exact.status());
      continue;
    }
    MemberReader fold(m, ctx, name, true);
    visit(fold, out);
    VORN_TRY(fold.status());
  }
  return {};
}

template <class T, class Visit>
Status WriteRecord(json::Writer& w, const T& v, Visit visit) {
  w.BeginObject();
  FieldWriter fw(w);
  visit(fw, v);
  VORN_TRY(fw.status());
  w.EndObject();
  return {};
}

// The fields of each record, in declared order. `R` is the record, const for writing.

template <class V, class R>
void KafkaSecurityFields(V& f, R& r) {
  f("protocol", "string", r.protocol);
  f("saslMechanism", "string", r.sasl_mechanism, Omit::kEmpty);
  f("saslJaasConfig", "string", r.sasl_jaas_config, Omit::kEmpty);
  f("truststoreLocation", "string", r.truststore_location, Omit::kEmpty);
  f("truststorePassword", "string", r.truststore_password, Omit::kEmpty);
  f("keystoreLocation", "string", r.keystore_location, Omit::kEmpty);
  f("keystorePassword", "string", r.keystore_password, Omit::kEmpty);
  f("keyPassword", "string", r.key_password, Omit::kEmpty);
  f("mTls", "bool", r.mtls, Omit::kEmpty);
  f("endpointIdentificationAlgorithm", "string", r.endpoint_identification_algorithm, Omit::kEmpty);
  f("cipherSuites", "[]string", r.cipher_suites, Omit::kEmpty);
  f("protocols", "[]string", r.ssl_protocols, Omit::kEmpty);
}

template <class V, class R>
void ComponentSecurityFields(V& f, R& r) {
  f("type", "string", r.type);
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
  f("token", "string", r.token, Omit::kEmpty);
  f("truststoreLocation", "string", r.truststore_location, Omit::kEmpty);
  f("truststorePassword", "string", r.truststore_password, Omit::kEmpty);
  f("keystoreLocation", "string", r.keystore_location, Omit::kEmpty);
  f("keystorePassword", "string", r.keystore_password, Omit::kEmpty);
  f("keyPassword", "string", r.key_password, Omit::kEmpty);
  f("mTLS", "bool", r.mtls, Omit::kEmpty);
  f("endpointIdentificationAlgorithm", "string", r.endpoint_identification_algorithm, Omit::kEmpty);
}

template <class V, class R>
void HeaderFields(V& f, R& r) {
  f("key", "string", r.key);
  f("value", "string", r.value);
}

template <class V, class R>
void ConnectFields(V& f, R& r) {
  f("url", "string", r.url);
  f("security", "model.KafkaComponentSecurityConfig", r.security, Omit::kEmpty);
  f("headers", "[]model.KafkaHeaderProperty", r.headers, Omit::kEmpty);
}

template <class V, class R>
void SchemaRegistryFields(V& f, R& r) {
  f("url", "string", r.url);
  f("security", "model.KafkaComponentSecurityConfig", r.security, Omit::kEmpty);
  f("forceDelete", "bool", r.force_delete, Omit::kEmpty);
  f("headers", "[]model.KafkaHeaderProperty", r.headers, Omit::kEmpty);
}

template <class V, class R>
void AdditionalPropertyFields(V& f, R& r) {
  f("parameterName", "string", r.parameter_name);
  f("parameterValue", "string", r.parameter_value);
}

template <class V, class R>
void CertsFields(V& f, R& r) {
  f("location", "string", r.location, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

template <class V, class R>
void ArtemisSecurityFields(V& f, R& r) {
  f("protocol", "string", r.protocol, Omit::kEmpty);
  f("keystore", "model.CertsProperties", r.keystore, Omit::kEmpty);
  f("truststore", "model.CertsProperties", r.truststore, Omit::kEmpty);
}

template <class V, class R>
void EtcdCertsFields(V& f, R& r) {
  f("location", "string", r.location);
  f("password", "string", r.password);
}

template <class V, class R>
void EtcdSecurityFields(V& f, R& r) {
  f("type", "string", r.type);
  f("keystore", "model.EtcdCertsProperties", r.keystore, Omit::kEmpty);
  f("truststore", "model.EtcdCertsProperties", r.truststore, Omit::kEmpty);
  f("certificate", "string", r.certificate, Omit::kEmpty);
  f("keyCertificate", "string", r.key_certificate, Omit::kEmpty);
  f("certificateAuthority", "string", r.certificate_authority, Omit::kEmpty);
}

// The common part of the management records and of the typed models.

template <class V, class R>
void DTOBaseFields(V& f, R& r) {
  f("id", "int64", r.id, Omit::kEmpty);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled, Omit::kEmpty);
  f("verified", "bool", r.verified, Omit::kEmpty);
  f("lastError", "string", r.last_error, Omit::kEmpty);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

template <class V, class R>
void BaseBrokerFields(V& f, R& r) {
  f("id", "int64", r.id);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled);
  f("verified", "bool", r.verified);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

// Each kind's own fields.

template <class V, class R>
void KafkaOwnFields(V& f, R& r) {
  f("bootstrapServers", "string", r.bootstrap_servers);
  f("securityProperties", "model.KafkaSecurityProperties", r.security_properties, Omit::kEmpty);
  f("kafkaConnectProperties", "model.KafkaConnectProperties", r.kafka_connect_properties,
    Omit::kEmpty);
  f("schemaRegistryProperties", "model.KafkaSchemaRegistryProperties", r.schema_registry_properties,
    Omit::kEmpty);
  f("ksqlDbProperties", "model.KsqlDbProperties", r.ksql_db_properties, Omit::kEmpty);
  f("additionalProperties", "[]model.KafkaAdditionalProperty", r.additional_properties,
    Omit::kEmpty);
}

template <class V, class R>
void RabbitOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("vhost", "string", r.vhost, Omit::kEmpty);
  f("managementHost", "string", r.management_host, Omit::kEmpty);
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

template <class V, class R>
void ArtemisOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("managementAddress", "string", r.management_address, Omit::kEmpty);
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
  f("securityProperties", "model.SecurityProperties", r.security_properties, Omit::kEmpty);
}

template <class V, class R>
void UrlLoginOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

template <class V, class R>
void EtcdOwnFields(V& f, R& r) {
  f("host", "string", r.host);
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
  f("timeout", "string", r.timeout, Omit::kEmpty);
  f("securityProperties", "model.EtcdSecurityProperties", r.security_properties);
}

}  // namespace

// A record's reading and writing from its field list.
#define VORN_RECORD_JSON(Type, Fields)                                             \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {     \
    return ReadRecord(v, out, ctx, #Type, [](auto& f, Type& r) { Fields(f, r); }); \
  }                                                                                \
  Status ToJson(json::Writer& w, const Type& v) {                                  \
    return WriteRecord(w, v, [](auto& f, const Type& r) { Fields(f, r); });        \
  }

// A management record or typed model: the common part, then the kind's own fields.
#define VORN_BROKER_RECORD_JSON(Type, Base, Own)                               \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) { \
    return ReadRecord(v, out, ctx, #Type, [](auto& f, Type& r) {               \
      Base(f, r);                                                              \
      Own(f, r);                                                               \
    });                                                                        \
  }                                                                            \
  Status ToJson(json::Writer& w, const Type& v) {                              \
    return WriteRecord(w, v, [](auto& f, const Type& r) {                      \
      Base(f, r);                                                              \
      Own(f, r);                                                               \
    });                                                                        \
  }

VORN_RECORD_JSON(KafkaSecurityProperties, KafkaSecurityFields)
VORN_RECORD_JSON(KafkaComponentSecurityConfig, ComponentSecurityFields)
VORN_RECORD_JSON(KafkaHeaderProperty, HeaderFields)
VORN_RECORD_JSON(KafkaConnectProperties, ConnectFields)
VORN_RECORD_JSON(KafkaSchemaRegistryProperties, SchemaRegistryFields)
VORN_RECORD_JSON(KsqlDbProperties, ConnectFields)
VORN_RECORD_JSON(KafkaAdditionalProperty, AdditionalPropertyFields)
VORN_RECORD_JSON(CertsProperties, CertsFields)
VORN_RECORD_JSON(SecurityProperties, ArtemisSecurityFields)
VORN_RECORD_JSON(EtcdCertsProperties, EtcdCertsFields)
VORN_RECORD_JSON(EtcdSecurityProperties, EtcdSecurityFields)

VORN_BROKER_RECORD_JSON(KafkaBrokerDTO, DTOBaseFields, KafkaOwnFields)
VORN_BROKER_RECORD_JSON(RabbitBrokerDTO, DTOBaseFields, RabbitOwnFields)
VORN_BROKER_RECORD_JSON(ArtemisBrokerDTO, DTOBaseFields, ArtemisOwnFields)
VORN_BROKER_RECORD_JSON(NatsBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(RedisBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(TarantoolBrokerDTO, DTOBaseFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(EtcdBrokerDTO, DTOBaseFields, EtcdOwnFields)

VORN_BROKER_RECORD_JSON(KafkaBroker, BaseBrokerFields, KafkaOwnFields)
VORN_BROKER_RECORD_JSON(RabbitBroker, BaseBrokerFields, RabbitOwnFields)
VORN_BROKER_RECORD_JSON(ArtemisBroker, BaseBrokerFields, ArtemisOwnFields)
VORN_BROKER_RECORD_JSON(NatsBroker, BaseBrokerFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(RedisBroker, BaseBrokerFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(TarantoolBroker, BaseBrokerFields, UrlLoginOwnFields)
VORN_BROKER_RECORD_JSON(EtcdBroker, BaseBrokerFields, EtcdOwnFields)

#undef VORN_BROKER_RECORD_JSON
#undef VORN_RECORD_JSON

namespace {

template <class T>
Result<std::unique_ptr<BrokerDTOInterface>> DecodeKind(std::string_view data, const json::Value& v,
                                                       std::string_view kind) {
  auto dto = std::make_unique<T>();
  json::DecodeContext ctx(data);
  Status st = FromJson(v, *dto, ctx);
  if (st) st = ctx.Finish();
  if (!st) return FailWrap(fmt::format("failed to unmarshal {} broker", kind), st.error());
  return std::unique_ptr<BrokerDTOInterface>(std::move(dto));
}

// The member "type" alone, as a record with that one field reads it.
Result<std::string> ReadBrokerType(std::string_view data, const json::Value& v) {
  constexpr std::string_view kProbe = "struct { Type model.BrokerType \"json:\\\"type\\\"\" }";
  std::string type;
  if (v.is_null()) return type;
  auto mismatch = [&](const json::Value& bad, std::string_view field) -> Error {
    json::DecodeContext ctx(data, field.empty() ? kProbe : "model.BrokerType");
    if (field.empty()) {
      ctx.Mismatch(bad);
    } else {
      std::string ignored;
      (void)ctx.Field("", field, "model.BrokerType", bad, ignored);
    }
    return Error::Wrap("failed to unmarshal broker type", ctx.Finish().error());
  };
  if (!v.is_object()) return Fail(mismatch(v, ""));
  std::optional<Error> first;
  for (const json::Member& m : v.object()) {
    if (!json::EqualFold(m.key, "type")) continue;
    if (m.value.is_string()) {
      type = m.value.text();
    } else if (!m.value.is_null() && !first) {
      first = mismatch(m.value, "type");
    }
  }
  if (first) return Fail(*first);
  return type;
}

}  // namespace

Result<std::unique_ptr<BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view data) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(data));
  VORN_ASSIGN_OR_RETURN(std::string type, ReadBrokerType(data, v));
  if (type == kBrokerKafka) return DecodeKind<KafkaBrokerDTO>(data, v, type);
  if (type == kBrokerRabbitMQ) return DecodeKind<RabbitBrokerDTO>(data, v, type);
  if (type == kBrokerArtemis) return DecodeKind<ArtemisBrokerDTO>(data, v, type);
  if (type == kBrokerNats) return DecodeKind<NatsBrokerDTO>(data, v, type);
  if (type == kBrokerRedis) return DecodeKind<RedisBrokerDTO>(data, v, type);
  if (type == kBrokerTarantool) {
    return DecodeKind<TarantoolBrokerDTO>(data, v, type);
  }
  if (type == kBrokerEtcd) return DecodeKind<EtcdBrokerDTO>(data, v, type);
  return Failf("unknown broker type: {}", type);
}

Status BrokerDTOWrapper::UnmarshalJSON(std::string_view data) {
  VORN_ASSIGN_OR_RETURN(auto dto, UnmarshalBrokerDTO(data));
  broker = std::move(dto);
  return {};
}

namespace {

template <class T>
bool TryWrite(json::Writer& w, const BrokerDTOInterface& dto, Status& st) {
  const auto* p = dynamic_cast<const T*>(&dto);
  if (p == nullptr) return false;
  st = ToJson(w, *p);
  return true;
}

Status WriteDTO(json::Writer& w, const BrokerDTOInterface& dto) {
  Status st;
  if (TryWrite<KafkaBrokerDTO>(w, dto, st) || TryWrite<RabbitBrokerDTO>(w, dto, st) ||
      TryWrite<ArtemisBrokerDTO>(w, dto, st) || TryWrite<NatsBrokerDTO>(w, dto, st) ||
      TryWrite<RedisBrokerDTO>(w, dto, st) || TryWrite<TarantoolBrokerDTO>(w, dto, st) ||
      TryWrite<EtcdBrokerDTO>(w, dto, st)) {
    return st;
  }
  return Failf("unsupported broker type: {}", DynamicTypeName(dto));
}

}  // namespace

Status ToJson(json::Writer& w, const BrokerDTOWrapper& v) {
  if (!v.broker) {
    w.Null();
    return {};
  }
  return WriteDTO(w, *v.broker);
}

Result<std::string> MarshalBrokerDTO(const BrokerDTOInterface& dto) {
  json::Writer w;
  VORN_TRY(WriteDTO(w, dto));
  return w.Take();
}

std::string DynamicTypeName(const BrokerDTOInterface& dto) {
  const char* mangled = typeid(dto).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  // "vorn::core::model::KafkaBrokerDTO" is written as a pointer of the model package.
  constexpr std::string_view kPrefix = "vorn::core::model::";
  if (name.rfind(kPrefix, 0) == 0) return "*model." + name.substr(kPrefix.size());
  return "*" + name;
}

}  // namespace vorn::core::model
