#include "internal/core/brokers/redis/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/redis/json.hpp"
#include "internal/core/brokers/redis/mapper.hpp"

namespace vorn::redis {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<RedisBrokerDTO, RedisMapper>(kType);
    k.connection_keys = kConnectionKeys;
    // The Redis adapter and its statistic builder are not built yet: both factories stay empty.
    return k;
  }();
  return kind;
}

}  // namespace vorn::redis
