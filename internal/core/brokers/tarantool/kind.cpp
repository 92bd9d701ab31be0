#include "internal/core/brokers/tarantool/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/json.hpp"
#include "internal/core/brokers/tarantool/mapper.hpp"
#include "internal/core/brokers/tarantool/steps.hpp"

namespace vorn::tarantool {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<TarantoolBrokerDTO, TarantoolMapper>(kType);
    AddSteps(k);  // the kind in the scenario steps
    k.connection_keys = kConnectionKeys;
    k.new_adapter = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerAdapterService> {
      return std::make_shared<AdapterService>(SharedBrokerService(ctx.logger), ctx.logger);
    };
    k.new_statistic_builder = [](const core::brokers::KindContext& ctx)
        -> std::shared_ptr<core::brokers::BrokerStatisticBuilder> {
      return std::make_shared<StatisticBuilder>(SharedBrokerService(ctx.logger));
    };
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::tarantool
