#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kind.hpp"
#include "internal/core/brokers/mapper/mapper_test_support.hpp"
#include "internal/core/brokers/nats/model.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"

namespace vorn::core::mapper {
namespace {

using model::StringMap;

using testing::Record;

TEST(BrokerMapperTest, RecordFlagsAndFrame) {
  BrokerMapper m;
  nats::NatsBrokerDTO dto;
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

TEST(BrokerMapperTest, SecretsAreMaskedAndRestored) {
  model::Broker stored = Record("KAFKA", {{"bootstrap.servers", "h:9092"},
                                          {"sasl.jaas.config", "user pass"},
                                          {"ssl.key.password", "kp"},
                                          {"schemaregistry.token", "t"},
                                          {"ksqldb.address", "http://u:pw@q"},
                                          {"ksqldb.password", ""}});
  model::Broker masked = MaskSecrets(stored);
  EXPECT_EQ(masked.properties.Map(), (StringMap{{"bootstrap.servers", "h:9092"},
                                                {"sasl.jaas.config", "********"},
                                                {"ssl.key.password", "********"},
                                                {"schemaregistry.token", "********"},
                                                {"ksqldb.address", "http://u:********@q"},
                                                {"ksqldb.password", ""}}));
  model::Broker updated = Record("KAFKA", {{"bootstrap.servers", "********"},
                                           {"sasl.jaas.config", "********"},
                                           {"ssl.key.password", "new"},
                                           {"ksqldb.address", "http://u:********@q2"},
                                           {"kafkaconnect.password", "********"}});
  RestoreMaskedSecrets(updated, stored);
  EXPECT_EQ(updated.properties.Map(), (StringMap{{"bootstrap.servers", "********"},
                                                 {"sasl.jaas.config", "user pass"},
                                                 {"ssl.key.password", "new"},
                                                 {"ksqldb.address", "http://u:pw@q2"}}));

  // A kind's own secret keys are its own.
  model::Broker etcd = Record("ETCD", {{"etcd.keyCertificate", "PEM"}, {"sasl.jaas.config", "x"}});
  EXPECT_EQ(MaskSecrets(etcd).properties.Map(),
            (StringMap{{"etcd.keyCertificate", "********"}, {"sasl.jaas.config", "x"}}));
}

// For every kind: an error that quotes the broker's addresses (as stored, without their scheme,
// or only one of a list) and its password keeps none of its secrets, and shows each address as the
// record shows it; the last error of a failed verification is written so.
TEST(BrokerMapperTest, SecretsInErrorTextsAreMaskedAsTheRecordsMaskThem) {
  struct Login {
    std::string name;
    std::string address;  // as stored
    std::string quoted;   // how a client may quote it in an error
    std::string shown;    // how the error must show it
    std::vector<std::string> secrets;
  };
  const std::vector<Login> logins = {
      {"a password in the address",
       "scheme://alice:S3cretPass@host:1",
       "scheme://alice:S3cretPass@host:1",
       "scheme://alice:********@host:1",
       {"S3cretPass"}},
      {"the address without its scheme",
       "scheme://alice:S3cretPass@host:1",
       "alice:S3cretPass@host:1",
       "alice:********@host:1",
       {"S3cretPass"}},
      {"one address of a list",
       "scheme://alice:S3cretPass@h1:1,scheme://bob:0therPass@h2:2",
       "scheme://bob:0therPass@h2:2",
       "scheme://bob:********@h2:2",
       {"S3cretPass", "0therPass"}},
      {"a short password",
       "scheme://alice:pw@host:1",
       "scheme://alice:pw@host:1",
       "scheme://alice:********@host:1",
       {"alice:pw@"}},
      {"a password query parameter",
       "scheme://host:1/?password=Qu3ryPass",
       "scheme://host:1/?password=Qu3ryPass",
       "scheme://host:1/?password=********",
       {"Qu3ryPass"}},
  };
  size_t kinds = 0;
  for (const brokers::KindDescriptor* kind : brokers::Kinds()) {
    ++kinds;
    for (std::string_view key : kind->connection_keys) {
      for (const Login& l : logins) {
        model::Broker b =
            Record(kind->type, {{std::string(key), l.address}, {"password", "Pa55word-Field"}});
        std::string error = "dial " + l.quoted + ": refused (password Pa55word-Field)";
        std::string masked = MaskSecretsIn(error, b);
        std::string where = std::string(kind->type) + " " + std::string(key) + ", " + l.name;
        for (const std::string& s : l.secrets) {
          EXPECT_EQ(masked.find(s), std::string::npos) << where << ": " << masked;
        }
        EXPECT_EQ(masked.find("Pa55word-Field"), std::string::npos) << where << ": " << masked;
        EXPECT_NE(masked.find("dial " + l.shown + ": refused (password ********)"),
                  std::string::npos)
            << where << ": " << masked;
        // The stored record shows the whole address the same way.
        if (l.quoted == l.address) {
          EXPECT_EQ(MaskSecrets(b).properties.Get(key), l.shown) << where;
        }

        brokers::RecordVerification(b, Fail(error), {});
        ASSERT_TRUE(b.last_error) << where;
        EXPECT_EQ(*b.last_error, masked) << where;
      }
    }
  }
  EXPECT_GE(kinds, 7u);
}

// A password equal to the user name is not masked in texts: the user name stays readable (it is
// shown anyway), a password of its own still goes.
TEST(BrokerMapperTest, APasswordEqualToTheUserNameLeavesTheUserNameShown) {
  model::Broker same =
      Record("RABBITMQ", {{"rabbitmq.username", "guest"}, {"rabbitmq.password", "guest"}});
  EXPECT_EQ(MaskSecretsIn("access refused for user 'guest'", same),
            "access refused for user 'guest'");
  EXPECT_EQ(MaskSecrets(same).properties.Get("rabbitmq.password"), "********");
  model::Broker other =
      Record("RABBITMQ", {{"rabbitmq.username", "guest"}, {"rabbitmq.password", "S3cretPass"}});
  EXPECT_EQ(MaskSecretsIn("user 'guest' password S3cretPass", other),
            "user 'guest' password ********");
}

// A NATS address may carry a token as its lone user information: the record, the texts and the
// restoring of an update treat it as a password.
TEST(BrokerMapperTest, ATokenInANatsAddressIsASecret) {
  model::Broker stored = Record("NATS", {{"url", "nats://T0kenValue@host:4222"}});
  model::Broker masked = MaskSecrets(stored);
  EXPECT_EQ(masked.properties.Get("url"), "nats://********@host:4222");
  EXPECT_EQ(MaskSecretsIn("nats: dial nats://T0kenValue@host:4222 (token T0kenValue)", stored),
            "nats: dial nats://********@host:4222 (token ********)");

  model::Broker updated = Record("NATS", {{"url", "nats://********@other:4222"}});
  RestoreMaskedSecrets(updated, stored);
  EXPECT_EQ(updated.properties.Get("url"), "nats://T0kenValue@other:4222");
  // A login keeps its user name shown.
  model::Broker login = Record("NATS", {{"url", "nats://alice:pw@host:4222"}});
  EXPECT_EQ(MaskSecrets(login).properties.Get("url"), "nats://alice:********@host:4222");
  // Other kinds keep a lone user name.
  EXPECT_EQ(
      MaskSecrets(Record("REDIS", {{"url", "redis://alice@host:6379"}})).properties.Get("url"),
      "redis://alice@host:6379");
}

}  // namespace
}  // namespace vorn::core::mapper
