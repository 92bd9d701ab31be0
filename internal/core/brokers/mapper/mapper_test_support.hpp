// Test support for the broker mappers: the stored property map of a management record (as the
// catalogue's mapper writes it) and a stored record of a kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/mapper/broker_mapper.hpp"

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
