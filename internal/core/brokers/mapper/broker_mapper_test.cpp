#include "internal/core/brokers/mapper/broker_mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"
#include "internal/core/brokers/nats/model.hpp"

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

}  // namespace
}  // namespace vorn::core::mapper
