// The Tarantool kind's adapter: the store of active Tarantool brokers, their cached connections,
// verification by connect and ping, the user spaces as the broker's queues, and the statistics
// built from the server review.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/tarantool/client/client_service.hpp"
#include "internal/core/brokers/tarantool/mapper.hpp"
#include "internal/core/brokers/tarantool/model.hpp"
#include "pkg/models/tarantool.gen.hpp"

namespace vorn::tarantool {

class BrokerService {
 public:
  BrokerService(std::shared_ptr<TarantoolBrokerStorage> storage,
                std::shared_ptr<ClientService> clients, log::Logger* logger)
      : storage_(std::move(storage)), clients_(std::move(clients)), logger_(logger) {}

  struct Client {
    std::shared_ptr<Connection> conn;
    TarantoolBrokerStorage::Ptr broker;
  };
  // The stored broker of that name and its cached connection.
  Result<Client> GetClient(std::stop_token stop, std::string_view broker_name);
  Result<TarantoolBrokerStorage::Ptr> GetBrokerByName(std::string_view name) const;
  std::vector<TarantoolBrokerStorage::Ptr> GetStoredBrokers() const;
  void UpdateBrokers(std::vector<TarantoolBroker> brokers);
  Status VerifyBroker(std::stop_token stop, const TarantoolBroker& broker);
  Result<models::TarantoolBrokerConfigReviewDto> GetBrokerReview(std::stop_token stop,
                                                                 std::string_view broker_name);
  Result<models::TarantoolBrokerConfigurationDto> GetBrokerConfig(std::stop_token stop,
                                                                  std::string_view broker_name);

  ClientService& Clients() { return *clients_; }
  log::Logger* Logger() const { return logger_; }

 private:
  std::shared_ptr<TarantoolBrokerStorage> storage_;
  std::shared_ptr<ClientService> clients_;
  log::Logger* logger_;
};

class AdapterService : public core::brokers::KindAdapterService {
 public:
  AdapterService(std::shared_ptr<BrokerService> brokers, log::Logger* logger)
      : core::brokers::KindAdapterService(kType), brokers_(std::move(brokers)), logger_(logger) {}

  VORN_KIND_ADAPTER_OPERATIONS;

  BrokerService& GetBrokerService() { return *brokers_; }
  const TarantoolMapper& GetMapper() const { return mapper_; }

 private:
  std::shared_ptr<BrokerService> brokers_;
  TarantoolMapper mapper_;
  log::Logger* logger_;
};

// The kind's statistics probe of one broker, from its review by the kind's broker service.
VORN_KIND_REVIEW_PROBE(BrokerService, models::TarantoolBrokerConfigReviewDto);

// The area's one broker service, built on first use with the first logger given: the adapter,
// the statistic builder and the area's routes share it.
std::shared_ptr<BrokerService> SharedBrokerService(log::Logger* logger);

}  // namespace vorn::tarantool
