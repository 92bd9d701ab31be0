/*
 * Describes the NATS kind to the shared broker code: record type and mapper, masking and restoring
 * of secrets, adapter factories, steps and area factory. MaskTokens and RestoreTokens are a pair
 * over the same connection keys, so that what one hides the other can put back from the stored
 * broker.
 */
#include "internal/core/brokers/nats/kind.hpp"

#include "internal/core/brokers/kind_support.hpp"
#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/json.hpp"
#include "internal/core/brokers/nats/mapper.hpp"
#include "internal/core/brokers/nats/steps.hpp"
#include "internal/core/security/secret_mask.hpp"

namespace vorn::nats {
namespace {

// The address may carry a login ("user:password@host") or a token ("token@host"); a token is
// masked and restored as a password is.
void MaskTokens(core::model::Broker& masked) {
  for (std::string_view key : core::brokers::kUrlConnectionKeys) {
    std::string value = masked.properties.Get(key);
    if (!value.empty())
      masked.properties.Set(key, core::security::MaskConnectionSecrets(value, true));
  }
}

void RestoreTokens(core::model::Broker& updated, const core::model::Broker& stored) {
  for (std::string_view key : core::brokers::kUrlConnectionKeys) {
    std::string value = updated.properties.Get(key);
    // An address left empty stays empty; it is not refilled from the stored broker.
    if (value.empty()) continue;
    updated.properties.Set(
        key, core::security::RestoreConnectionSecrets(value, stored.properties.Get(key), true));
  }
}

}  // namespace

const core::brokers::KindDescriptor& Kind() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const auto kind = core::brokers::DescribeKind<NatsBrokerDTO, NatsMapper>(
      kType, {.connection_keys = core::brokers::kUrlConnectionKeys,
              .mask_more = MaskTokens,
              .restore_more = RestoreTokens,
              .adapters = core::brokers::SharedAdapterFactories<AdapterService, StatisticBuilder>(),
              .add_steps = AddSteps,
              .new_area = NewArea});
  return kind;
}

}  // namespace vorn::nats
