// Artemis queues: the queues of an address listed whole or by page with filters and favorite
// marks, a queue's configuration and review, updates, creation with every setting of the broker's
// create operation, purge, deletion (with its favorite) and the state operations.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/brokers/artemis/service/address_service.hpp"
#include "internal/core/brokers/artemis/service/broker_service.hpp"

namespace vorn::artemis {

struct QueueFilter {
  std::optional<std::string> search;
  bool not_empty = false, only_favorites = false, only_enabled = false, only_durable = false,
       has_consumers = false;
};

struct CreateQueueSettings {
  std::string routing_type = "ANYCAST";
  std::string filter;
  bool durable = true;
  int64_t max_consumers = -1;
  bool purge_on_no_consumers = false, exclusive = false, group_rebalance = false;
  int64_t group_buckets = -1;
  std::string group_first_key;
  bool last_value = false;
  std::string last_value_key;
  bool non_destructive = false;
  int64_t consumers_before_dispatch = 0;
  int64_t delay_before_dispatch = -1;
  bool auto_delete = false;
  int64_t auto_delete_delay = -1, auto_delete_message_count = -1;
};

using QueueConfig = std::map<std::string, std::string>;

class QueueService {
 public:
  QueueService(std::shared_ptr<BrokerService> brokers, Favorites favorites)
      : brokers_(std::move(brokers)), favorites_(std::move(favorites)) {}

  Result<std::vector<models::QueueDto>> GetAllBrokerAddressQueues(const CallContext& ctx,
                                                                  std::string_view broker,
                                                                  std::string_view address,
                                                                  const QueueFilter& f) const;
  Result<std::vector<models::QueueDto>> GetBrokerAddressQueuesPage(
      const CallContext& ctx, std::string_view broker, std::string_view address,
      const QueueFilter& f, int64_t page, int64_t per_page, int64_t& page_count) const;
  Result<std::optional<QueueConfig>> GetQueueConfiguration(const CallContext& ctx,
                                                           std::string_view broker,
                                                           std::string_view queue) const;
  Result<models::QueueConfigReviewDto> GetQueueConfigurationReview(const CallContext& ctx,
                                                                   std::string_view broker,
                                                                   std::string_view address,
                                                                   std::string_view queue) const;
  Result<std::optional<QueueConfig>> UpdateQueue(const CallContext& ctx, std::string_view broker,
                                                 std::string_view queue, QueueConfig config) const;
  Status CreateQueue(const CallContext& ctx, std::string_view broker, std::string_view address,
                     std::string_view queue, const CreateQueueSettings& s) const;
  Result<int64_t> PurgeQueue(const CallContext& ctx, std::string_view broker,
                             std::string_view address, std::string_view queue) const;
  Status DeleteQueue(const CallContext& ctx, std::string_view broker, std::string_view queue,
                     bool remove_consumers) const;
  // "disable", "enable", "pause" or "resume" on the queue.
  Status QueueOperation(const CallContext& ctx, std::string_view broker, std::string_view address,
                        std::string_view queue, std::string_view op) const;

  // The value of the first attribute that reads, else the getter's; fails naming both.
  Result<json::Value> GetQueueValue(Stop stop, const ArtemisBroker& b, std::string_view address,
                                    std::string_view queue, const std::vector<std::string>& attrs,
                                    std::string_view getter) const;
  std::optional<int64_t> GetQueueID(Stop stop, const ArtemisBroker& b, std::string_view address,
                                    std::string_view queue) const;

 private:
  std::shared_ptr<BrokerService> brokers_;
  Favorites favorites_;
};

}  // namespace vorn::artemis
