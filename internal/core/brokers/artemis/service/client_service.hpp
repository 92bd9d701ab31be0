// The client side of an Artemis broker: its connections, their sessions, the consumers and the
// producers, each listed from one operation of the broker MBean, filtered and paged; connections,
// sessions and consumers can be closed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/brokers/artemis/service/broker_service.hpp"

namespace vorn::artemis {

// "address::queue" split at the first "::"; without one the whole text is the address.
std::pair<std::string, std::string> SplitDestination(std::string_view dest);

class ClientService {
 public:
  explicit ClientService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

  Result<std::vector<models::ConnectionDto>> GetConnectionsPage(
      Stop stop, std::string_view broker, const std::optional<std::string>& search, int64_t page,
      int64_t per_page, int64_t& page_count) const;
  Result<std::vector<models::ConnectionDto>> GetConnections(
      Stop stop, std::string_view broker, const std::optional<std::string>& search) const;
  Status CloseConnection(Stop stop, std::string_view broker, std::string_view id) const;
  Result<std::vector<models::SessionDto>> GetSessions(
      Stop stop, std::string_view broker, const std::optional<std::string>& connection,
      const std::optional<std::string>& search) const;
  Status CloseSession(Stop stop, std::string_view broker, std::string_view connection,
                      std::string_view session) const;
  Result<std::vector<models::ConsumerDto>> GetConsumers(
      Stop stop, std::string_view broker, const std::optional<std::string>& address,
      const std::optional<std::string>& queue, const std::optional<std::string>& search) const;
  // Whether the broker reports the consumer closed.
  Result<bool> CloseConsumer(Stop stop, std::string_view broker, std::string_view session,
                             std::string_view consumer) const;
  Result<std::vector<models::ProducerDto>> GetProducers(
      Stop stop, std::string_view broker, const std::optional<std::string>& address,
      const std::optional<std::string>& search) const;

 private:
  Result<std::vector<client::Connection>> ListConnections(
      Stop stop, const ArtemisBroker& b, const std::optional<std::string>& search) const;
  std::shared_ptr<BrokerService> brokers_;
};

}  // namespace vorn::artemis
