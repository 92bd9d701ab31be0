// The Tarantool kind's adapter: the store of active Tarantool brokers, their cached connections,
// verification by connect and ping, the user spaces as the broker's queues, and the statistics
// built from the server review.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/tarantool/client/client_service.hpp"
#include "internal/core/brokers/tarantool/mapper.hpp"
#include "internal/core/brokers/tarantool/model.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "internal/core/service/brokers/statistics.hpp"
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

class AdapterService : public core::brokers::BrokerAdapterService {
 public:
  AdapterService(std::shared_ptr<BrokerService> brokers, log::Logger* logger)
      : brokers_(std::move(brokers)), logger_(logger) {}

  void ClearCache(const std::vector<std::string>& broker_names) override;
  Result<std::vector<core::brokers::Queue>> GetAllQueues(
      std::stop_token ctx, const core::model::Broker& broker) override;
  core::model::BrokerType GetBrokerType() const override;
  void OnBrokerDisable(const core::model::Broker& broker) override;
  void UpdateBrokers(std::stop_token ctx, const std::vector<core::model::Broker>& brokers) override;
  void VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) override;

  BrokerService& GetBrokerService() { return *brokers_; }
  const TarantoolMapper& GetMapper() const { return mapper_; }

 private:
  std::shared_ptr<BrokerService> brokers_;
  TarantoolMapper mapper_;
  log::Logger* logger_;
};

class StatisticBuilder : public core::brokers::BrokerStatisticBuilder {
 public:
  explicit StatisticBuilder(std::shared_ptr<BrokerService> brokers)
      : brokers_(std::move(brokers)) {}
  models::BrokerStatistic BuildStatistic(std::stop_token ctx,
                                         const core::model::Broker& broker) override;
  core::model::BrokerType GetBrokerType() const override;

 private:
  std::shared_ptr<BrokerService> brokers_;
};

// The area's one broker service, built on first use with the first logger given: the adapter,
// the statistic builder and the area's routes share it.
std::shared_ptr<BrokerService> SharedBrokerService(log::Logger* logger);

}  // namespace vorn::tarantool
