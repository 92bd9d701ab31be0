#include "internal/core/brokers/redis/kind.hpp"

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/redis/json.hpp"
#include "internal/core/brokers/redis/mapper.hpp"
#include "internal/core/brokers/redis/steps.hpp"

namespace vorn::redis {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<RedisBrokerDTO, RedisMapper>(kType);
    AddSteps(k);  // the kind in the scenario steps
    k.connection_keys = kConnectionKeys;
    // The adapter and the probe are the Redis initializer's, which ran before the registry.
    k.new_adapter = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerAdapterService> {
      auto init = core::brokers::FindInitializer<RedisInitializer>(ctx);
      return init ? init->Adapter() : nullptr;
    };
    k.new_statistic_builder = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerStatisticBuilder> {
      auto init = core::brokers::FindInitializer<RedisInitializer>(ctx);
      return init ? init->Statistics() : nullptr;
    };
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::redis
