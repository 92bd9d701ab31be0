// The exchanges of a RabbitMQ broker through its management API: the list with filters,
// favorites and paging, one exchange's review and configuration, its bindings as source and as
// destination, declaring and deleting.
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

class ExchangeService {
 public:
  ExchangeService(std::shared_ptr<BrokerService> brokers,
                  std::shared_ptr<FavoriteProvider> favorites)
      : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

  struct ListQuery {
    std::optional<std::string> search;
    std::optional<int64_t> page, per_page;
    std::optional<bool> only_favorites;
    std::optional<std::string> type;
    std::optional<bool> internal, durable, auto_delete;
  };
  Result<models::RabbitExchangesResponseDto> GetAll(const CallContext& ctx, std::string_view broker,
                                                    const ListQuery& q) const;
  Result<models::RabbitExchangeDto> GetReview(std::stop_token stop, std::string_view broker,
                                              std::string_view exchange) const;
  Result<json::Value> GetConfig(std::stop_token stop, std::string_view broker,
                                std::string_view exchange) const;

  struct BindingFilter {
    std::optional<std::string> type, source, destination;
  };
  // The bindings whose source is the exchange for "SOURCE", else those whose destination it is.
  Result<std::vector<models::RabbitExchangeBindingDto>> GetBindings(std::stop_token stop,
                                                                    std::string_view broker,
                                                                    std::string_view exchange,
                                                                    std::string_view binding_type,
                                                                    const BindingFilter& f) const;
  Result<std::vector<models::RabbitExchangeBindingDto>> GetAllBindings(
      std::stop_token stop, std::string_view broker, std::string_view exchange,
      const BindingFilter& f) const;

  struct CreateFlags {
    std::optional<bool> durable, auto_delete, internal;
    std::optional<std::string> alternate_exchange;
  };
  Status CreateExchange(std::stop_token stop, std::string_view broker, std::string_view exchange,
                        std::string_view type, const CreateFlags& flags) const;
  Status DeleteExchange(std::stop_token stop, std::string_view broker, std::string_view exchange,
                        std::optional<bool> if_unused) const;

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<FavoriteProvider> favorites_;
};

}  // namespace vorn::rabbitmq
