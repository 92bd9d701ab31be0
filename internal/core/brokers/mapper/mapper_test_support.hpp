// Test support for the broker mappers: the stored property map of a management record (as the
// catalogue's mapper writes it), a stored record of a kind, and the table of a kind's keys that
// each kind's folder fills with its cases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/broker_json.hpp"
#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::mapper::testing {

// The stored property map of a management record.
template <class DTO>
model::StringMap Stored(const DTO& dto) {
  BrokerMapper m;
  auto b = m.MapDTOToEntity(dto);
  EXPECT_TRUE(b) << (b ? "" : b.error().Text());
  return b ? b->properties.Map() : model::StringMap{};
}

inline model::Broker Record(std::string_view type, model::StringMap props) {
  model::Broker b;
  b.id = 9;
  b.name = "b";
  b.type = std::string(type);
  b.properties = model::EncryptedProperties(std::move(props));
  b.enabled = true;
  return b;
}

// A case of a kind's property keys: a management record to the keys it is stored under, and
// stored keys back to the record and to the adapter's typed model.
struct MapperCase {
  std::string what;
  std::string type;
  // The management record (its JSON, without "type"); empty when the case starts from `stored`.
  std::string record;
  // The keys the record is stored under, or those the case starts from.
  model::StringMap stored;
  // Members the record read back from the stored keys has (null: left out); empty: not read back.
  std::string read_back;
  // Checks of the adapter's typed model of the stored record; empty: none.
  std::function<void(model::Broker stored)> typed;
};

// Whether `got` has every member of `want` with its value; a null in `want` stands for a member
// that is left out (or null).
inline void ExpectMembers(const json::Value& want, const json::Value* got, const std::string& at) {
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

// Runs a kind's cases through the catalogue's mapper.
inline void ExpectMapperCases(const std::vector<MapperCase>& cases) {
  BrokerMapper m;
  for (const MapperCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.record.empty()) {
      std::string body = c.record;
      body.insert(1, R"("type":")" + c.type + R"(",)");
      auto dto = brokers::UnmarshalBrokerDTO(body);
      ASSERT_TRUE(dto) << dto.error().Text();
      EXPECT_EQ(Stored(**dto), c.stored);
    }
    const model::Broker stored = Record(c.type, c.stored);
    if (!c.read_back.empty()) {
      auto back = m.MapEntityToDTO(stored);
      ASSERT_TRUE(back) << back.error().Text();
      auto text = brokers::MarshalBrokerDTO(**back);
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

// A broker of each kind with a secret in what its client quotes, the error text a client of that
// kind gives, the secrets that must not be shown and how the text must show the address.
struct SecretCase {
  std::string name;
  model::Broker broker;
  std::string error;
  std::vector<std::string> secrets;
  std::string shown;
};

inline std::vector<SecretCase> SecretCases() {
  return {
      {"Redis password in the address",
       Record("REDIS", {{"url", "redis://alice:Red1sPass@r:6379"}}),
       "dial redis://alice:Red1sPass@r:6379: connection refused",
       {"Red1sPass"},
       "dial redis://alice:********@r:6379: connection refused"},
      {"NATS token as the address's user information",
       Record("NATS", {{"url", "nats://T0kenValue@n:4222"}}),
       "nats: no servers available for connection at nats://T0kenValue@n:4222",
       {"T0kenValue"},
       "at nats://********@n:4222"},
      {"RabbitMQ AMQP login",
       Record("RABBITMQ", {{"url", "amqp://u:AmqpPa55@q:5672"},
                           {"rabbitmq.management.host", "http://u:MgmtPa55@q:15672"}}),
       "amqp://u:AmqpPa55@q:5672: socket error; GET http://u:MgmtPa55@q:15672/api/overview: 401",
       {"AmqpPa55", "MgmtPa55"},
       "amqp://u:********@q:5672: socket error; GET http://u:********@q:15672/api"},
      {"Tarantool user and password",
       Record("TARANTOOL", {{"url", "t:3301"},
                            {"tarantool.username", "admin"},
                            {"tarantool.password", "Tar4ntoolPw"}}),
       "tarantool t:3301: auth as admin with password Tar4ntoolPw refused",
       {"Tar4ntoolPw"},
       "auth as admin with password ******** refused"},
      {"Kafka SASL login and a Schema Registry login",
       Record("KAFKA", {{"bootstrap.servers", "k:9092"},
                        {"sasl.jaas.config", "PlainLoginModule required password=\"Ka5kaPw\";"},
                        {"schemaregistry.address", "http://sr:Sch3maPw@sr:8081"}}),
       "sasl config PlainLoginModule required password=\"Ka5kaPw\"; rejected by "
       "http://sr:Sch3maPw@sr:8081",
       {"Ka5kaPw", "Sch3maPw"},
       "sasl config ******** rejected by http://sr:********@sr:8081"},
      {"etcd login in the address and its own",
       Record("ETCD", {{"etcd.host", "http://root:EtcdHostPw@e:2379"},
                       {"etcd.username", "root"},
                       {"etcd.password", "EtcdOwnPw"}}),
       "etcd http://root:EtcdHostPw@e:2379: authenticate root/EtcdOwnPw: failed",
       {"EtcdHostPw", "EtcdOwnPw"},
       "etcd http://root:********@e:2379: authenticate root/********: failed"},
      {"Artemis login in both addresses",
       Record("ARTEMIS", {{"url", "tcp://admin:Art3misPw@a:61616"},
                          {"artemis.management.address", "http://admin:J0lokiaPw@a:8161"},
                          {"artemis.password", "Art3misOwn"}}),
       "tcp://admin:Art3misPw@a:61616 refused; Jolokia http://admin:J0lokiaPw@a:8161 as "
       "admin/Art3misOwn: 403",
       {"Art3misPw", "J0lokiaPw", "Art3misOwn"},
       "tcp://admin:********@a:61616 refused; Jolokia http://admin:********@a:8161 as "
       "admin/********: 403"},
  };
}

}  // namespace vorn::core::mapper::testing
