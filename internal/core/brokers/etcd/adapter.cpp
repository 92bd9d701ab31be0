#include "internal/core/brokers/etcd/adapter.hpp"

#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"
#include "internal/core/brokers/etcd/service/watcher_service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::etcd {

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  std::vector<std::string> names = broker_names;
  if (names.empty()) {
    for (const auto& b : brokers_->GetStoredBrokers()) names.push_back(b->name);
    clients_->ClearAll();
  }
  for (const std::string& name : names) {
    if (logger_ != nullptr) logger_->Debug("clearing cache for broker", {log::F("broker", name)});
    clients_->ClearCacheForBrokerName(name);
    if (watchers_ != nullptr) watchers_->ClearWatchersForBrokerName(name);
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(std::stop_token,
                                                                       const core::model::Broker&) {
  return std::vector<core::brokers::Queue>{};
}

void AdapterService::UpdateBrokers(std::stop_token, const std::vector<core::model::Broker>& list) {
  auto [next, change] = core::brokers::HandOverOf(
      list, kType, mapper_, brokers_->GetStoredBrokers(),
      [](const EtcdBroker& a, const EtcdBroker& b) { return SameEtcdSettings(a, b, true); });
  std::vector<EtcdBroker> all = next;
  brokers_->Storage().UpdateBrokers(std::move(next));
  if (!change.removed.empty()) ClearCache(change.removed);
  if (!change.changed.empty()) {
    UpdateCache(change.changed);
  } else if (change.removed.empty()) {
    UpdateCache(all);
  }
}

void AdapterService::UpdateCache(const std::vector<EtcdBroker>& brokers) {
  for (const auto& b : brokers) {
    if (logger_ != nullptr) logger_->Debug("updating cache for broker", {log::F("broker", b.name)});
    (void)clients_->GetClient(b);
    if (watchers_ != nullptr) watchers_->InitWatchers(b);
  }
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) {
  const EtcdBroker mapped = mapper_.MapEntityToInternal(broker);
  Status outcome = brokers_->VerifyBroker(ctx, mapped, force);
  core::model::Warnings kept;
  if (!broker.warnings.Absent()) kept = broker.warnings.Get();
  core::brokers::RecordVerified(logger_, broker, outcome, std::move(kept));
}

models::BrokerStatistic StatisticBuilder::BuildStatistic(std::stop_token ctx,
                                                         const core::model::Broker& broker) {
  Status outcome = [&]() -> Status {
    VORN_ASSIGN_OR_RETURN(auto stored, brokers_->Storage().GetBrokerByNameOrError(broker.name));
    return brokers_->VerifyBroker(ctx, *stored, false);
  }();
  if (!outcome) {
    return core::brokers::FailedStatistic(broker, core::brokers::TextOrUnknown(outcome.error()));
  }
  models::BrokerStatistic stat = core::brokers::StatisticOf(broker);
  stat.running = true;
  stat.status = models::BrokerStatus(models::BrokerStatus::kRunning);
  return stat;
}

}  // namespace vorn::etcd
