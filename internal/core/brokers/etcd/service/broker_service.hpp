// The etcd broker store and the verification probe: the broker's client (made and probed by the
// client service), then a status request to its endpoint.
#pragma once

#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "internal/core/brokers/etcd/model.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"

namespace vorn::etcd {

class BrokerService {
 public:
  BrokerService(std::stop_token ctx, ClientService* clients) : ctx_(ctx), clients_(clients) {}

  std::vector<EtcdBrokerStorage::Ptr> GetStoredBrokers() const { return storage_.GetBrokers(); }
  // "broker not found: %s".
  Result<EtcdBrokerStorage::Ptr> GetStoredBrokerByName(std::string_view name) const {
    return storage_.GetBrokerByName(name);
  }
  // The broker's client, found by the broker's name.
  Result<std::shared_ptr<client::Client>> ClientOf(std::string_view broker_name) const;
  Status VerifyBroker(std::stop_token ctx, const EtcdBroker& broker, bool force) const;
  EtcdBrokerStorage& Storage() { return storage_; }
  std::stop_token Context() const { return ctx_; }

 private:
  std::stop_token ctx_;
  ClientService* clients_;
  EtcdBrokerStorage storage_;
};

}  // namespace vorn::etcd
