#include "internal/core/brokers/kafka/service/broker_service.hpp"

#include "internal/core/brokers/kafka/client/rdkafka_client.hpp"

namespace vorn::kafka {

BrokerService::BrokerService(std::shared_ptr<KafkaBrokerStorage> storage, log::Logger* logger)
    : storage_(std::move(storage)),
      logger_(logger),
      cache_(std::make_shared<client::HandleCache>()) {}

BrokerService::~BrokerService() = default;

Result<std::shared_ptr<const KafkaBroker>> BrokerService::GetBroker(std::string_view name) const {
  return storage_->GetBrokerByNameOrError(name);
}

std::vector<std::shared_ptr<const KafkaBroker>> BrokerService::GetBrokers() const {
  return storage_->GetBrokers();
}

void BrokerService::UpdateBrokers(std::vector<KafkaBroker> brokers) {
  storage_->UpdateBrokers(std::move(brokers));
}

Result<std::unique_ptr<client::KafkaClient>> BrokerService::CreateKafkaClient(
    const KafkaBroker& broker) const {
  if (factory_) return factory_(broker);
  VORN_ASSIGN_OR_RETURN(auto settings, client::BuildConnectionSettings(broker));
  return client::NewRdKafkaClient(cache_, broker.name, std::move(settings));
}

Result<ClientWithBroker> BrokerService::CreateKafkaClientByName(std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(auto broker, GetBroker(name));
  VORN_ASSIGN_OR_RETURN(auto c, CreateKafkaClient(*broker));
  return ClientWithBroker{std::move(c), std::move(broker)};
}

}  // namespace vorn::kafka
