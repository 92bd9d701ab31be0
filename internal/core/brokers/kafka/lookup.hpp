// How the Kafka ecosystem services find a stored Kafka broker by name: over the Kafka store that
// the Kafka adapter fills with the active (enabled and verified) brokers at each hand-over.
#pragma once

#include <memory>
#include <string_view>

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka {

class BrokerLookup {
 public:
  virtual ~BrokerLookup() = default;
  // The broker, or "kafka cluster not found: %s".
  virtual Result<std::shared_ptr<const KafkaBroker>> GetBroker(std::string_view name) const = 0;
};

class StoreLookup : public BrokerLookup {
 public:
  explicit StoreLookup(std::shared_ptr<const KafkaBrokerStorage> store)
      : store_(std::move(store)) {}
  Result<std::shared_ptr<const KafkaBroker>> GetBroker(std::string_view name) const override {
    return store_->GetBrokerByNameOrError(name);
  }

 private:
  std::shared_ptr<const KafkaBrokerStorage> store_;
};

}  // namespace vorn::kafka
