// The Redis mapper's property keys, one case a line.
#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::redis {
namespace {

TEST(BrokerMappersTest, RedisKeys) {
  core::mapper::testing::ExpectMapperCases({
      // Redis: the address is stored without its scheme.
      {"redis scheme", "REDIS", R"({"url":"redis://h:1"})", {{"url", "h:1"}}, "", {}},
      {"rediss scheme", "REDIS", R"({"url":"rediss://h:1"})", {{"url", "h:1"}}, "", {}},
      {"both schemes", "REDIS", R"({"url":"rediss://redis://h:1"})", {{"url", "h:1"}}, "", {}},
      {"upper-case scheme", "REDIS", R"({"url":"REDIS://h:1"})", {{"url", "REDIS://h:1"}}, "", {}},
      {"other scheme", "REDIS", R"({"url":"tcp://h:1"})", {{"url", "tcp://h:1"}}, "", {}},
  });
}

}  // namespace
}  // namespace vorn::redis
