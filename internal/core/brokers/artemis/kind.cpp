#include "internal/core/brokers/artemis/kind.hpp"

#include "internal/core/brokers/artemis/json.hpp"
#include "internal/core/brokers/artemis/mapper.hpp"
#include "internal/core/brokers/kind_support.hpp"

namespace vorn::artemis {
namespace {

// The broker address (its query may name user and password) and the Jolokia address.
constexpr std::string_view kConnectionKeys[] = {"url", "artemis.management.address"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<ArtemisBrokerDTO, ArtemisMapper>(kType);
    k.connection_keys = kConnectionKeys;
    // The Artemis adapter and its statistic builder are not built yet: both factories stay empty.
    return k;
  }();
  return kind;
}

}  // namespace vorn::artemis
