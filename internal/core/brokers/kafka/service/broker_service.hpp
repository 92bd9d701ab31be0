// The Kafka connection factory: the one place where a stored Kafka broker is looked up by name and
// turned into a client of its cluster. Clients send over the handle cache, which keeps librdkafka
// handles per broker and connection settings (handle_cache.hpp); the adapter clears a broker's
// handles when the broker changes or goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/handle_cache.hpp"
#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/client/settings.hpp"
#include "internal/core/brokers/kafka/lookup.hpp"
#include "internal/core/brokers/kafka/model.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka {

// A client with the broker it was made for.
struct ClientWithBroker {
  std::unique_ptr<client::KafkaClient> client;
  std::shared_ptr<const KafkaBroker> broker;
};

class BrokerService : public BrokerLookup {
 public:
  // Makes a client for the broker's settings (tests give a fake).
  using ClientFactory =
      std::function<Result<std::unique_ptr<client::KafkaClient>>(const KafkaBroker& broker)>;

  BrokerService(std::shared_ptr<KafkaBrokerStorage> storage, log::Logger* logger);
  ~BrokerService() override;

  // "kafka cluster not found: %s".
  Result<std::shared_ptr<const KafkaBroker>> GetBroker(std::string_view name) const override;
  std::vector<std::shared_ptr<const KafkaBroker>> GetBrokers() const;
  void UpdateBrokers(std::vector<KafkaBroker> brokers);

  // "failed to build TLS config: %w", "failed to build SASL mechanism: %w".
  Result<std::unique_ptr<client::KafkaClient>> CreateKafkaClient(const KafkaBroker& broker) const;
  Result<ClientWithBroker> CreateKafkaClientByName(std::string_view name) const;

  // For calls the port lacks: the broker's settings and the shared handle cache.
  Result<client::ConnectionSettings> Settings(const KafkaBroker& broker) const {
    return client::BuildConnectionSettings(broker);
  }
  const std::shared_ptr<client::HandleCache>& Cache() const { return cache_; }
  const std::shared_ptr<KafkaBrokerStorage>& Storage() const { return storage_; }
  log::Logger* Logger() const { return logger_; }

  void SetClientFactory(ClientFactory factory) { factory_ = std::move(factory); }

 private:
  std::shared_ptr<KafkaBrokerStorage> storage_;
  log::Logger* logger_;
  std::shared_ptr<client::HandleCache> cache_;
  ClientFactory factory_;
};

}  // namespace vorn::kafka
