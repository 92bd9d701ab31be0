#include "internal/core/brokers/rabbitmq/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::rabbitmq {
namespace {

using core::mapper::testing::Record;
using core::mapper::testing::Stored;
using core::model::StringMap;

TEST(RabbitMapperTest, AnEmptyVirtualHostReadsAsTheRootForTheAdapter) {
  RabbitMapper rm;
  core::model::Broker rabbit = Record("RABBITMQ", {{"url", "amqp://h"}});
  EXPECT_EQ(rm.MapEntityToInternal(rabbit).vhost, "/");
  EXPECT_EQ(rm.MapEntityToDTO(rabbit).vhost, "");
}

}  // namespace
}  // namespace vorn::rabbitmq
