/*
 * Connects the broker-independent adapter interface to the NATS services, which share one
 * BrokerService holding the connections and stored records. Queue listings go through the stream
 * service, while verification and the status probe use the BrokerService directly. A new broker
 * list is compared with the stored records first, then stale connections are dropped, and only
 * then are the records replaced.
 */
#include "internal/core/brokers/nats/adapter.hpp"

#include "internal/core/brokers/nats/mapper.hpp"
#include "internal/core/brokers/nats/service/consumer_service.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {

// Each service takes the ones built before it, so the class must declare broker_ before streams_
// and streams_ before consumers_: members are initialised in declaration order.
AdapterService::AdapterService(log::Logger* logger, std::stop_token service_ctx)
    : core::brokers::KindAdapterService(kType),
      broker_(std::make_shared<BrokerService>(std::make_shared<NatsBrokerStorage>(), logger)),
      streams_(std::make_shared<StreamService>(broker_)),
      consumers_(std::make_shared<ConsumerService>(broker_, streams_)),
      messages_(std::make_shared<MessageService>(broker_, logger, service_ctx)) {}

// The message service uses broker_, so it is shut down before the connections are closed.
AdapterService::~AdapterService() {
  messages_->Shutdown();
  broker_->DisconnectAll();
}

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  // An empty list means every broker, not none, which is why UpdateBrokers checks change.removed
  // before passing it here.
  if (broker_names.empty()) {
    consumers_->InvalidateAll();
    broker_->DisconnectAll();
    return;
  }
  for (const std::string& name : broker_names) {
    consumers_->InvalidateBroker(name);
    broker_->Disconnect(name);
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(
    std::stop_token ctx, const core::model::Broker& broker) {
  VORN_ASSIGN_OR_RETURN(auto names, streams_->ListStreamNames(ctx, broker.name));
  return core::brokers::QueuesNamed(std::move(names), "QUEUE", broker.name, kType);
}

void AdapterService::UpdateBrokers(std::stop_token /*ctx*/,
                                   const std::vector<core::model::Broker>& brokers) {
  auto [next, change] = core::brokers::HandOverOf(
      brokers, kType, NatsMapper(), broker_->GetStoredBrokers(),
      [](const NatsBroker& a, const NatsBroker& b) {
        return a.url == b.url && a.username == b.username && a.id == b.id && a.enabled == b.enabled;
      });
  // Judged against the previous records, so a connection opened under an old address goes too.
  if (!change.removed.empty()) ClearCache(change.removed);
  for (const NatsBroker& b : change.changed) broker_->Disconnect(b.name);
  broker_->UpdateBrokers(std::move(next));
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) {
  const NatsBroker typed = NatsMapper().MapEntityToInternal(broker);
  // A failed check is not returned to the caller; the outcome is handed to RecordVerified together
  // with the broker.
  Status outcome = broker_->VerifyBroker(ctx, typed, force);
  core::brokers::RecordVerified(&broker_->Log(), broker, outcome, broker.warnings.Get());
}

models::BrokerStatistic ProbeStatistic(BrokerService& brokers, std::stop_token ctx,
                                       const core::model::Broker& broker) {
  auto conn = brokers.GetConnectionByName(ctx, broker.name);
  if (!conn) return core::brokers::FailedStatistic(broker, conn.error().Text());
  models::BrokerStatistic s = core::brokers::StatisticOf(broker);
  // Having a connection is not enough: one that is obtained but not connected gives running false
  // and "ERROR".
  const bool up = (*conn)->Connected();
  s.running = up;
  s.status = models::BrokerStatus(up ? "RUNNING" : "ERROR");
  return s;
}

}  // namespace vorn::nats
