// The Redis kind in the broker registry: its adapter (verification by PING, the hand-over of the
// active brokers with warming of the client cache, the queue list of every consumer group) and
// its statistics probe (from INFO).
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/redis/mapper.hpp"
#include "internal/core/brokers/redis/service/broker_service.hpp"
#include "internal/core/brokers/redis/service/stream_service.hpp"

namespace vorn::redis {

class AdapterService final : public core::brokers::KindAdapterService {
 public:
  AdapterService(std::shared_ptr<BrokerService> brokers, std::shared_ptr<GroupService> groups,
                 log::Logger* logger);

  VORN_KIND_ADAPTER_OPERATIONS;

  const RedisMapper& GetMapper() const { return mapper_; }

 private:
  void UpdateCache(std::stop_token ctx, const std::vector<RedisBroker>& brokers);

  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<GroupService> groups_;
  RedisMapper mapper_;
  log::Logger* logger_;
};

// The kind's statistics probe of one broker, from its review by the kind's broker service.
VORN_KIND_REVIEW_PROBE(BrokerService, models::RedisBrokerReviewDto);

}  // namespace vorn::redis
