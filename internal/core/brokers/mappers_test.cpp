// The property keys of each kind's mapper, one case a line: a management record to the keys it is
// stored under, and stored keys back to the record and to the adapter's typed model.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/brokers/kafka/mapper.hpp"
#include "internal/core/brokers/mapper/mapper_test_support.hpp"
#include "internal/core/brokers/rabbitmq/mapper.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::brokers {
namespace {

using mapper::testing::Record;
using model::StringMap;

struct MapperCase {
  std::string what;
  std::string type;
  // The management record (its JSON, without "type"); empty when the case starts from `stored`.
  std::string record;
  // The keys the record is stored under, or those the case starts from.
  StringMap stored;
  // Members the record read back from the stored keys has (null: left out); empty: not read back.
  std::string read_back;
  // Checks of the adapter's typed model of the stored record; empty: none.
  std::function<void(model::Broker stored)> typed;
};

// Whether `got` has every member of `want` with its value; a null in `want` stands for a member
// that is left out (or null).
void ExpectMembers(const json::Value& want, const json::Value* got, const std::string& at) {
  if (want.is_null()) {
    EXPECT_TRUE(got == nullptr || got->is_null()) << at << " is " << *json::Encode(*got);
    return;
  }
  ASSERT_NE(got, nullptr) << at << " is left out";
  if (!want.is_object()) {
    EXPECT_EQ(*json::Encode(*got), *json::Encode(want)) << at;
    return;
  }
  ASSERT_TRUE(got->is_object()) << at << " is " << *json::Encode(*got);
  for (const json::Member& m : want.object())
    ExpectMembers(m.value, got->Find(m.key), at + "." + m.key);
}

// A Kafka record with every security setting, under the given protocol.
std::string KafkaRecord(std::string_view protocol) {
  return R"({"bootstrapServers":"h:9092","securityProperties":{"protocol":")" +
         std::string(protocol) +
         R"(","saslJaasConfig":"jaas","saslMechanism":"PLAIN","truststoreLocation":"/t.jks",)"
         R"("keystoreLocation":"/k.p12","cipherSuites":["TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",)"
         R"("TLS_CHACHA20_POLY1305_SHA256"]}})";
}

std::vector<MapperCase> Cases() {
  return {
      // Redis: the address is stored without its scheme.
      {"redis scheme", "REDIS", R"({"url":"redis://h:1"})", {{"url", "h:1"}}, "", {}},
      {"rediss scheme", "REDIS", R"({"url":"rediss://h:1"})", {{"url", "h:1"}}, "", {}},
      {"both schemes", "REDIS", R"({"url":"rediss://redis://h:1"})", {{"url", "h:1"}}, "", {}},
      {"upper-case scheme", "REDIS", R"({"url":"REDIS://h:1"})", {{"url", "REDIS://h:1"}}, "", {}},
      {"other scheme", "REDIS", R"({"url":"tcp://h:1"})", {{"url", "tcp://h:1"}}, "", {}},

      // etcd: the security keys follow their type; no type reads back as NONE.
      {"etcd without security",
       "ETCD",
       R"({"host":"h:2379"})",
       {{"etcd.host", "h:2379"}},
       R"({"securityProperties":{"type":"NONE"}})",
       {}},
      {"etcd PROVIDED",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"PROVIDED","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", "PROVIDED"}, {"etcd.certificate", "C"}},
       "",
       {}},
      {"etcd LOCAL_STORAGE",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"LOCAL_STORAGE","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"},
        {"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.keystore.location", "/k"},
        {"etcd.keystore.password", "p"}},
       "",
       {}},
      {"etcd empty type",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", ""}},
       R"({"securityProperties":{"type":"NONE"}})",
       {}},
      {"etcd stores read back",
       "ETCD",
       "",
       {{"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.truststore.location", "/t"},
        {"etcd.truststore.password", "p"}},
       R"({"securityProperties":{"truststore":{"location":"/t","password":"p"},"keystore":null}})",
       {}},

      // The logins of the kinds with their own settings, under the kind's prefix; an empty
      // member is not stored.
      {"etcd login",
       "ETCD",
       R"({"host":"h:2379","username":"u","password":"p"})",
       {{"etcd.host", "h:2379"}, {"etcd.username", "u"}, {"etcd.password", "p"}},
       R"({"username":"u","password":"p"})",
       {}},
      {"artemis login",
       "ARTEMIS",
       R"({"url":"tcp://h","username":"u","password":""})",
       {{"url", "tcp://h"}, {"artemis.username", "u"}},
       R"({"username":"u","password":null})",
       {}},
      {"rabbitmq login",
       "RABBITMQ",
       R"({"url":"amqp://h","username":"","password":"p"})",
       {{"url", "amqp://h"}, {"rabbitmq.password", "p"}},
       R"({"username":null,"password":"p"})",
       {}},

      // RabbitMQ: an empty virtual host reads as the root for the adapter.
      {"rabbitmq virtual host",
       "RABBITMQ",
       "",
       {{"url", "amqp://h"}},
       R"({"vhost":null})",
       [](model::Broker b) {
         EXPECT_EQ(rabbitmq::RabbitMapper().MapEntityToInternal(b).vhost, "/");
       }},

      // Artemis: the store keys are written whatever the protocol.
      {"artemis store keys",
       "ARTEMIS",
       R"({"securityProperties":{"protocol":"","keystore":{}}})",
       {{"url", ""}, {"ssl.keystore.location", ""}, {"ssl.keystore.password", ""}},
       R"({"securityProperties":null})",
       {}},
      {"artemis TLS",
       "ARTEMIS",
       "",
       {{"security.protocol", "SSL"}, {"ssl.truststore.location", "/t"}},
       R"({"securityProperties":{"truststore":{},"keystore":null}})",
       {}},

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
  };
}

TEST(BrokerMappersTest, EachKindsKeys) {
  mapper::BrokerMapper m;
  for (const MapperCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    if (!c.record.empty()) {
      std::string body = c.record;
      body.insert(1, R"("type":")" + c.type + R"(",)");
      auto dto = UnmarshalBrokerDTO(body);
      ASSERT_TRUE(dto) << dto.error().Text();
      EXPECT_EQ(mapper::testing::Stored(**dto), c.stored);
    }
    const model::Broker stored = Record(c.type, c.stored);
    if (!c.read_back.empty()) {
      auto back = m.MapEntityToDTO(stored);
      ASSERT_TRUE(back) << back.error().Text();
      auto text = MarshalBrokerDTO(**back);
      ASSERT_TRUE(text) << text.error().Text();
      auto want = json::Parse(c.read_back);
      ASSERT_TRUE(want) << c.read_back;
      auto got = json::Parse(*text);
      ASSERT_TRUE(got);
      ExpectMembers(*want, &*got, "record");
    }
    if (c.typed) c.typed(stored);
  }
}

}  // namespace
}  // namespace vorn::core::brokers
