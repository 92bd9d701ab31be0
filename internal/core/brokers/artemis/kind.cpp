#include "internal/core/brokers/artemis/kind.hpp"

#include "internal/core/brokers/artemis/adapter.hpp"
#include "internal/core/brokers/artemis/json.hpp"
#include "internal/core/brokers/artemis/mapper.hpp"
#include "internal/core/brokers/artemis/steps.hpp"
#include "internal/core/brokers/kind_support.hpp"

namespace vorn::artemis {
namespace {

// The broker address (its query may name user and password) and the Jolokia address.
constexpr std::string_view kConnectionKeys[] = {"url", "artemis.management.address"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const auto kind = core::brokers::DescribeKind<ArtemisBrokerDTO, ArtemisMapper>(
      kType, {.connection_keys = kConnectionKeys,
              .adapters = core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::artemis
