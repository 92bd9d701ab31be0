// The personal key watchers of the etcd brokers: what the adapter starts and stops per broker.
#pragma once

#include <string_view>

#include "internal/core/brokers/etcd/model.hpp"

namespace vorn::etcd {

class WatcherService {
 public:
  virtual ~WatcherService() = default;
  // Starts the broker's stored watchers (those running for it end first).
  virtual void InitWatchers(const EtcdBroker& broker) = 0;
  // Ends the broker's running watches; the stored records stay.
  virtual void ClearWatchersForBrokerName(std::string_view name) = 0;
};

}  // namespace vorn::etcd
