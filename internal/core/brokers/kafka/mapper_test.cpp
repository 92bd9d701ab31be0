#include "internal/core/brokers/kafka/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::kafka {
namespace {

using core::mapper::testing::Record;
using core::mapper::testing::Stored;
using core::model::StringMap;

TEST(KafkaMapperTest, SecurityKeysFollowTheProtocol) {
  KafkaBrokerDTO dto;
  dto.bootstrap_servers = "h:9092";
  KafkaSecurityProperties s;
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

TEST(KafkaMapperTest, EcosystemBlocks) {
  KafkaBrokerDTO dto;
  KafkaComponentSecurityConfig ssl;
  ssl.type = "SSL";
  ssl.truststore_location = "/t.pem";
  dto.kafka_connect_properties = KafkaConnectProperties{"http://c", ssl, {}};
  dto.schema_registry_properties = KafkaSchemaRegistryProperties{"", ssl, false, {}};
  KafkaComponentSecurityConfig basic;
  basic.type = "BASIC";
  basic.username = "u";
  basic.password = "p";
  basic.token = "ignored";
  dto.ksql_db_properties = KsqlDbProperties{"http://q", basic, {{"H", "v"}}};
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

TEST(KafkaMapperTest, AdditionalPropertiesAndMetrics) {
  KafkaBrokerDTO dto;
  dto.bootstrap_servers = "given:1";
  dto.additional_properties = {{"bootstrap.servers", "override:2"},
                               {"metrics.port", "+9404"},
                               {"metrics.type", "JMX"},
                               {"metrics.ssl", "True"}};
  StringMap stored = Stored(dto);
  EXPECT_EQ(stored.at("bootstrap.servers"), "override:2");

  KafkaMapper km;
  core::model::Broker b = Record("KAFKA", stored);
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

}  // namespace
}  // namespace vorn::kafka
