#include "internal/core/brokers/redis/kind.hpp"

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/redis/json.hpp"
#include "internal/core/brokers/redis/mapper.hpp"
#include "internal/core/brokers/redis/steps.hpp"

namespace vorn::redis {

const core::brokers::KindDescriptor& Kind() {
  static const auto kind = core::brokers::DescribeKind<RedisBrokerDTO, RedisMapper>(
      kType, {.connection_keys = core::brokers::kUrlConnectionKeys,
              // The adapter and the probe are the Redis initializer's, which ran before the
              // registry.
              .adapters = core::brokers::InitializerFactories<RedisInitializer>(),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::redis
