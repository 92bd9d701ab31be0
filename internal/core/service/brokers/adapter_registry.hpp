// The contract every broker kind's adapter implements, and the registry that maps a kind to its one
// adapter. The catalogue (service.hpp) verifies records through the adapter of their kind and hands
// it the active brokers (enabled and verified) after every change.
//
// How an adapter plugs in:
//   1. Implement BrokerAdapterService for the kind in its folder (internal/core/brokers/<kind>);
//      keep the kind's typed store (its model.hpp) filled by UpdateBrokers through HandOverOf
//      (adapter_base.hpp) with the kind's MapEntityToInternal.
//   2. In VerifyBroker, contact the broker and write the outcome with RecordVerification.
//   3. Fill the kind descriptor's factories (its kind.cpp): new_adapter, and
//      new_statistic_builder for its BrokerStatisticBuilder (statistics.hpp). Start-up registers
//      what they build in place of the stand-in of the kind.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/common.gen.hpp"

namespace vorn::core::brokers {

// What GetAllQueues lists: name, type ("TOPIC" for a Kafka topic, "QUEUE" for RabbitMQ and Artemis
// queues), broker name and broker kind.
using Queue = models::Queue;
// A broker's queues of one type ("TOPIC", "QUEUE") from their names, in order; `kind` is the
// adapter's broker kind.
std::vector<Queue> QueuesNamed(std::vector<std::string> names, std::string_view type,
                               const std::string& broker_name, std::string_view kind);

// The longest last error a verification keeps, in bytes (cut at a character boundary).
inline constexpr size_t kLastErrorLimit = 256;

class BrokerAdapterService {
 public:
  virtual ~BrokerAdapterService() = default;

  // Releases what the adapter keeps for the named brokers (cached clients, connections); every
  // broker's for an empty list.
  virtual void ClearCache(const std::vector<std::string>& broker_names) = 0;
  // The broker's queue-like resources.
  virtual Result<std::vector<Queue>> GetAllQueues(std::stop_token ctx,
                                                  const model::Broker& broker) = 0;
  // The kind the adapter serves: a constant, the registry's key.
  virtual model::BrokerType GetBrokerType() const = 0;
  // Releases what the adapter keeps for the broker.
  virtual void OnBrokerDisable(const model::Broker& broker) = 0;
  // Active brokers, possibly of every kind: the adapter keeps those of its own kind, replaces its
  // store with exactly them and releases what it kept for brokers no longer in the list.
  virtual void UpdateBrokers(std::stop_token ctx, const std::vector<model::Broker>& brokers) = 0;
  // Contacts the broker the record describes and writes the outcome into the record
  // (RecordVerification). Never saves the record and never fails the caller. `force` turns
  // failures of a broker's optional services into warnings where the kind has such services.
  virtual void VerifyBroker(std::stop_token ctx, model::Broker& broker, bool force) = 0;

  // Adapters are called from several tasks at once.
};

// Writes a verification outcome into the record: on failure enabled and verified false, the last
// error the failure's text cut to kLastErrorLimit bytes without splitting a character, and
// off_by_verification set when the record was enabled; on success verified true, no last error
// and off_by_verification clear; in both cases the warnings found (none when empty).
void RecordVerification(model::Broker& broker, const Status& outcome, model::Warnings warnings);

// The last error text as a record keeps it.
std::string CutLastError(std::string_view text);

class AdapterRegistry {
 public:
  // Stores the adapter under its own GetBrokerType; a later adapter of a kind replaces the earlier.
  void Register(std::shared_ptr<BrokerAdapterService> adapter);
  // The adapter of the kind (compared exactly), or "adapter not found for broker type: %s".
  Result<std::shared_ptr<BrokerAdapterService>> Get(std::string_view type) const;
  // Every registered adapter, in no fixed order.
  std::vector<std::shared_ptr<BrokerAdapterService>> GetAll() const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<BrokerAdapterService>, std::less<>> adapters_;
};

// The stand-in of a kind whose adapter this build does not have yet: brokers of the kind are
// stored and listed, never verified (the record keeps its enabled flag, stays unverified and its
// last error says why), never handed over and never probed. GetAllQueues fails with that text.
std::shared_ptr<BrokerAdapterService> NewUnavailableAdapter(model::BrokerType type);

// The last error of a record verified by the stand-in of its kind.
std::string UnavailableAdapterText(std::string_view type);

}  // namespace vorn::core::brokers
