// The queues of a RabbitMQ broker through its management API: the list with filters, favorites
// first and paging; the review, configuration and bindings of one queue; creation (optionally
// with an exchange and a binding), purging and deletion (with its favorite).
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/favorites.hpp"

namespace vorn::rabbitmq {

// The creation request; absent flags take their defaults (durable true, the others false). The
// arguments ("x-max-length", ...) go to the server typed as it expects them (ToQueueArgument).
struct CreateQueueRequest {
  std::optional<bool> durable, auto_delete, exclusive;
  std::string type;
  client::Arguments arguments;
};

// An argument of a new queue as the server takes it: the counts, sizes and times the server reads
// as integers from their decimal text too ("60000"), x-single-active-consumer from "true" or
// "false"; any other value as given, for the server to accept or refuse.
json::Value ToQueueArgument(std::string_view name, const json::Value& value);

class QueueService {
 public:
  QueueService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<FavoriteProvider> favorites)
      : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

  struct ListQuery {
    std::optional<std::string> search;
    std::optional<int64_t> page, per_page;
    std::optional<bool> not_empty, only_favorites, only_durable;
  };
  Result<models::RabbitQueuesResponseDto> GetAll(const CallContext& ctx, std::string_view broker,
                                                 const ListQuery& q) const;
  Result<models::RabbitQueueReviewDto> GetReview(std::stop_token stop, std::string_view broker,
                                                 std::string_view queue) const;
  // The configuration object as JSON text.
  Result<json::Value> GetConfig(std::stop_token stop, std::string_view broker,
                                std::string_view queue) const;
  Result<std::vector<models::RabbitQueueBindingDto>> GetAllBindings(std::stop_token stop,
                                                                    std::string_view broker,
                                                                    std::string_view queue) const;
  Status CreateQueue(std::stop_token stop, std::string_view broker, std::string_view queue,
                     const std::optional<std::string>& exchange,
                     const std::optional<std::string>& exchange_type,
                     const std::optional<std::string>& routing_key,
                     const CreateQueueRequest& req) const;
  Result<int64_t> ClearQueue(std::stop_token stop, std::string_view broker,
                             std::string_view queue) const;
  Status DeleteQueue(const CallContext& ctx, std::string_view broker, std::string_view queue) const;

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<FavoriteProvider> favorites_;
};

}  // namespace vorn::rabbitmq
