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
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<ArtemisBrokerDTO, ArtemisMapper>(kType);
    AddSteps(k);  // the kind in the scenario steps
    k.connection_keys = kConnectionKeys;
    core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(k);
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::artemis
