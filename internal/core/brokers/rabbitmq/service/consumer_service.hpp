// The consumers that a RabbitMQ broker reports through its management API, with search and
// paging, and the consumers of one queue, optionally while a sample consumer is attached to it.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"

namespace vorn::rabbitmq {

// The tag of the sample consumer.
inline constexpr std::string_view kStubConsumerTag = "vorn-stub-consumer";

class ConsumerService {
 public:
  explicit ConsumerService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

  Result<models::RabbitConsumersResponseDto> GetConsumers(std::stop_token stop,
                                                          std::string_view broker,
                                                          const std::optional<std::string>& search,
                                                          std::optional<int64_t> page,
                                                          std::optional<int64_t> per_page) const;
  Result<std::vector<models::RabbitConsumerDto>> GetConsumersByQueue(
      std::stop_token stop, std::string_view broker, std::string_view queue,
      std::optional<bool> stub) const;

 private:
  Result<std::vector<models::RabbitConsumerDto>> FetchConsumers(std::stop_token stop,
                                                                std::string_view broker,
                                                                std::string_view queue,
                                                                bool stub) const;
  std::shared_ptr<BrokerService> brokers_;
};

}  // namespace vorn::rabbitmq
