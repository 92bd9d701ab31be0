#include "internal/core/brokers/tarantool/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/json.hpp"
#include "internal/core/brokers/tarantool/mapper.hpp"
#include "internal/core/brokers/tarantool/steps.hpp"

namespace vorn::tarantool {

const core::brokers::KindDescriptor& Kind() {
  static const auto kind = core::brokers::DescribeKind<TarantoolBrokerDTO, TarantoolMapper>(
      kType, {.connection_keys = core::brokers::kUrlConnectionKeys,
              // The adapter and the probe share the area's one broker service.
              .adapters = core::brokers::ServiceAdapterFactories<AdapterService, StatisticBuilder>(
                  SharedBrokerService),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::tarantool
