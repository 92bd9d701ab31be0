/*
 * Lists the JSON fields of the Kafka settings records, one template per shape of record. Each
 * template calls the visitor f with the JSON key, a type name, the member and, for optional
 * fields, Omit::kEmpty. The macros at the end bind each list to its record, and shared parts are
 * lists that other lists call. Keys are the stored and exchanged names, so changing one breaks
 * existing JSON.
 */
#include "internal/core/brokers/kafka/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::kafka {
namespace {

using core::brokers::Omit;

// The trust and key stores of the cluster's and of its components' TLS settings.
template <class V, class R>
void KeyStoreFields(V& f, R& r) {
  // Called from both security lists, so a record passed here must have all five members or it does
  // not compile.
  f("truststoreLocation", "string", r.truststore_location, Omit::kEmpty);
  f("truststorePassword", "string", r.truststore_password, Omit::kEmpty);
  f("keystoreLocation", "string", r.keystore_location, Omit::kEmpty);
  f("keystorePassword", "string", r.keystore_password, Omit::kEmpty);
  f("keyPassword", "string", r.key_password, Omit::kEmpty);
}

template <class V, class R>
void KafkaSecurityFields(V& f, R& r) {
  f("protocol", "string", r.protocol);
  f("saslMechanism", "string", r.sasl_mechanism, Omit::kEmpty);
  f("saslJaasConfig", "string", r.sasl_jaas_config, Omit::kEmpty);
  KeyStoreFields(f, r);
  // Spelled "mTls" here but "mTLS" in the component settings; the two keys are not
  // interchangeable.
  f("mTls", "bool", r.mtls, Omit::kEmpty);
  f("endpointIdentificationAlgorithm", "string", r.endpoint_identification_algorithm, Omit::kEmpty);
  f("cipherSuites", "[]string", r.cipher_suites, Omit::kEmpty);
  // The key "protocols" holds ssl_protocols and is separate from the single "protocol" above.
  f("protocols", "[]string", r.ssl_protocols, Omit::kEmpty);
}

template <class V, class R>
void ComponentSecurityFields(V& f, R& r) {
  f("type", "string", r.type);
  core::brokers::LoginFields(f, r);
  f("token", "string", r.token, Omit::kEmpty);
  KeyStoreFields(f, r);
  f("mTLS", "bool", r.mtls, Omit::kEmpty);
  f("endpointIdentificationAlgorithm", "string", r.endpoint_identification_algorithm, Omit::kEmpty);
}

template <class V, class R>
void HeaderFields(V& f, R& r) {
  f("key", "string", r.key);
  f("value", "string", r.value);
}

// Serves both Kafka Connect and ksqlDB, so a field added here must exist in both records.
template <class V, class R>
void ConnectFields(V& f, R& r) {
  f("url", "string", r.url);
  f("security", "model.KafkaComponentSecurityConfig", r.security, Omit::kEmpty);
  f("headers", "[]model.KafkaHeaderProperty", r.headers, Omit::kEmpty);
}

// Repeats the three Connect fields around forceDelete, which the shared list cannot take because
// the other two records do not use it.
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

// Bound to the DTO and the broker record alike, so both need these members under the same names.
// The nested records named here have their own bindings below.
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

}  // namespace

VORN_RECORD_JSON(KafkaSecurityProperties, KafkaSecurityFields)
VORN_RECORD_JSON(KafkaComponentSecurityConfig, ComponentSecurityFields)
VORN_RECORD_JSON(KafkaHeaderProperty, HeaderFields)
VORN_RECORD_JSON(KafkaConnectProperties, ConnectFields)
VORN_RECORD_JSON(KafkaSchemaRegistryProperties, SchemaRegistryFields)
VORN_RECORD_JSON(KsqlDbProperties, ConnectFields)
VORN_RECORD_JSON(KafkaAdditionalProperty, AdditionalPropertyFields)
VORN_KIND_RECORDS_JSON(KafkaBrokerDTO, KafkaBroker, KafkaOwnFields)

}  // namespace vorn::kafka
