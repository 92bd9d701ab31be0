// The Kafka mapper's property keys, one case a line.
#include "internal/core/brokers/kafka/mapper.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::kafka {
namespace {

namespace model = core::model;

// A Kafka record with every security setting, under the given protocol.
std::string KafkaRecord(std::string_view protocol) {
  return R"({"bootstrapServers":"h:9092","securityProperties":{"protocol":")" +
         std::string(protocol) +
         R"(","saslJaasConfig":"jaas","saslMechanism":"PLAIN","truststoreLocation":"/t.jks",)"
         R"("keystoreLocation":"/k.p12","cipherSuites":["TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",)"
         R"("TLS_CHACHA20_POLY1305_SHA256"]}})";
}

TEST(BrokerMappersTest, KafkaKeys) {
  core::mapper::testing::ExpectMapperCases({
      // Kafka: the security keys follow the protocol.
      {"kafka PLAINTEXT",
       "KAFKA",
       KafkaRecord("PLAINTEXT"),
       {{"bootstrap.servers", "h:9092"}, {"security.protocol", "PLAINTEXT"}},
       "",
       {}},
      {"kafka no protocol", "KAFKA", KafkaRecord(""), {{"bootstrap.servers", "h:9092"}}, "", {}},
      {"kafka SASL_PLAINTEXT",
       "KAFKA",
       KafkaRecord("SASL_PLAINTEXT"),
       {{"bootstrap.servers", "h:9092"},
        {"security.protocol", "SASL_PLAINTEXT"},
        {"sasl.jaas.config", "jaas"},
        {"sasl.mechanism", "PLAIN"}},
       "",
       {}},
      {"kafka SSL",
       "KAFKA",
       KafkaRecord("SSL"),
       {{"bootstrap.servers", "h:9092"},
        {"security.protocol", "SSL"},
        {"ssl.truststore.location", "/t.jks"},
        {"ssl.keystore.location", "/k.p12"},
        {"ssl.cipher.suites",
         "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,TLS_CHACHA20_POLY1305_SHA256"}},
       "",
       {}},
      {"kafka without security",
       "KAFKA",
       "",
       {{"bootstrap.servers", "h"}},
       R"({"securityProperties":null})",
       {}},
      {"kafka cipher suites and mTLS read back",
       "KAFKA",
       "",
       {{"security.protocol", "PLAINTEXT"}, {"ssl.cipher.suites", "A, B"}, {"ssl.mtls", "TRUE"}},
       R"({"securityProperties":{"protocol":"PLAINTEXT","cipherSuites":["A"," B"],"mTls":null}})",
       {}},

      // Kafka: the ecosystem blocks.
      {"kafka ecosystem blocks",
       "KAFKA",
       R"({"kafkaConnectProperties":{"url":"http://c",
             "security":{"type":"SSL","truststoreLocation":"/t.pem"}},
           "schemaRegistryProperties":{"url":"",
             "security":{"type":"SSL","truststoreLocation":"/t.pem"},"forceDelete":false},
           "ksqlDbProperties":{"url":"http://q",
             "security":{"type":"BASIC","username":"u","password":"p","token":"ignored"},
             "headers":[{"key":"H","value":"v"}]}})",
       {{"bootstrap.servers", ""},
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
        {"ksqldb.header", R"([{"key":"H","value":"v"}])"}},
       "",
       {}},
      {"kafka ecosystem blocks read back",
       "KAFKA",
       "",
       {{"kafkaconnect.address", "http://c"},
        {"schemaregistry.address", ""},
        {"ksqldb.address", "http://q"},
        {"ksqldb.header", "not json"}},
       R"({"kafkaConnectProperties":{"security":{"type":""}},"schemaRegistryProperties":null,
           "ksqlDbProperties":{"headers":null}})",
       {}},

      // Kafka: additional properties override the settings; the metrics keys go to the typed
      // model only, and a port that is not a number gives no metrics.
      {"kafka additional properties and metrics",
       "KAFKA",
       R"({"bootstrapServers":"given:1","additionalProperties":[
           {"parameterName":"bootstrap.servers","parameterValue":"override:2"},
           {"parameterName":"metrics.port","parameterValue":"+9404"},
           {"parameterName":"metrics.type","parameterValue":"JMX"},
           {"parameterName":"metrics.ssl","parameterValue":"True"}]})",
       {{"bootstrap.servers", "override:2"},
        {"metrics.port", "+9404"},
        {"metrics.type", "JMX"},
        {"metrics.ssl", "True"}},
       R"({"additionalProperties":null})",
       [](model::Broker b) {
         kafka::KafkaMapper km;
         auto internal = km.MapEntityToInternal(b);
         ASSERT_TRUE(internal.metrics_config);
         EXPECT_EQ(internal.metrics_config->port, 9404);
         EXPECT_EQ(internal.metrics_config->type, "JMX");
         EXPECT_TRUE(internal.metrics_config->ssl);
         EXPECT_TRUE(internal.additional_properties.empty());
         for (const char* bad : {"9x", "", "+-1", "99999999999999999999"}) {
           b.properties.Set("metrics.port", bad);
           EXPECT_FALSE(km.MapEntityToInternal(b).metrics_config) << bad;
         }
       }},
  });
}

}  // namespace
}  // namespace vorn::kafka
