#include "internal/core/brokers/nats/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/json.hpp"
#include "internal/core/brokers/nats/mapper.hpp"

namespace vorn::nats {
namespace {

// The address may carry a login ("user:password@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<NatsBrokerDTO, NatsMapper>(kType);
    k.connection_keys = kConnectionKeys;
    core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(k);
    return k;
  }();
  return kind;
}

}  // namespace vorn::nats
