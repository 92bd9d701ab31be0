// RabbitMQ's side of the broker registry: the adapter (hand-over of the active brokers,
// verification, queue list) and the statistic builder of the kind.
#pragma once

#include <memory>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/rabbitmq/mapper.hpp"
#include "internal/core/brokers/rabbitmq/service/broker_service.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"

namespace vorn::rabbitmq {

class AdapterService final : public core::brokers::KindAdapterService {
 public:
  // The message service's background sends end when `service_ctx` does and are joined when the
  // adapter goes.
  AdapterService(std::shared_ptr<BrokerService> brokers, log::Logger* logger,
                 std::stop_token service_ctx = {});
  ~AdapterService() override;

  VORN_KIND_ADAPTER_OPERATIONS;

  const std::shared_ptr<BrokerService>& GetBrokerService() const { return brokers_; }
  const RabbitMapper& GetMapper() const { return mapper_; }
  // The messages of the kind: also what the scenario engine sends and reads through.
  const std::shared_ptr<MessageService>& GetMessageService() const { return messages_; }

 private:
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<MessageService> messages_;
  RabbitMapper mapper_;
  log::Logger* logger_;
};

// The kind's statistics probe of one broker, from its review by the kind's broker service.
VORN_KIND_REVIEW_PROBE(BrokerService, models::RabbitBrokerReviewDto);

// The broker service (store and management client) of one start-up: the adapter factory makes it,
// the statistic builder factory, which start-up calls after it, takes the latest one, and the
// routes find it through the registered adapter.
std::shared_ptr<BrokerService> NewBrokerService(log::Logger* logger);
std::shared_ptr<BrokerService> LatestBrokerService(log::Logger* logger);

}  // namespace vorn::rabbitmq
