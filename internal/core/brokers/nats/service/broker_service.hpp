// The NATS brokers of the store and one cached connection per broker name and address, which
// every service of the area works on; verification, the broker's review and configuration.
#pragma once

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/core/brokers/nats/client/connection.hpp"
#include "internal/core/brokers/nats/model.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::nats {

using ConnectionPtr = std::shared_ptr<client::Connection>;

// The longest a broker's cache may grow: one connection per stored broker name and address.
class BrokerService {
 public:
  BrokerService(std::shared_ptr<NatsBrokerStorage> storage, log::Logger* logger)
      : storage_(std::move(storage)), logger_(logger) {}
  ~BrokerService() { DisconnectAll(); }

  // The broker's cached connection, opened when there is none or it is no longer connected.
  Result<ConnectionPtr> GetConnectionByName(std::stop_token ctx, const std::string& name);
  // A fresh connection that is closed again; "failed to connect to nats broker: %w" or
  // "nats connection is not established: %s".
  Status VerifyBroker(std::stop_token ctx, const NatsBroker& broker, bool force);
  Result<models::NatsBrokerReviewDto> GetBrokerReview(const std::string& name);
  Result<models::NatsBrokerConfigurationDto> GetBrokerConfig(const std::string& name);
  // Forgets the cached connection of the stored broker of that name and takes it out of use (it
  // closes once the calls still holding it are done).
  void Disconnect(const std::string& name);
  void DisconnectAll();

  std::vector<NatsBrokerStorage::Ptr> GetStoredBrokers() const { return storage_->GetBrokers(); }
  Result<NatsBrokerStorage::Ptr> GetBrokerByName(const std::string& name) const {
    return storage_->GetBrokerByNameOrError(name);
  }
  void UpdateBrokers(std::vector<NatsBroker> brokers) {
    storage_->UpdateBrokers(std::move(brokers));
  }
  // Cached connections, for tests.
  size_t CachedConnections() const;

  log::Logger& Log() const;

 private:
  Result<ConnectionPtr> Connect(std::stop_token ctx, const NatsBroker& broker, bool ephemeral);

  std::shared_ptr<NatsBrokerStorage> storage_;
  log::Logger* logger_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, ConnectionPtr> cache_;
};

// The connection key of a broker: name, ":" and address.
std::string ConnectionKey(const NatsBroker& broker);
// The port of an address: its decimal port part, else 4222.
int64_t PortOf(const std::string& url);

}  // namespace vorn::nats
