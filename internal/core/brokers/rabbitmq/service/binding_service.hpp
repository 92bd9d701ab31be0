// Binding a queue to an exchange, one exchange to another, and removing such bindings, each over
// a fresh AMQP connection and channel that are closed before the call returns.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"

namespace vorn::rabbitmq {

class BindingService {
 public:
  explicit BindingService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

  Status BindQueue(std::stop_token stop, std::string_view broker, std::string_view queue,
                   std::string_view exchange, std::string_view routing_key,
                   const std::optional<client::Arguments>& args) const;
  // Messages routed by `source` reach `destination`.
  Status BindExchange(std::stop_token stop, std::string_view broker, std::string_view source,
                      std::string_view destination, std::string_view routing_key,
                      const std::optional<client::Arguments>& args) const;
  Status UnbindQueue(std::stop_token stop, std::string_view broker, std::string_view queue,
                     std::string_view exchange, std::string_view routing_key) const;
  Status UnbindExchange(std::stop_token stop, std::string_view broker, std::string_view source,
                        std::string_view destination, std::string_view routing_key) const;

 private:
  template <class Fn>
  Status WithChannel(std::stop_token stop, std::string_view broker, Fn fn) const;
  std::shared_ptr<BrokerService> brokers_;
};

}  // namespace vorn::rabbitmq
