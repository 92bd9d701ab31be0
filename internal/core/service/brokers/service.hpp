// The broker catalogue: adds, updates, enables, disables, deletes and copies stored brokers,
// verifies each through the adapter of its kind, saves it, and then hands the kind's active
// brokers (enabled and verified) to the adapter. It keeps no broker data: every operation reads
// the brokers table again, and it has no lock of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/repository/broker_repository.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::core::brokers {

extern const Error kErrBrokerAlreadyExists;    // "broker with this name already exists"
extern const Error kErrBrokerNotFound;         // "broker not found"
extern const Error kErrBrokerTypeMismatch;     // "broker type mismatch"
extern const Error kErrBrokerAlreadyEnabled;   // "broker is already enabled"
extern const Error kErrBrokerAlreadyDisabled;  // "broker is already disabled"
extern const Error kErrBrokerNameRequired;     // "broker name is required"
// A stored broker whose row cannot be read: it may only be listed and deleted. The error's text
// names the broker and the reason.
extern const Error kErrBrokerUnreadable;  // "broker cannot be read"

// The template service reads the active brokers through its BrokersProvider.
class Service : public service::BrokersProvider {
 public:
  // `logger` may be null (the process logger is used).
  Service(std::shared_ptr<repository::BrokerRepository> repository,
          std::shared_ptr<AdapterRegistry> registry, log::Logger* logger,
          std::shared_ptr<const mapper::BrokerMapper> mapper = nullptr);

  // Stored enabled whatever the record says, then verified: a broker that fails verification is
  // still added (disabled, unverified, with its last error).
  Result<model::Broker> AddBroker(std::stop_token ctx, const model::BrokerDTOInterface& dto,
                                  bool force);
  // The record replaces the stored one whole (its id and creation time kept; a secret that comes
  // back as mapper::kSecretMask keeps its stored value) and is verified, also when disabled. A
  // broker that a failed verification left disabled (and unverified) is enabled again when this
  // verification succeeds, whatever the record says.
  Result<model::Broker> UpdateBroker(std::stop_token ctx, const model::BrokerDTOInterface& dto,
                                     bool force);
  Result<model::Broker> EnableBroker(std::stop_token ctx, int64_t id);
  Result<model::Broker> DisableBroker(std::stop_token ctx, int64_t id);
  // The deleted broker's name.
  Result<std::string> DeleteBroker(std::stop_token ctx, int64_t id);
  // A copy under the trimmed new name: the source's kind and properties, nothing else of it.
  Result<model::Broker> CopyBroker(std::stop_token ctx, int64_t source_id,
                                   std::string_view new_name, bool force);

  Result<std::vector<model::Broker>> GetBrokers();
  // kErrBrokerNotFound for any failure of the lookup.
  Result<model::Broker> GetBrokerByID(int64_t id);
  Result<std::vector<model::Broker>> GetBrokersByType(std::string_view type);
  // A broker is kept when its kind equals `type` (when given) and its lower-cased name holds the
  // lower-cased `search` (when not empty).
  Result<std::vector<model::Broker>> GetBrokersFiltered(std::string_view search,
                                                        const std::optional<std::string>& type);
  // The active brokers (enabled and verified), ordered by name.
  Result<std::vector<model::Broker>> GetEnabledBrokers() override;

  // Verifies every enabled broker again and saves those whose outcome changed; fails only when
  // the brokers cannot be listed ("startup broker reverify: %w").
  Status ReverifyEnabledBrokersAtStartup(std::stop_token ctx);
  // Hands every adapter the whole list of active brokers.
  Status UpdateAllBrokers(std::stop_token ctx);

  // The masks of every broker's secrets known so far (each stored broker from the start-up on,
  // each broker tried since), as the logger applies them.
  log::Masks SecretMasks();

  repository::BrokerRepository& Repository() { return *repository_; }
  AdapterRegistry& Registry() { return *registry_; }
  const mapper::BrokerMapper& Mapper() const { return *mapper_; }

 private:
  void VerifyBrokerRecord(std::stop_token ctx, model::Broker& broker, bool force);
  // The logger masks this broker's secrets (mapper::SecretMasks) from now on, with those of every
  // broker remembered before (by name: a broker's newer secrets take the place of its older).
  void RememberSecrets(const model::Broker& broker);
  void UpdateBrokersForType(std::stop_token ctx, std::string_view type);
  log::Logger& Log() const;

  std::shared_ptr<repository::BrokerRepository> repository_;
  std::shared_ptr<AdapterRegistry> registry_;
  std::shared_ptr<const mapper::BrokerMapper> mapper_;
  log::Logger* logger_;
  std::mutex masks_mu_;
  std::map<std::string, log::Masks> masks_;  // by broker name, guarded by masks_mu_
};

}  // namespace vorn::core::brokers
