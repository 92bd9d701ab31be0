#include "internal/core/brokers/redis/kind.hpp"

#include "internal/common/context_initializer.hpp"
#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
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
    // The adapter and the probe are the Redis initializer's, which ran before the registry.
    auto find = [](const core::brokers::KindContext& ctx) {
      for (const auto& init : ctx.initializers) {
        if (auto r = std::dynamic_pointer_cast<RedisInitializer>(init)) return r;
      }
      return std::shared_ptr<RedisInitializer>();
    };
    k.new_adapter = [find](const core::brokers::KindContext& ctx) {
      auto init = find(ctx);
      return init ? init->Adapter() : nullptr;
    };
    k.new_statistic_builder = [find](const core::brokers::KindContext& ctx) {
      auto init = find(ctx);
      return init ? init->Statistics() : nullptr;
    };
    return k;
  }();
  return kind;
}

}  // namespace vorn::redis
