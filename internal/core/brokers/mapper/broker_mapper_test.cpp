#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <gtest/gtest.h>

namespace vorn::core::mapper {
namespace {

using model::StringMap;

// The stored property map of a management record.
template <class DTO>
StringMap Stored(const DTO& dto) {
  BrokerMapper m;
  auto b = m.MapDTOToEntity(dto);
  EXPECT_TRUE(b) << (b ? "" : b.error().Text());
  return b ? b->properties.Map() : StringMap{};
}

model::Broker Record(std::string_view type, StringMap props) {
  model::Broker b;
  b.id = 9;
  b.name = "b";
  b.type = std::string(type);
  b.properties = model::EncryptedProperties(std::move(props));
  b.enabled = true;
  return b;
}

TEST(BrokerMapperTest, RecordFlagsAndFrame) {
  BrokerMapper m;
  model::NatsBrokerDTO dto;
  dto.name = "n";
  dto.type = "KAFKA";  // the record's concrete type decides the kind
  auto b = m.MapDTOToEntity(dto);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->type, "NATS");
  EXPECT_TRUE(b->enabled);
  EXPECT_FALSE(b->verified);
  EXPECT_EQ(b->properties.Map(), (StringMap{{"url", ""}}));

  dto.enabled = false;
  dto.id = 12;
  dto.last_error = "e";
  b = m.MapDTOToEntity(dto);
  EXPECT_FALSE(b->enabled);
  EXPECT_EQ(b->id, 12);
  EXPECT_EQ(b->last_error, "e");

  auto back = m.MapEntityToDTO(Record("KSQLDB", {}));
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error().Text(), "unsupported broker type: KSQLDB");
  auto list = m.MapEntitiesToDTOs({Record("NATS", {}), Record("nats", {})});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), "unsupported broker type: nats");

  auto dto_back = m.MapEntityToDTO(Record("NATS", {{"url", "u"}}));
  ASSERT_TRUE(dto_back);
  EXPECT_EQ((*dto_back)->GetEnabled(), true);
  EXPECT_EQ((*dto_back)->GetVerified(), false);
  EXPECT_EQ((*dto_back)->GetID(), 9);
}

TEST(BrokerMapperTest, KafkaSecurityKeysFollowTheProtocol) {
  model::KafkaBrokerDTO dto;
  dto.bootstrap_servers = "h:9092";
  model::KafkaSecurityProperties s;
  s.sasl_jaas_config = "jaas";
  s.sasl_mechanism = "PLAIN";
  s.truststore_location = "/t.jks";
  s.keystore_location = "/k.p12";
  s.cipher_suites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"};

  struct Case {
    const char* protocol;
    StringMap stored;
  };
  const Case cases[] = {
      {"PLAINTEXT", {{"bootstrap.servers", "h:9092"}, {"security.protocol", "PLAINTEXT"}}},
      {"", {{"bootstrap.servers", "h:9092"}}},
      {"SASL_PLAINTEXT",
       {{"bootstrap.servers", "h:9092"},
        {"security.protocol", "SASL_PLAINTEXT"},
        {"sasl.jaas.config", "jaas"},
        {"sasl.mechanism", "PLAIN"}}},
      {"SSL",
       {{"bootstrap.servers", "h:9092"},
        {"security.protocol", "SSL"},
        {"ssl.truststore.location", "/t.jks"},
        {"ssl.keystore.location", "/k.p12"},
        {"ssl.cipher.suites",
         "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_CHACHA20_POLY1305_SHA256"}}},
  };
  for (const Case& c : cases) {
    s.protocol = c.protocol;
    dto.security_properties = s;
    EXPECT_EQ(Stored(dto), c.stored) << c.protocol;
  }

  KafkaMapper km;
  auto none = km.MapEntityToDTO(Record("KAFKA", {{"bootstrap.servers", "h"}}));
  EXPECT_FALSE(none.security_properties);
  auto plain = km.MapEntityToDTO(Record(
      "KAFKA",
      {{"security.protocol", "PLAINTEXT"}, {"ssl.cipher.suites", "A, B"}, {"ssl.mtls", "TRUE"}}));
  ASSERT_TRUE(plain.security_properties);
  EXPECT_EQ(plain.security_properties->protocol, "PLAINTEXT");
  EXPECT_EQ(plain.security_properties->cipher_suites, (std::vector<std::string>{"A", " B"}));
  EXPECT_FALSE(plain.security_properties->mtls);
}

TEST(BrokerMapperTest, KafkaEcosystemBlocks) {
  model::KafkaBrokerDTO dto;
  model::KafkaComponentSecurityConfig ssl;
  ssl.type = "SSL";
  ssl.truststore_location = "/t.pem";
  dto.kafka_connect_properties = model::KafkaConnectProperties{"http://c", ssl, {}};
  dto.schema_registry_properties = model::KafkaSchemaRegistryProperties{"", ssl, false, {}};
  model::KafkaComponentSecurityConfig basic;
  basic.type = "BASIC";
  basic.username = "u";
  basic.password = "p";
  basic.token = "ignored";
  dto.ksql_db_properties = model::KsqlDbProperties{"http://q", basic, {{"H", "v"}}};
  EXPECT_EQ(Stored(dto), (StringMap{{"bootstrap.servers", ""},
                                    {"kafkaconnect.address", "http://c"},
                                    {"kafkaconnect.securityType", "SSL"},
                                    {"schemaregistry.address", ""},
                                    {"schemaregistry.permanentDeletions", "false"},
                                    {"schemaregistry.securityType", "SSL"},
                                    {"schemaregistry.ssl.truststore.location", "/t.pem"},
                                    {"schemaregistry.ssl.mtls", "false"},
                                    {"ksqldb.address", "http://q"},
                                    {"ksqldb.securityType", "BASIC"},
                                    {"ksqldb.username", "u"},
                                    {"ksqldb.password", "p"},
                                    {"ksqldb.header", R"([{"key":"H","value":"v"}])"}}));

  KafkaMapper km;
  auto back = km.MapEntityToDTO(Record("KAFKA", {{"kafkaconnect.address", "http://c"},
                                                 {"schemaregistry.address", ""},
                                                 {"ksqldb.address", "http://q"},
                                                 {"ksqldb.header", "not json"}}));
  ASSERT_TRUE(back.kafka_connect_properties);
  ASSERT_TRUE(back.kafka_connect_properties->security);
  EXPECT_EQ(back.kafka_connect_properties->security->type, "");
  EXPECT_FALSE(back.schema_registry_properties);
  ASSERT_TRUE(back.ksql_db_properties);
  EXPECT_TRUE(back.ksql_db_properties->headers.empty());
}

TEST(BrokerMapperTest, KafkaAdditionalPropertiesAndMetrics) {
  model::KafkaBrokerDTO dto;
  dto.bootstrap_servers = "given:1";
  dto.additional_properties = {{"bootstrap.servers", "override:2"},
                               {"metrics.port", "+9404"},
                               {"metrics.type", "JMX"},
                               {"metrics.ssl", "True"}};
  StringMap stored = Stored(dto);
  EXPECT_EQ(stored.at("bootstrap.servers"), "override:2");

  KafkaMapper km;
  model::Broker b = Record("KAFKA", stored);
  auto internal = km.MapEntityToInternal(b);
  ASSERT_TRUE(internal.metrics_config);
  EXPECT_EQ(internal.metrics_config->port, 9404);
  EXPECT_EQ(internal.metrics_config->type, "JMX");
  EXPECT_TRUE(internal.metrics_config->ssl);
  EXPECT_TRUE(internal.additional_properties.empty());
  EXPECT_TRUE(km.MapEntityToDTO(b).additional_properties.empty());

  for (const char* bad : {"9x", "", "+-1", "99999999999999999999"}) {
    b.properties.Set("metrics.port", bad);
    EXPECT_FALSE(km.MapEntityToInternal(b).metrics_config) << bad;
  }
}

TEST(BrokerMapperTest, OtherKindsKeys) {
  model::RedisBrokerDTO redis;
  struct UrlCase {
    const char* given;
    const char* stored;
  };
  for (const UrlCase& c :
       {UrlCase{"redis://h:1", "h:1"}, UrlCase{"rediss://h:1", "h:1"},
        UrlCase{"rediss://redis://h:1", "h:1"}, UrlCase{"REDIS://h:1", "REDIS://h:1"},
        UrlCase{"tcp://h:1", "tcp://h:1"}}) {
    redis.url = c.given;
    EXPECT_EQ(Stored(redis), (StringMap{{"url", c.stored}})) << c.given;
  }

  RabbitMapper rm;
  model::Broker rabbit = Record("RABBITMQ", {{"url", "amqp://h"}});
  EXPECT_EQ(rm.MapEntityToInternal(rabbit).vhost, "/");
  EXPECT_EQ(rm.MapEntityToDTO(rabbit).vhost, "");

  model::ArtemisBrokerDTO artemis;
  artemis.security_properties = model::SecurityProperties{"", model::CertsProperties{}, {}};
  EXPECT_EQ(Stored(artemis),
            (StringMap{{"url", ""}, {"ssl.keystore.location", ""}, {"ssl.keystore.password", ""}}));
  ArtemisMapper am;
  EXPECT_FALSE(am.MapEntityToDTO(Record("ARTEMIS", Stored(artemis))).security_properties);
  auto tls = am.MapEntityToDTO(
      Record("ARTEMIS", {{"security.protocol", "SSL"}, {"ssl.truststore.location", "/t"}}));
  ASSERT_TRUE(tls.security_properties);
  EXPECT_TRUE(tls.security_properties->truststore);
  EXPECT_FALSE(tls.security_properties->keystore);

  model::EtcdBrokerDTO etcd;
  etcd.host = "h:2379";
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"}}));
  EtcdMapper em;
  EXPECT_EQ(em.MapEntityToDTO(Record("ETCD", Stored(etcd))).security_properties->type, "NONE");
  model::EtcdSecurityProperties provided;
  provided.type = "PROVIDED";
  provided.certificate = "C";
  provided.keystore = model::EtcdCertsProperties{"/k", "p"};
  etcd.security_properties = provided;
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"},
                                     {"etcd.security.type", "PROVIDED"},
                                     {"etcd.certificate", "C"}}));
  provided.type = "LOCAL_STORAGE";
  etcd.security_properties = provided;
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"},
                                     {"etcd.security.type", "LOCAL_STORAGE"},
                                     {"etcd.keystore.location", "/k"},
                                     {"etcd.keystore.password", "p"}}));
  provided.type = "";
  etcd.security_properties = provided;
  EXPECT_EQ(em.MapEntityToDTO(Record("ETCD", Stored(etcd))).security_properties->type, "NONE");
}

}  // namespace
}  // namespace vorn::core::mapper

namespace vorn::core::mapper {
namespace {

TEST(BrokerMapperTest, SecretsAreMaskedAndRestored) {
  model::Broker stored;
  stored.properties = model::EncryptedProperties(StringMap{{"bootstrap.servers", "h:9092"},
                                                           {"sasl.jaas.config", "user pass"},
                                                           {"ssl.key.password", "kp"},
                                                           {"schemaregistry.token", "t"},
                                                           {"etcd.keyCertificate", "PEM"},
                                                           {"ksqldb.password", ""}});
  model::Broker masked = MaskSecrets(stored);
  EXPECT_EQ(masked.properties.Map(), (StringMap{{"bootstrap.servers", "h:9092"},
                                                {"sasl.jaas.config", "********"},
                                                {"ssl.key.password", "********"},
                                                {"schemaregistry.token", "********"},
                                                {"etcd.keyCertificate", "********"},
                                                {"ksqldb.password", ""}}));
  model::Broker updated;
  updated.properties = model::EncryptedProperties(StringMap{{"bootstrap.servers", "********"},
                                                            {"sasl.jaas.config", "********"},
                                                            {"ssl.key.password", "new"},
                                                            {"kafkaconnect.password", "********"}});
  RestoreMaskedSecrets(updated, stored);
  EXPECT_EQ(updated.properties.Map(), (StringMap{{"bootstrap.servers", "********"},
                                                 {"sasl.jaas.config", "user pass"},
                                                 {"ssl.key.password", "new"}}));
}

}  // namespace
}  // namespace vorn::core::mapper
