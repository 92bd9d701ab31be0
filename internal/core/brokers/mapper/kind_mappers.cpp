#include "internal/core/brokers/mapper/kind_mappers.hpp"

#include <charconv>

#include "internal/core/model/broker_json.hpp"

namespace vorn::core::mapper {
namespace {

using model::Broker;
using model::Properties;

// The record's property map, created empty when the record has none.
Properties& Props(Broker& b) {
  if (b.properties.Absent()) b.properties = model::EncryptedProperties(model::StringMap{});
  return b.properties;
}

void SetNotEmpty(Properties& p, std::string_view key, const std::string& value) {
  if (!value.empty()) p.Set(key, value);
}

std::string BoolText(bool b) { return b ? "true" : "false"; }

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

// Split on "," with nothing trimmed; an empty text gives no items.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string HeadersJSON(const std::vector<model::KafkaHeaderProperty>& headers) {
  json::Writer w;
  (void)json::ToJson(w, headers);  // texts only: cannot fail
  return w.Take();
}

// Header JSON that does not read back gives no headers.
std::vector<model::KafkaHeaderProperty> ParseHeaders(const std::string& text) {
  std::vector<model::KafkaHeaderProperty> out;
  if (text.empty()) return out;
  if (!json::Decode(text, out, "[]model.KafkaHeaderProperty")) out.clear();
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) { return json::EqualFold(a, b); }

// A decimal integer: an optional sign and digits, within 64 bits.
std::optional<int64_t> ParseDecimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  int64_t n = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), n);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

// The common part of a management record from a stored record: every flag present.
template <class DTO>
void FillDTOBase(DTO& dto, const Broker& b) {
  dto.id = b.id;
  dto.name = b.name;
  dto.type = b.type;
  dto.enabled = b.enabled;
  dto.verified = b.verified;
  dto.last_error = b.last_error;
  dto.warnings = b.warnings.Get();
}

template <class M>
void FillBase(M& m, const Broker& b) {
  m.id = b.id;
  m.name = b.name;
  m.type = b.type;
  m.enabled = b.enabled;
  m.verified = b.verified;
  m.warnings = b.warnings.Get();
}

// The frame every kind's writing shares: kind and name first, the flag last.
template <class DTO, class Keys>
void MapFrame(Broker& b, const DTO& dto, std::string_view kind, Keys keys) {
  b.type = model::BrokerType(kind);
  b.name = dto.name;
  keys(Props(b));
  if (dto.enabled) b.enabled = *dto.enabled;
}

// Kafka ---------------------------------------------------------------------------------------

void MapSSLProperties(Properties& p, const model::KafkaSecurityProperties& s) {
  using namespace kafka_keys;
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

void MapSecurityProperties(Properties& p, const model::KafkaSecurityProperties& s) {
  using namespace kafka_keys;
  SetNotEmpty(p, kSecurityProtocol, s.protocol);
  if (s.protocol == "SASL_SSL" || s.protocol == "SASL_PLAINTEXT") {
    SetNotEmpty(p, kSaslJaasConfig, s.sasl_jaas_config);
    SetNotEmpty(p, kSaslMechanism, s.sasl_mechanism);
  }
  if (s.protocol == "SASL_SSL" || s.protocol == "SSL") MapSSLProperties(p, s);
}

// The login part of an ecosystem block's security, shared by the three blocks.
void MapComponentLogin(Properties& p, std::string_view prefix,
                       const model::KafkaComponentSecurityConfig& s) {
  std::string pre(prefix);
  p.Set(pre + "securityType", s.type);
  if (s.type == "BASIC") {
    SetNotEmpty(p, pre + "username", s.username);
    SetNotEmpty(p, pre + "password", s.password);
  } else if (s.type == "BEARER") {
    SetNotEmpty(p, pre + "token", s.token);
  }
}

void MapKafkaConnectProperties(Properties& p, const model::KafkaConnectProperties& c) {
  p.Set("kafkaconnect.address", c.url);
  if (c.security) MapComponentLogin(p, "kafkaconnect.", *c.security);
  if (!c.headers.empty()) p.Set("kafkaconnect.header", HeadersJSON(c.headers));
}

void MapSchemaRegistryProperties(Properties& p, const model::KafkaSchemaRegistryProperties& c) {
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

void MapKsqlDbProperties(Properties& p, const model::KsqlDbProperties& c) {
  p.Set("ksqldb.address", c.url);
  if (c.security) MapComponentLogin(p, "ksqldb.", *c.security);
  if (!c.headers.empty()) p.Set("ksqldb.header", HeadersJSON(c.headers));
}

std::optional<model::KafkaSecurityProperties> BuildSecurityProperties(const Properties& p) {
  using namespace kafka_keys;
  std::string protocol = p.Get(kSecurityProtocol);
  if (protocol.empty()) return std::nullopt;
  model::KafkaSecurityProperties s;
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

model::KafkaComponentSecurityConfig BuildComponentLogin(const Properties& p,
                                                        std::string_view prefix) {
  std::string pre(prefix);
  model::KafkaComponentSecurityConfig s;
  s.type = p.Get(pre + "securityType");
  s.username = p.Get(pre + "username");
  s.password = p.Get(pre + "password");
  s.token = p.Get(pre + "token");
  return s;
}

std::optional<model::KafkaConnectProperties> BuildKafkaConnectProperties(const Properties& p) {
  std::string url = p.Get("kafkaconnect.address");
  if (url.empty()) return std::nullopt;
  model::KafkaConnectProperties c;
  c.url = url;
  c.security = BuildComponentLogin(p, "kafkaconnect.");
  c.headers = ParseHeaders(p.Get("kafkaconnect.header"));
  return c;
}

std::optional<model::KafkaSchemaRegistryProperties> BuildSchemaRegistryProperties(
    const Properties& p) {
  std::string url = p.Get("schemaregistry.address");
  if (url.empty()) return std::nullopt;
  model::KafkaSchemaRegistryProperties c;
  c.url = url;
  model::KafkaComponentSecurityConfig s = BuildComponentLogin(p, "schemaregistry.");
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

std::optional<model::KsqlDbProperties> BuildKsqlDbProperties(const Properties& p) {
  std::string url = p.Get("ksqldb.address");
  if (url.empty()) return std::nullopt;
  model::KsqlDbProperties c;
  c.url = url;
  c.security = BuildComponentLogin(p, "ksqldb.");
  c.headers = ParseHeaders(p.Get("ksqldb.header"));
  return c;
}

std::optional<model::KafkaMetricsConfig> BuildMetricsConfig(const Properties& p) {
  using namespace kafka_keys;
  auto port = ParseDecimal(p.Get(kMetricsPort));
  if (!port) return std::nullopt;
  model::KafkaMetricsConfig m;
  m.port = *port;
  m.type = p.Get(kMetricsType);
  m.ssl = EqualFold(p.Get(kMetricsSSL), "true");
  m.username = p.Get(kMetricsUsername);
  m.password = p.Get(kMetricsPassword);
  return m;
}

void ReadKafkaFields(model::KafkaFields& f, const Properties& p) {
  f.bootstrap_servers = p.Get(kafka_keys::kBootstrapServers);
  f.security_properties = BuildSecurityProperties(p);
  f.kafka_connect_properties = BuildKafkaConnectProperties(p);
  f.schema_registry_properties = BuildSchemaRegistryProperties(p);
  f.ksql_db_properties = BuildKsqlDbProperties(p);
  f.additional_properties.clear();
}

// Artemis -------------------------------------------------------------------------------------

std::optional<model::SecurityProperties> BuildArtemisSecurity(const Properties& p) {
  std::string protocol = p.Get("security.protocol");
  if (protocol.empty()) return std::nullopt;
  model::SecurityProperties s;
  s.protocol = protocol;
  if (std::string loc = p.Get("ssl.keystore.location"); !loc.empty()) {
    s.keystore = model::CertsProperties{loc, p.Get("ssl.keystore.password")};
  }
  if (std::string loc = p.Get("ssl.truststore.location"); !loc.empty()) {
    s.truststore = model::CertsProperties{loc, p.Get("ssl.truststore.password")};
  }
  return s;
}

void ReadArtemisFields(model::ArtemisFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.management_address = p.Get("artemis.management.address");
  f.username = p.Get("artemis.username");
  f.password = p.Get("artemis.password");
  f.security_properties = BuildArtemisSecurity(p);
}

// Rabbit, NATS, Redis, Tarantool ----------------------------------------------------------------

void ReadRabbitFields(model::RabbitFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.vhost = p.Get("rabbitmq.vhost");
  f.management_host = p.Get("rabbitmq.management.host");
  f.username = p.Get("rabbitmq.username");
  f.password = p.Get("rabbitmq.password");
}

void ReadLoginFields(model::UrlLoginFields& f, const Properties& p, std::string_view prefix) {
  f.url = p.Get("url");
  f.username = p.Get(std::string(prefix) + "username");
  f.password = p.Get(std::string(prefix) + "password");
}

void WriteLoginFields(Properties& p, const model::UrlLoginFields& f, std::string_view prefix) {
  SetNotEmpty(p, std::string(prefix) + "username", f.username);
  SetNotEmpty(p, std::string(prefix) + "password", f.password);
}

std::string StripRedisScheme(std::string url) {
  for (std::string_view scheme : {"rediss://", "redis://"}) {
    if (url.compare(0, scheme.size(), scheme) == 0) url.erase(0, scheme.size());
  }
  return url;
}

// etcd ----------------------------------------------------------------------------------------

void WriteEtcdSecurity(Properties& p, const model::EtcdSecurityProperties& s) {
  p.Set("etcd.security.type", s.type);
  if (s.type == "PROVIDED") {
    SetNotEmpty(p, "etcd.certificate", s.certificate);
    SetNotEmpty(p, "etcd.keyCertificate", s.key_certificate);
    SetNotEmpty(p, "etcd.certificateAuthority", s.certificate_authority);
  } else if (s.type == "LOCAL_STORAGE") {
    if (s.keystore) {
      p.Set("etcd.keystore.location", s.keystore->location);
      p.Set("etcd.keystore.password", s.keystore->password);
    }
    if (s.truststore) {
      p.Set("etcd.truststore.location", s.truststore->location);
      p.Set("etcd.truststore.password", s.truststore->password);
    }
  }
}

model::EtcdSecurityProperties BuildEtcdSecurity(const Properties& p) {
  model::EtcdSecurityProperties s;
  s.type = p.Get("etcd.security.type");
  if (s.type.empty()) s.type = "NONE";
  if (s.type == "PROVIDED") {
    s.certificate = p.Get("etcd.certificate");
    s.key_certificate = p.Get("etcd.keyCertificate");
    s.certificate_authority = p.Get("etcd.certificateAuthority");
  } else if (s.type == "LOCAL_STORAGE") {
    if (std::string loc = p.Get("etcd.keystore.location"); !loc.empty()) {
      s.keystore = model::EtcdCertsProperties{loc, p.Get("etcd.keystore.password")};
    }
    if (std::string loc = p.Get("etcd.truststore.location"); !loc.empty()) {
      s.truststore = model::EtcdCertsProperties{loc, p.Get("etcd.truststore.password")};
    }
  }
  return s;
}

void ReadEtcdFields(model::EtcdFields& f, const Properties& p) {
  f.host = p.Get("etcd.host");
  f.username = p.Get("etcd.username");
  f.password = p.Get("etcd.password");
  f.timeout = p.Get("etcd.timeout");
  f.security_properties = BuildEtcdSecurity(p);
}

}  // namespace

// Kafka -----------------------------------------------------------------------------------------

void KafkaMapper::MapDTOToBroker(Broker& broker, const model::KafkaBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerKafka, [&](Properties& p) {
    p.Set(kafka_keys::kBootstrapServers, dto.bootstrap_servers);
    if (dto.security_properties) MapSecurityProperties(p, *dto.security_properties);
    if (dto.kafka_connect_properties) MapKafkaConnectProperties(p, *dto.kafka_connect_properties);
    if (dto.schema_registry_properties) {
      MapSchemaRegistryProperties(p, *dto.schema_registry_properties);
    }
    if (dto.ksql_db_properties) MapKsqlDbProperties(p, *dto.ksql_db_properties);
    // Written last: an additional property overrides a key written above.
    for (const auto& a : dto.additional_properties) p.Set(a.parameter_name, a.parameter_value);
  });
}

model::KafkaBrokerDTO KafkaMapper::MapEntityToDTO(const Broker& broker) const {
  model::KafkaBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadKafkaFields(dto, broker.properties);
  return dto;
}

model::KafkaBroker KafkaMapper::MapEntityToInternal(const Broker& broker) const {
  model::KafkaBroker m;
  FillBase(m, broker);
  ReadKafkaFields(m, broker.properties);
  m.metrics_config = BuildMetricsConfig(broker.properties);
  return m;
}

// RabbitMQ --------------------------------------------------------------------------------------

void RabbitMapper::MapDTOToBroker(Broker& broker, const model::RabbitBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerRabbitMQ, [&](Properties& p) {
    p.Set("url", dto.url);
    SetNotEmpty(p, "rabbitmq.vhost", dto.vhost);
    SetNotEmpty(p, "rabbitmq.management.host", dto.management_host);
    SetNotEmpty(p, "rabbitmq.username", dto.username);
    SetNotEmpty(p, "rabbitmq.password", dto.password);
  });
}

model::RabbitBrokerDTO RabbitMapper::MapEntityToDTO(const Broker& broker) const {
  model::RabbitBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadRabbitFields(dto, broker.properties);
  return dto;
}

model::RabbitBroker RabbitMapper::MapEntityToInternal(const Broker& broker) const {
  model::RabbitBroker m;
  FillBase(m, broker);
  ReadRabbitFields(m, broker.properties);
  if (m.vhost.empty()) m.vhost = "/";
  return m;
}

// Artemis ---------------------------------------------------------------------------------------

void ArtemisMapper::MapDTOToBroker(Broker& broker, const model::ArtemisBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerArtemis, [&](Properties& p) {
    p.Set("url", dto.url);
    SetNotEmpty(p, "artemis.management.address", dto.management_address);
    SetNotEmpty(p, "artemis.username", dto.username);
    SetNotEmpty(p, "artemis.password", dto.password);
    if (const auto& s = dto.security_properties) {
      SetNotEmpty(p, "security.protocol", s->protocol);
      // The store keys are written whatever the protocol; they read back only with one.
      if (s->keystore) {
        p.Set("ssl.keystore.location", s->keystore->location);
        p.Set("ssl.keystore.password", s->keystore->password);
      }
      if (s->truststore) {
        p.Set("ssl.truststore.location", s->truststore->location);
        p.Set("ssl.truststore.password", s->truststore->password);
      }
    }
  });
}

model::ArtemisBrokerDTO ArtemisMapper::MapEntityToDTO(const Broker& broker) const {
  model::ArtemisBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadArtemisFields(dto, broker.properties);
  return dto;
}

model::ArtemisBroker ArtemisMapper::MapEntityToInternal(const Broker& broker) const {
  model::ArtemisBroker m;
  FillBase(m, broker);
  ReadArtemisFields(m, broker.properties);
  return m;
}

// NATS ------------------------------------------------------------------------------------------

void NatsMapper::MapDTOToBroker(Broker& broker, const model::NatsBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerNats, [&](Properties& p) {
    p.Set("url", dto.url);
    WriteLoginFields(p, dto, "nats.");
  });
}

model::NatsBrokerDTO NatsMapper::MapEntityToDTO(const Broker& broker) const {
  model::NatsBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadLoginFields(dto, broker.properties, "nats.");
  return dto;
}

model::NatsBroker NatsMapper::MapEntityToInternal(const Broker& broker) const {
  model::NatsBroker m;
  FillBase(m, broker);
  ReadLoginFields(m, broker.properties, "nats.");
  return m;
}

// Redis -----------------------------------------------------------------------------------------

void RedisMapper::MapDTOToBroker(Broker& broker, const model::RedisBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerRedis, [&](Properties& p) {
    p.Set("url", StripRedisScheme(dto.url));
    WriteLoginFields(p, dto, "");
  });
}

model::RedisBrokerDTO RedisMapper::MapEntityToDTO(const Broker& broker) const {
  model::RedisBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadLoginFields(dto, broker.properties, "");
  return dto;
}

model::RedisBroker RedisMapper::MapEntityToInternal(const Broker& broker) const {
  model::RedisBroker m;
  FillBase(m, broker);
  ReadLoginFields(m, broker.properties, "");
  return m;
}

// Tarantool -------------------------------------------------------------------------------------

void TarantoolMapper::MapDTOToBroker(Broker& broker, const model::TarantoolBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerTarantool, [&](Properties& p) {
    p.Set("url", dto.url);
    WriteLoginFields(p, dto, "tarantool.");
  });
}

model::TarantoolBrokerDTO TarantoolMapper::MapEntityToDTO(const Broker& broker) const {
  model::TarantoolBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadLoginFields(dto, broker.properties, "tarantool.");
  return dto;
}

model::TarantoolBroker TarantoolMapper::MapEntityToInternal(const Broker& broker) const {
  model::TarantoolBroker m;
  FillBase(m, broker);
  ReadLoginFields(m, broker.properties, "tarantool.");
  return m;
}

// etcd ------------------------------------------------------------------------------------------

void EtcdMapper::MapDTOToBroker(Broker& broker, const model::EtcdBrokerDTO& dto) const {
  MapFrame(broker, dto, model::kBrokerEtcd, [&](Properties& p) {
    p.Set("etcd.host", dto.host);
    SetNotEmpty(p, "etcd.username", dto.username);
    SetNotEmpty(p, "etcd.password", dto.password);
    SetNotEmpty(p, "etcd.timeout", dto.timeout);
    if (dto.security_properties) WriteEtcdSecurity(p, *dto.security_properties);
  });
}

model::EtcdBrokerDTO EtcdMapper::MapEntityToDTO(const Broker& broker) const {
  model::EtcdBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadEtcdFields(dto, broker.properties);
  return dto;
}

model::EtcdBroker EtcdMapper::MapEntityToInternal(const Broker& broker) const {
  model::EtcdBroker m;
  FillBase(m, broker);
  ReadEtcdFields(m, broker.properties);
  return m;
}

}  // namespace vorn::core::mapper
