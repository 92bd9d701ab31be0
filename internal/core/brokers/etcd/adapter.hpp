// The etcd kind's adapter for the broker registry and its statistics probe.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/etcd/mapper.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::etcd {

class BrokerService;
class ClientService;
class WatcherService;

class AdapterService final : public core::brokers::KindAdapterService {
 public:
  AdapterService(BrokerService* brokers, ClientService* clients, WatcherService* watchers,
                 log::Logger* logger)
      : core::brokers::KindAdapterService(kType),
        brokers_(brokers),
        clients_(clients),
        watchers_(watchers),
        logger_(logger) {}

  // ClearCache: the named brokers' clients and watchers; every broker's for an empty list.
  // GetAllQueues: always empty.
  // UpdateBrokers: keeps the etcd brokers of the list in the store; removed brokers lose their
  // clients and watchers; new and changed ones (or, when nothing changed, every one) get their
  // client and their watchers started.
  VORN_KIND_ADAPTER_OPERATIONS;

  BrokerService* GetBrokerService() const { return brokers_; }
  const EtcdMapper& GetMapper() const { return mapper_; }

 private:
  void UpdateCache(const std::vector<EtcdBroker>& brokers);

  BrokerService* brokers_;
  ClientService* clients_;
  WatcherService* watchers_;
  EtcdMapper mapper_;
  log::Logger* logger_;
};

class StatisticBuilder final : public core::brokers::KindStatisticBuilder {
 public:
  StatisticBuilder(BrokerService* brokers, log::Logger* logger)
      : core::brokers::KindStatisticBuilder(kType), brokers_(brokers), logger_(logger) {}
  models::BrokerStatistic BuildStatistic(std::stop_token ctx,
                                         const core::model::Broker& broker) override;

 private:
  BrokerService* brokers_;
  log::Logger* logger_;
};

}  // namespace vorn::etcd
