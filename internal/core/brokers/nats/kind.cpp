#include "internal/core/brokers/nats/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/json.hpp"
#include "internal/core/brokers/nats/mapper.hpp"
#include "internal/core/brokers/nats/steps.hpp"
#include "internal/core/security/secret_mask.hpp"

namespace vorn::nats {
namespace {

// The address may carry a login ("user:password@host") or a token ("token@host").
constexpr std::string_view kConnectionKeys[] = {"url"};

// A token in the address is masked and restored as a password is.
void MaskTokens(core::model::Broker& masked) {
  for (std::string_view key : kConnectionKeys) {
    std::string value = masked.properties.Get(key);
    if (!value.empty())
      masked.properties.Set(key, core::security::MaskConnectionSecrets(value, true));
  }
}

void RestoreTokens(core::model::Broker& updated, const core::model::Broker& stored) {
  for (std::string_view key : kConnectionKeys) {
    std::string value = updated.properties.Get(key);
    if (value.empty()) continue;
    updated.properties.Set(
        key, core::security::RestoreConnectionSecrets(value, stored.properties.Get(key), true));
  }
}

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  static const core::brokers::KindDescriptor kind = [] {
    auto k = core::brokers::DescribeKind<NatsBrokerDTO, NatsMapper>(kType);
    AddSteps(k);  // the kind in the scenario steps
    k.connection_keys = kConnectionKeys;
    k.mask_more = MaskTokens;
    k.restore_more = RestoreTokens;
    core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(k);
    k.new_area = NewArea;
    return k;
  }();
  return kind;
}

}  // namespace vorn::nats
