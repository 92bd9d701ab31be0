// The NATS kind's adapter for the broker registry and its statistics probe, over the area's one
// BrokerService, and the area's services that the routes and the scenario engine use.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/adapter_base.hpp"
#include "internal/core/brokers/nats/service/broker_service.hpp"

namespace vorn::nats {

class StreamService;
class ConsumerService;
class MessageService;

class AdapterService : public core::brokers::KindAdapterService {
 public:
  AdapterService(log::Logger* logger, std::stop_token service_ctx);
  ~AdapterService() override;

  VORN_KIND_ADAPTER_OPERATIONS;

  const std::shared_ptr<BrokerService>& GetBrokerService() const { return broker_; }
  const std::shared_ptr<StreamService>& GetStreamService() const { return streams_; }
  const std::shared_ptr<ConsumerService>& GetConsumerService() const { return consumers_; }
  const std::shared_ptr<MessageService>& GetMessageService() const { return messages_; }

 private:
  std::shared_ptr<BrokerService> broker_;
  std::shared_ptr<StreamService> streams_;
  std::shared_ptr<ConsumerService> consumers_;
  std::shared_ptr<MessageService> messages_;
};

// The kind's statistics probe of one broker, and the probe over the kind's broker service.
VORN_KIND_STATISTIC_PROBE(BrokerService);

}  // namespace vorn::nats
