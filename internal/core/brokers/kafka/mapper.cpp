#include "internal/core/brokers/kafka/mapper.hpp"

#include "internal/core/brokers/kafka/json.hpp"
#include "internal/core/brokers/record_mapping.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::kafka {

std::string HeadersJSON(const std::vector<KafkaHeaderProperty>& headers) {
  json::Writer w;
  (void)json::ToJson(w, headers);  // texts only: cannot fail
  return w.Take();
}

std::optional<std::vector<KafkaHeaderProperty>> ReadHeadersJSON(const std::string& text) {
  std::vector<KafkaHeaderProperty> out;
  if (!json::Decode(text, out, "[]model.KafkaHeaderProperty")) return std::nullopt;
  return out;
}

namespace {

using core::brokers::BoolText;
using core::brokers::Join;
using core::brokers::ParseDecimal;
using core::brokers::SetNotEmpty;
using core::brokers::Split;
using core::model::Properties;

// Header JSON that does not read back gives no headers.
std::vector<KafkaHeaderProperty> ParseHeaders(const std::string& text) {
  if (text.empty()) return {};
  return ReadHeadersJSON(text).value_or(std::vector<KafkaHeaderProperty>{});
}

void MapSSLProperties(Properties& p, const KafkaSecurityProperties& s) {
  using namespace keys;
  SetNotEmpty(p, kTruststoreLocation, s.truststore_location);
  SetNotEmpty(p, kTruststorePassword, s.truststore_password);
  SetNotEmpty(p, kKeystoreLocation, s.keystore_location);
  SetNotEmpty(p, kKeystorePassword, s.keystore_password);
  SetNotEmpty(p, kKeyPassword, s.key_password);
  if (s.mtls) p.Set(kMTLS, "true");
  SetNotEmpty(p, kEndpointIdentificationAlgorithm, s.endpoint_identification_algorithm);
  SetNotEmpty(p, kCipherSuites, Join(s.cipher_suites));
  SetNotEmpty(p, kProtocols, Join(s.ssl_protocols));
}

void MapSecurityProperties(Properties& p, const KafkaSecurityProperties& s) {
  using namespace keys;
  SetNotEmpty(p, kSecurityProtocol, s.protocol);
  if (s.protocol == "SASL_SSL" || s.protocol == "SASL_PLAINTEXT") {
    SetNotEmpty(p, kSaslJaasConfig, s.sasl_jaas_config);
    SetNotEmpty(p, kSaslMechanism, s.sasl_mechanism);
  }
  if (s.protocol == "SASL_SSL" || s.protocol == "SSL") MapSSLProperties(p, s);
}

// The login part of an ecosystem block's security, shared by the three blocks.
void MapComponentLogin(Properties& p, std::string_view prefix,
                       const KafkaComponentSecurityConfig& s) {
  std::string pre(prefix);
  p.Set(pre + "securityType", s.type);
  if (s.type == "BASIC") {
    SetNotEmpty(p, pre + "username", s.username);
    SetNotEmpty(p, pre + "password", s.password);
  } else if (s.type == "BEARER") {
    SetNotEmpty(p, pre + "token", s.token);
  }
}

// The Kafka Connect or ksqlDB block under `prefix` ("kafkaconnect.", "ksqldb.").
void MapServiceBlock(Properties& p, const std::string& prefix, const KafkaServiceBlock& c) {
  p.Set(prefix + "address", c.url);
  if (c.security) MapComponentLogin(p, prefix, *c.security);
  if (!c.headers.empty()) p.Set(prefix + "header", HeadersJSON(c.headers));
}

void MapSchemaRegistryProperties(Properties& p, const KafkaSchemaRegistryProperties& c) {
  p.Set("schemaregistry.address", c.url);
  p.Set("schemaregistry.permanentDeletions", BoolText(c.force_delete));
  if (c.security) {
    const auto& s = *c.security;
    MapComponentLogin(p, "schemaregistry.", s);
    if (s.type == "SSL") {
      SetNotEmpty(p, "schemaregistry.ssl.truststore.location", s.truststore_location);
      SetNotEmpty(p, "schemaregistry.ssl.truststore.password", s.truststore_password);
      SetNotEmpty(p, "schemaregistry.ssl.keystore.location", s.keystore_location);
      SetNotEmpty(p, "schemaregistry.ssl.keystore.password", s.keystore_password);
      SetNotEmpty(p, "schemaregistry.ssl.key.password", s.key_password);
      p.Set("schemaregistry.ssl.mtls", BoolText(s.mtls));
      SetNotEmpty(p, "schemaregistry.ssl.endpoint.identification.algorithm",
                  s.endpoint_identification_algorithm);
    }
  }
  if (!c.headers.empty()) p.Set("schemaregistry.header", HeadersJSON(c.headers));
}

std::optional<KafkaSecurityProperties> BuildSecurityProperties(const Properties& p) {
  using namespace keys;
  std::string protocol = p.Get(kSecurityProtocol);
  if (protocol.empty()) return std::nullopt;
  KafkaSecurityProperties s;
  s.protocol = protocol;
  s.sasl_mechanism = p.Get(kSaslMechanism);
  s.sasl_jaas_config = p.Get(kSaslJaasConfig);
  s.truststore_location = p.Get(kTruststoreLocation);
  s.truststore_password = p.Get(kTruststorePassword);
  s.keystore_location = p.Get(kKeystoreLocation);
  s.keystore_password = p.Get(kKeystorePassword);
  s.key_password = p.Get(kKeyPassword);
  s.mtls = p.Get(kMTLS) == "true";
  s.endpoint_identification_algorithm = p.Get(kEndpointIdentificationAlgorithm);
  s.cipher_suites = Split(p.Get(kCipherSuites));
  s.ssl_protocols = Split(p.Get(kProtocols));
  return s;
}

KafkaComponentSecurityConfig BuildComponentLogin(const Properties& p, std::string_view prefix) {
  std::string pre(prefix);
  KafkaComponentSecurityConfig s;
  s.type = p.Get(pre + "securityType");
  s.username = p.Get(pre + "username");
  s.password = p.Get(pre + "password");
  s.token = p.Get(pre + "token");
  return s;
}

// The Kafka Connect or ksqlDB block under `prefix`: present when an address is stored.
template <class Block>
std::optional<Block> BuildServiceBlock(const Properties& p, const std::string& prefix) {
  std::string url = p.Get(prefix + "address");
  if (url.empty()) return std::nullopt;
  Block c;
  c.url = url;
  c.security = BuildComponentLogin(p, prefix);
  c.headers = ParseHeaders(p.Get(prefix + "header"));
  return c;
}

std::optional<KafkaSchemaRegistryProperties> BuildSchemaRegistryProperties(const Properties& p) {
  std::string url = p.Get("schemaregistry.address");
  if (url.empty()) return std::nullopt;
  KafkaSchemaRegistryProperties c;
  c.url = url;
  KafkaComponentSecurityConfig s = BuildComponentLogin(p, "schemaregistry.");
  s.truststore_location = p.Get("schemaregistry.ssl.truststore.location");
  s.truststore_password = p.Get("schemaregistry.ssl.truststore.password");
  s.keystore_location = p.Get("schemaregistry.ssl.keystore.location");
  s.keystore_password = p.Get("schemaregistry.ssl.keystore.password");
  s.key_password = p.Get("schemaregistry.ssl.key.password");
  s.mtls = p.Get("schemaregistry.ssl.mtls") == "true";
  s.endpoint_identification_algorithm =
      p.Get("schemaregistry.ssl.endpoint.identification.algorithm");
  c.security = std::move(s);
  c.force_delete = p.Get("schemaregistry.permanentDeletions") == "true";
  c.headers = ParseHeaders(p.Get("schemaregistry.header"));
  return c;
}

std::optional<KafkaMetricsConfig> BuildMetricsConfig(const Properties& p) {
  using namespace keys;
  auto port = ParseDecimal(p.Get(kMetricsPort));
  if (!port) return std::nullopt;
  KafkaMetricsConfig m;
  m.port = *port;
  m.type = p.Get(kMetricsType);
  m.ssl = json::EqualFold(p.Get(kMetricsSSL), "true");
  m.username = p.Get(kMetricsUsername);
  m.password = p.Get(kMetricsPassword);
  return m;
}

void ReadKafkaFields(KafkaFields& f, const Properties& p) {
  f.bootstrap_servers = p.Get(keys::kBootstrapServers);
  f.security_properties = BuildSecurityProperties(p);
  f.kafka_connect_properties = BuildServiceBlock<KafkaConnectProperties>(p, "kafkaconnect.");
  f.schema_registry_properties = BuildSchemaRegistryProperties(p);
  f.ksql_db_properties = BuildServiceBlock<KsqlDbProperties>(p, "ksqldb.");
  f.additional_properties.clear();
}

void WriteKafkaKeys(Properties& p, const KafkaBrokerDTO& dto) {
  p.Set(keys::kBootstrapServers, dto.bootstrap_servers);
  if (dto.security_properties) MapSecurityProperties(p, *dto.security_properties);
  if (dto.kafka_connect_properties) {
    MapServiceBlock(p, "kafkaconnect.", *dto.kafka_connect_properties);
  }
  if (dto.schema_registry_properties) {
    MapSchemaRegistryProperties(p, *dto.schema_registry_properties);
  }
  if (dto.ksql_db_properties) MapServiceBlock(p, "ksqldb.", *dto.ksql_db_properties);
  // Written last: an additional property overrides a key written above.
  for (const auto& a : dto.additional_properties) p.Set(a.parameter_name, a.parameter_value);
}

void FinishKafkaModel(KafkaBroker& m, const Properties& p) {
  m.metrics_config = BuildMetricsConfig(p);
}

}  // namespace

KafkaMapper::KafkaMapper()
    : FieldsMapper(kType, WriteKafkaKeys, ReadKafkaFields, FinishKafkaModel) {}

}  // namespace vorn::kafka
