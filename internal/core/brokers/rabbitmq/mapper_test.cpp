// The RabbitMQ mapper's property keys, one case a line.
#include "internal/core/brokers/rabbitmq/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::rabbitmq {
namespace {

namespace model = core::model;

TEST(BrokerMappersTest, RabbitmqKeys) {
  core::mapper::testing::ExpectMapperCases({
      // The login, under the kind's prefix; an empty member is not stored.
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

      // An address that carries a login connects with it when the record has none of its own.
      {"rabbitmq login from the address",
       "RABBITMQ",
       "",
       {{"url", "amqp://guest:gu%40st@h:5672"}},
       "",
       [](model::Broker b) {
         auto m = rabbitmq::RabbitMapper().MapEntityToInternal(b);
         EXPECT_EQ(m.username, "guest");
         EXPECT_EQ(m.password, "gu@st");
         b.properties.Set("rabbitmq.username", "own");
         b.properties.Set("rabbitmq.password", "pw");
         m = rabbitmq::RabbitMapper().MapEntityToInternal(b);
         EXPECT_EQ(m.username, "own");
         EXPECT_EQ(m.password, "pw");
       }},
  });
}

}  // namespace
}  // namespace vorn::rabbitmq
