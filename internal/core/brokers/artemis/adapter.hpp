// The Artemis kind's adapter for the broker registry and its statistics probe, over the area's
// one BrokerService, and the area's services that the routes and the scenario engine use.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/artemis/service/broker_service.hpp"

namespace vorn::artemis {

class QueueService;
class MessageService;

class AdapterService : public core::brokers::KindAdapterService {
 public:
  AdapterService(log::Logger* logger, std::stop_token service_ctx);
  ~AdapterService() override;

  VORN_KIND_ADAPTER_OPERATIONS;

  const std::shared_ptr<BrokerService>& GetBrokerService() const { return broker_; }
  const std::shared_ptr<MessageService>& GetMessageService() const { return messages_; }
  std::stop_token ServiceContext() const { return service_ctx_; }

 private:
  std::shared_ptr<BrokerService> broker_;
  std::shared_ptr<QueueService> queues_;  // without favorites
  std::shared_ptr<MessageService> messages_;
  std::stop_token service_ctx_;
};

// The kind's statistics probe of one broker, from its review by the kind's broker service.
VORN_KIND_REVIEW_PROBE(BrokerService, models::ArtemisBrokerConfigReviewDto);

}  // namespace vorn::artemis
