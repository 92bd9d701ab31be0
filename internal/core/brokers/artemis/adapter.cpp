/*
 * Bridges the broker registry to the Artemis services: registry calls arrive with the generic
 * broker model, are mapped to the Artemis form and run through one shared BrokerService. The queue
 * and message services are built on that same object, so the stored brokers replaced by
 * UpdateBrokers are the ones they work with. A separate function turns a broker's review into the
 * registry's statistics.
 */
#include "internal/core/brokers/artemis/adapter.hpp"

#include "internal/core/brokers/artemis/mapper.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/artemis/service/queue_service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::artemis {

// Members are initialised in declaration order, so broker_ exists before the two services that
// share it. The stop token is copied into the message service first and moved into service_ctx_
// last.
AdapterService::AdapterService(log::Logger* logger, std::stop_token service_ctx)
    : core::brokers::KindAdapterService(kType),
      broker_(std::make_shared<BrokerService>(std::make_shared<ArtemisBrokerStorage>(), logger)),
      queues_(std::make_shared<QueueService>(broker_, nullptr)),
      messages_(std::make_shared<MessageService>(broker_, service_ctx)),
      service_ctx_(std::move(service_ctx)) {}

// Runs before the members are destroyed, so the message service shuts down while broker_ and
// queues_ still exist.
AdapterService::~AdapterService() { messages_->Shutdown(); }

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  broker_->ClearHTTPClientCache(broker_names);
  if (auto* lg = broker_->Logger()) {
    for (const auto& n : broker_names)
      lg->Debug("clearing cache for broker", {log::F("broker", n)});
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(
    std::stop_token ctx, const core::model::Broker& broker) {
  VORN_ASSIGN_OR_RETURN(auto list, queues_->GetAllBrokerAddressQueues(CallContext(std::move(ctx)),
                                                                      broker.name, "", {}));
  std::vector<core::brokers::Queue> out;
  for (auto& q : list) {
    // An entry without a name is left out, so the result can be shorter than the broker's list.
    if (!q.name) continue;
    core::brokers::Queue item;
    item.name = std::move(*q.name);
    item.type = models::QueueType("QUEUE");
    item.broker_name = broker.name;
    item.broker_type = models::BrokerType(std::string(kType));
    out.push_back(std::move(item));
  }
  return out;
}

void AdapterService::UpdateBrokers(std::stop_token /*ctx*/,
                                   const std::vector<core::model::Broker>& brokers) {
  // The change is worked out against the stored brokers, so this has to come before UpdateBrokers
  // replaces them. Brokers count as the same only if management_address matches too.
  auto [next, change] = core::brokers::HandOverOf(
      brokers, kType, ArtemisMapper(), broker_->GetStoredBrokers(),
      [](const ArtemisBroker& a, const ArtemisBroker& b) {
        return core::brokers::SameUrlLogin(a, b) && a.management_address == b.management_address;
      });
  broker_->UpdateBrokers(std::move(next));
  if (!change.removed.empty()) ClearCache(change.removed);
  if (!change.changed.empty()) ClearCache(core::brokers::NamesOf(change.changed));
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) {
  const ArtemisBroker typed = ArtemisMapper().MapEntityToInternal(broker);
  Status outcome = broker_->VerifyBroker(ctx, typed, force);
  // A failed check is not returned to the caller; the outcome and the mapping's warnings are
  // handed on to be recorded for the broker.
  core::brokers::RecordVerified(broker_->Logger(), broker, outcome, typed.warnings);
}

void FillStatistic(models::BrokerStatistic& s, const models::ArtemisBrokerConfigReviewDto& review) {
  s.uptime_in_millis = review.uptime_millis;
  s.running = review.started;
  // Only a review that explicitly says started is false gives ERROR; when the value is missing the
  // broker counts as RUNNING.
  s.status = models::BrokerStatus(review.started && !*review.started ? "ERROR" : "RUNNING");
}

}  // namespace vorn::artemis
