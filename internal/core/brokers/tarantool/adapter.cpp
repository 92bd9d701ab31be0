/*
 * Looks up Tarantool brokers in a store, borrows their cached connections, and turns what the
 * server answers into queues, reviews, configuration and statistics. BrokerService joins the store
 * and the connection cache; AdapterService maps the general broker type to the Tarantool one and
 * works through it. When the broker list changes, connections of removed and replaced brokers are
 * closed before the store takes the new list.
 */
#include "internal/core/brokers/tarantool/adapter.hpp"

#include <mutex>
#include <unordered_set>

#include "internal/core/brokers/tarantool/service/review.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::tarantool {

Result<BrokerService::Client> BrokerService::GetClient(std::stop_token stop,
                                                       std::string_view broker_name) {
  VORN_ASSIGN_OR_RETURN(auto broker, storage_->GetBrokerByNameOrError(broker_name));
  VORN_ASSIGN_OR_RETURN(auto conn, clients_->GetClient(stop, *broker));
  return Client{std::move(conn), std::move(broker)};
}

Result<TarantoolBrokerStorage::Ptr> BrokerService::GetBrokerByName(std::string_view name) const {
  return storage_->GetBrokerByNameOrError(name);
}

std::vector<TarantoolBrokerStorage::Ptr> BrokerService::GetStoredBrokers() const {
  return storage_->GetBrokers();
}

void BrokerService::UpdateBrokers(std::vector<TarantoolBroker> brokers) {
  storage_->UpdateBrokers(std::move(brokers));
}

Status BrokerService::VerifyBroker(std::stop_token stop, const TarantoolBroker& broker) {
  if (logger_) logger_->Debug("verifying tarantool broker", {log::F("broker", broker.name)});
  // This opens a connection of its own and closes it again, so a check neither uses nor disturbs
  // the cached one, and the broker need not be in the store.
  return clients_->CheckConnect(stop, broker);
}

Result<models::TarantoolBrokerConfigReviewDto> BrokerService::GetBrokerReview(
    std::stop_token stop, std::string_view broker_name) {
  VORN_ASSIGN_OR_RETURN(Client c, GetClient(stop, broker_name));
  return GetServerInfo(stop, *c.conn, logger_);
}

Result<models::TarantoolBrokerConfigurationDto> BrokerService::GetBrokerConfig(
    std::stop_token stop, std::string_view broker_name) {
  VORN_ASSIGN_OR_RETURN(Client c, GetClient(stop, broker_name));
  return GetServerConfig(stop, *c.conn, c.broker->name, logger_);
}

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  if (broker_names.empty()) {
    brokers_->Clients().CleanAll();
    return;
  }
  for (const std::string& name : broker_names) {
    if (auto b = brokers_->GetBrokerByName(name)) brokers_->Clients().CleanCacheByBroker(**b);
    if (logger_) logger_->Debug("clearing cache for broker", {log::F("broker", name)});
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(
    std::stop_token ctx, const core::model::Broker& broker) {
  TarantoolBroker typed = mapper_.MapEntityToInternal(broker);
  VORN_ASSIGN_OR_RETURN(auto conn, brokers_->Clients().GetClient(ctx, typed));
  VORN_ASSIGN_OR_RETURN(auto values, conn->Eval("return box.space._space:select{}", {}, ctx));
  std::vector<core::brokers::Queue> out;
  if (values.empty() || !values.front().is_array()) return out;
  std::unordered_set<std::string> seen;
  for (const Value& t : values.front().array()) {
    // A row of _space starts with id, owner and name in that order, so [512, 1, "orders", ...]
    // gives "orders"; a row too short or of another shape is passed over.
    if (!t.is_array() || t.array().size() <= 2 || !t.array()[2].is_string()) continue;
    const std::string& name = t.array()[2].text();
    // Names with a leading underscore belong to system spaces; insert().second is false for a name
    // already taken.
    if (name.empty() || name.front() == '_' || !seen.insert(name).second) continue;
    core::brokers::Queue q;
    q.name = name;
    q.type = "QUEUE";
    q.broker_name = broker.name;
    q.broker_type = std::string(kType);
    out.push_back(std::move(q));
  }
  return out;
}

void AdapterService::UpdateBrokers(std::stop_token,
                                   const std::vector<core::model::Broker>& brokers) {
  auto [next, change] =
      core::brokers::HandOverOf(brokers, kType, mapper_, brokers_->GetStoredBrokers(),
                                core::brokers::SameUrlLogin<TarantoolBroker>);
  // ClearCache resolves names through the store, so it has to run while the removed brokers are
  // still in it. An empty list must not reach it, because it would then drop every connection.
  if (!change.removed.empty()) ClearCache(change.removed);
  // The cache key holds name and URL but no login. The old broker's URL is needed to find its
  // entry, and after a change of login alone the old connection would otherwise be found and
  // reused.
  for (const auto& old : change.replaced) brokers_->Clients().CleanCacheByBroker(*old);
  brokers_->UpdateBrokers(std::move(next));
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool) {
  TarantoolBroker typed = mapper_.MapEntityToInternal(broker);
  Status st = brokers_->VerifyBroker(ctx, typed);
  core::brokers::RecordVerified(logger_, broker, st, broker.warnings.Get());
}

void FillStatistic(models::BrokerStatistic& s,
                   const models::TarantoolBrokerConfigReviewDto& review) {
  // Seconds become milliseconds: 90 gives 90000. Without an uptime the field is left as it was.
  if (review.uptime_seconds) s.uptime_in_millis = *review.uptime_seconds * 1000;
  bool running = review.status && review.status->str() == "RUNNING";
  s.running = running;
  if (review.memory && review.memory->quota_used_bytes) {
    s.mem_used = review.memory->quota_used_bytes;
  }
  s.status = running ? models::BrokerStatus::kRunning : models::BrokerStatus::kError;
}

std::shared_ptr<BrokerService> SharedBrokerService(log::Logger* logger) {
  static std::mutex mu;
  static std::shared_ptr<BrokerService> service;
  std::lock_guard lk(mu);
  // The lock makes two first callers get the same service. It keeps the raw logger pointer, so
  // that logger must live as long as the service does.
  if (!service) {
    service = std::make_shared<BrokerService>(std::make_shared<TarantoolBrokerStorage>(),
                                              std::make_shared<ClientService>(logger), logger);
  }
  return service;
}

}  // namespace vorn::tarantool
