// The one conversion between management records, stored Broker records and typed models: the
// entry point of the broker catalogue and the management routes, dispatching to the mapper of
// each record's kind through the list of kinds (internal/core/brokers/kind.hpp). The kinds'
// own mappers live in their folders (internal/core/brokers/<kind>/mapper.hpp). Holds no state
// and may be used from any thread.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/security/secret_mask.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::mapper {

// Stored secrets (passwords, tokens, the JAAS text, private keys) never leave the backend in a
// management answer: MaskSecrets puts this text in their place, and an update that carries it
// back keeps the stored value (RestoreMaskedSecrets).
inline constexpr std::string_view kSecretMask = security::kSecretMask;

// True for a property key that holds a secret in a broker of kind `type`: a key ending in
// "password" or "token" (any letter case) for every kind, and the kind's own secret keys.
bool IsSecretPropertyKey(std::string_view type, std::string_view key);
// The record with every non-empty secret property replaced by kSecretMask, and with the secrets
// inside its kind's connection texts (passwords in addresses, security::MaskConnectionSecrets)
// and its kind's further secrets (Kafka's credential headers) masked the same way.
model::Broker MaskSecrets(const model::Broker& broker);
// Each secret property of `updated` that holds kSecretMask takes the stored value (and is
// dropped when nothing is stored under its key); a masked secret inside a connection text takes
// the stored one at its place; the kind restores its further secrets (a masked header value
// takes the stored value of that header, and the header is dropped when none is stored).
void RestoreMaskedSecrets(model::Broker& updated, const model::Broker& stored);
// `text` (an error, a log line, a notification) with the broker's secrets in it masked as its
// record masks them: each property value that MaskSecrets changes is written as MaskSecrets writes
// it (an address as "redis://alice:********@host"), then each secret on its own (a password, a
// token, the secret of an address written another way) as kSecretMask; a secret of fewer than
// four characters only where it follows "user:" and precedes "@".
std::string MaskSecretsIn(std::string_view text, const model::Broker& broker);
// `text` with the secrets of each of the brokers masked as above.
std::string MaskSecretsIn(std::string_view text, std::span<const model::Broker> brokers);
// The replacements MaskSecretsIn makes, in the order it makes them, for a logger's masks.
log::Masks SecretMasks(const model::Broker& broker);
log::Masks SecretMasks(std::span<const model::Broker> brokers);

class BrokerMapper {
 public:
  // A new record: name and kind from the record, enabled unless it says otherwise, unverified,
  // its id, flags, last error and warnings where it has them, and exactly the property keys of
  // its settings. A record of no known kind fails with "unsupported broker type: %T".
  Result<model::Broker> MapDTOToEntity(const model::BrokerDTOInterface& dto) const;
  // The management record of the stored record's kind, every flag present; a kind text that is
  // none of the kinds fails with "unsupported broker type: %s".
  Result<std::unique_ptr<model::BrokerDTOInterface>> MapEntityToDTO(const model::Broker& b) const;
  // Each record in order; the first failure fails the whole list.
  Result<std::vector<std::unique_ptr<model::BrokerDTOInterface>>> MapEntitiesToDTOs(
      const std::vector<model::Broker>& brokers) const;
};

}  // namespace vorn::core::mapper
