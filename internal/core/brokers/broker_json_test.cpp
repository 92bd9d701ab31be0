#include "internal/core/brokers/broker_json.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/etcd/model.hpp"
#include "internal/core/brokers/kafka/json.hpp"
#include "internal/core/brokers/nats/json.hpp"
#include "internal/core/brokers/redis/model.hpp"

namespace vorn::core::brokers {
namespace {

TEST(BrokerDTOJsonTest, ReadsTheRecordOfTheBodysKind) {
  auto dto = UnmarshalBrokerDTO(R"({"type":"KAFKA","name":"k1","bootstrapServers":"h:9092"})");
  ASSERT_TRUE(dto) << dto.error().Text();
  auto* kafka = dynamic_cast<kafka::KafkaBrokerDTO*>(dto->get());
  ASSERT_NE(kafka, nullptr);
  EXPECT_EQ(kafka->name, "k1");
  EXPECT_EQ(kafka->bootstrap_servers, "h:9092");
  EXPECT_FALSE(kafka->id);
  EXPECT_FALSE(kafka->enabled);
  EXPECT_FALSE(kafka->verified);
  EXPECT_FALSE(kafka->last_error);

  // Member names match without regard to case; unknown members are dropped.
  auto redis = UnmarshalBrokerDTO(
      R"({"Type":"REDIS","NAME":"r","url":"h:6379","Password":"p","extra":[1],"enabled":false})");
  ASSERT_TRUE(redis) << redis.error().Text();
  auto* r = dynamic_cast<redis::RedisBrokerDTO*>(redis->get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name, "r");
  EXPECT_EQ(r->password, "p");
  EXPECT_EQ(r->enabled, false);
}

TEST(BrokerDTOJsonTest, FailuresNameTheirStep) {
  struct Case {
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {R"({"type":"kafka"})", "unknown broker type: kafka"},
      {R"({})", "unknown broker type: "},
      {R"({"type":null,"name":"x"})", "unknown broker type: "},
      {R"({"type":7})",
       "failed to unmarshal broker type: json: cannot unmarshal number into Go struct field .type "
       "of type model.BrokerType"},
      {R"({"type":"ETCD","host":5})",
       "failed to unmarshal ETCD broker: json: cannot unmarshal number into Go struct field "
       "EtcdBrokerDTO.host of type string"},
      {R"({"type":"KAFKA","securityProperties":{"mTls":"yes"}})",
       "failed to unmarshal KAFKA broker: json: cannot unmarshal string into Go struct field "
       "KafkaSecurityProperties.securityProperties.mTls of type bool"},
      {R"({"type":"KAFKA",)", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    auto dto = UnmarshalBrokerDTO(c.body);
    ASSERT_FALSE(dto) << c.body;
    EXPECT_EQ(dto.error().Text(), c.error) << c.body;
  }
}

TEST(BrokerDTOJsonTest, WrapperKeepsItsRecordWhenReadingFails) {
  BrokerDTOWrapper w;
  json::Writer empty;
  ASSERT_TRUE(ToJson(empty, w));
  EXPECT_EQ(empty.text(), "null");

  ASSERT_TRUE(w.UnmarshalJSON(R"({"type":"NATS","name":"n","url":"nats://h"})"));
  EXPECT_FALSE(w.UnmarshalJSON(R"({"type":"MQTT"})"));
  ASSERT_NE(dynamic_cast<nats::NatsBrokerDTO*>(w.broker.get()), nullptr);
  json::Writer out;
  ASSERT_TRUE(ToJson(out, w));
  EXPECT_EQ(out.text(), R"({"name":"n","type":"NATS","url":"nats://h"})");
}

TEST(BrokerDTOJsonTest, WritesMembersInOrderLeavingOutTheEmptyOnes) {
  etcd::EtcdBrokerDTO etcd;
  etcd.name = "e";
  etcd.type = "ETCD";
  etcd.host = "h:2379";
  EXPECT_EQ(*MarshalBrokerDTO(etcd),
            R"({"name":"e","type":"ETCD","host":"h:2379","securityProperties":null})");

  redis::RedisBrokerDTO redis;
  redis.name = "r";
  redis.type = "REDIS";
  redis.id = 3;
  redis.enabled = false;
  redis.url = "h:6379";
  EXPECT_EQ(*MarshalBrokerDTO(redis),
            R"({"id":3,"name":"r","type":"REDIS","enabled":false,"url":"h:6379"})");

  // The two mutual-TLS spellings, and a full Kafka record that reads back the same.
  kafka::KafkaBrokerDTO kafka;
  kafka.name = "k";
  kafka.type = "KAFKA";
  kafka.warnings = {{"schemaRegistry", {"unreachable"}}};
  kafka.bootstrap_servers = "a:1,b:2";
  kafka.security_properties = kafka::KafkaSecurityProperties{};
  kafka.security_properties->protocol = "SSL";
  kafka.security_properties->mtls = true;
  kafka.security_properties->cipher_suites = {"X", "Y"};
  kafka.schema_registry_properties = kafka::KafkaSchemaRegistryProperties{};
  kafka.schema_registry_properties->url = "https://sr";
  kafka.schema_registry_properties->security = kafka::KafkaComponentSecurityConfig{};
  kafka.schema_registry_properties->security->type = "SSL";
  kafka.schema_registry_properties->security->mtls = true;
  kafka.schema_registry_properties->headers = {{"X-A", "<v>"}};
  kafka.additional_properties = {{"metrics.port", "9404"}};
  std::string text = *MarshalBrokerDTO(kafka);
  EXPECT_EQ(text,
            R"({"name":"k","type":"KAFKA","warnings":{"schemaRegistry":["unreachable"]},)"
            R"("bootstrapServers":"a:1,b:2","securityProperties":{"protocol":"SSL","mTls":true,)"
            R"("cipherSuites":["X","Y"]},"schemaRegistryProperties":{"url":"https://sr",)"
            R"("security":{"type":"SSL","mTLS":true},"headers":[{"key":"X-A",)"
            R"("value":"\u003cv\u003e"}]},"additionalProperties":[{"parameterName":"metrics.port",)"
            R"("parameterValue":"9404"}]})");
  auto back = UnmarshalBrokerDTO(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*MarshalBrokerDTO(**back), text);
}

// The key and trust stores of the Artemis and etcd security settings: an absent store is left
// out; an empty one is written empty by Artemis and with both members by etcd.
TEST(BrokerDTOJsonTest, SecurityStoresReadAndWriteBack) {
  struct Case {
    const char* body;
    const char* written;
  };
  const Case cases[] = {
      {R"({"type":"ARTEMIS","name":"a","url":"u","securityProperties":{"protocol":"SSL",
          "keystore":{"location":"","password":""},"truststore":{"location":"/t","password":"p"}}})",
       R"({"name":"a","type":"ARTEMIS","url":"u","securityProperties":{"protocol":"SSL",)"
       R"("keystore":{},"truststore":{"location":"/t","password":"p"}}})"},
      {R"({"type":"ARTEMIS","name":"a","url":"u","securityProperties":{"keystore":null}})",
       R"({"name":"a","type":"ARTEMIS","url":"u","securityProperties":{}})"},
      {R"({"type":"ETCD","name":"e","host":"h","securityProperties":{"type":"LOCAL_STORAGE",
          "keystore":{},"truststore":{"location":"/t"}}})",
       R"({"name":"e","type":"ETCD","host":"h","securityProperties":{"type":"LOCAL_STORAGE",)"
       R"("keystore":{"location":"","password":""},"truststore":{"location":"/t","password":""}}})"},
      {R"({"type":"ETCD","name":"e","host":"h","securityProperties":{"type":"PROVIDED",
          "certificate":"C"}})",
       R"({"name":"e","type":"ETCD","host":"h","securityProperties":{"type":"PROVIDED",)"
       R"("certificate":"C"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto dto = UnmarshalBrokerDTO(c.body);
    ASSERT_TRUE(dto) << dto.error().Text();
    auto text = MarshalBrokerDTO(**dto);
    ASSERT_TRUE(text) << text.error().Text();
    EXPECT_EQ(*text, c.written);
  }
}

TEST(BrokerModelJsonTest, TypedModelsWriteEveryBaseFlag) {
  nats::NatsBroker n;
  n.id = 4;
  n.name = "n";
  n.type = "NATS";
  n.url = "nats://h";
  json::Writer w;
  ASSERT_TRUE(ToJson(w, n));
  EXPECT_EQ(
      w.text(),
      R"({"id":4,"name":"n","type":"NATS","enabled":false,"verified":false,"url":"nats://h"})");
}

}  // namespace
}  // namespace vorn::core::brokers
