#include "internal/core/brokers/redis/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::redis {
namespace {

using core::mapper::testing::Record;
using core::mapper::testing::Stored;
using core::model::StringMap;

TEST(RedisMapperTest, TheAddressIsStoredWithoutItsScheme) {
  RedisBrokerDTO redis;
  struct UrlCase {
    const char* given;
    const char* stored;
  };
  for (const UrlCase& c :
       {UrlCase{"redis://h:1", "h:1"}, UrlCase{"rediss://h:1", "h:1"},
        UrlCase{"rediss://redis://h:1", "h:1"}, UrlCase{"REDIS://h:1", "REDIS://h:1"},
        UrlCase{"tcp://h:1", "tcp://h:1"}}) {
    redis.url = c.given;
    EXPECT_EQ(Stored(redis), (StringMap{{"url", c.stored}})) << c.given;
  }
}

}  // namespace
}  // namespace vorn::redis
