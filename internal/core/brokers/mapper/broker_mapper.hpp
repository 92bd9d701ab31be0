// The one conversion between management records, stored Broker records and typed models: the
// entry point of the broker catalogue and the management routes, dispatching to the per-kind
// mappers. Built once at start-up; holds no state and may be used from any thread.
#pragma once

#include <memory>
#include <vector>

#include "internal/core/brokers/mapper/kind_mappers.hpp"
#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/security/secret_mask.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::mapper {

// Stored secrets (passwords, tokens, the JAAS text, private keys) never leave the backend in a
// management answer: MaskSecrets puts this text in their place, and an update that carries it
// back keeps the stored value (RestoreMaskedSecrets).
inline constexpr std::string_view kSecretMask = security::kSecretMask;

// True for a property key that holds a secret.
bool IsSecretPropertyKey(std::string_view key);
// The record with every non-empty secret property replaced by kSecretMask, and with the secrets
// inside its connection texts (passwords in addresses, security::MaskConnectionSecrets) and the
// values of its credential headers (Authorization, API keys, tokens) masked the same way.
model::Broker MaskSecrets(const model::Broker& broker);
// Each secret property of `updated` that holds kSecretMask takes the stored value (and is
// dropped when nothing is stored under its key); a masked secret inside a connection text takes
// the stored one at its place, a masked header value the stored value of that header (the header
// is dropped when none is stored).
void RestoreMaskedSecrets(model::Broker& updated, const model::Broker& stored);

class BrokerMapper {
 public:
  // A new record: name and kind from the record, enabled unless it says otherwise, unverified,
  // its id, flags, last error and warnings where it has them, and exactly the property keys of
  // its settings. A record of no known kind fails with "unsupported broker type: %T".
  Result<model::Broker> MapDTOToEntity(const model::BrokerDTOInterface& dto) const;
  // The management record of the stored record's kind, every flag present; a kind text that is
  // none of the seven fails with "unsupported broker type: %s".
  Result<std::unique_ptr<model::BrokerDTOInterface>> MapEntityToDTO(const model::Broker& b) const;
  // Each record in order; the first failure fails the whole list.
  Result<std::vector<std::unique_ptr<model::BrokerDTOInterface>>> MapEntitiesToDTOs(
      const std::vector<model::Broker>& brokers) const;

  const KafkaMapper& Kafka() const { return kafka_; }
  const ArtemisMapper& Artemis() const { return artemis_; }
  const RabbitMapper& Rabbit() const { return rabbit_; }
  const RedisMapper& Redis() const { return redis_; }
  const NatsMapper& Nats() const { return nats_; }
  const TarantoolMapper& Tarantool() const { return tarantool_; }
  const EtcdMapper& Etcd() const { return etcd_; }

 private:
  KafkaMapper kafka_;
  ArtemisMapper artemis_;
  RabbitMapper rabbit_;
  RedisMapper redis_;
  NatsMapper nats_;
  TarantoolMapper tarantool_;
  EtcdMapper etcd_;
};

}  // namespace vorn::core::mapper
