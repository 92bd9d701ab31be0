/*
 * Serves the Redis kind in the broker registry by forwarding its calls to the broker and group
 * services. UpdateBrokers stores the new list first, then drops the clients of removed brokers and
 * warms others through UpdateCache, which pings a broker before asking for its client.
 * FillStatistic turns the texts of a review into numbers and a status.
 */
#include "internal/core/brokers/redis/adapter.hpp"

#include <charconv>

#include "internal/platform/log/logger.hpp"

namespace vorn::redis {
namespace {

// The whole text must be a decimal number that fits: "42" gives 42, while an absent, empty or
// overflowing text, or "12kb", gives 0.
int64_t Decimal(const std::optional<std::string>& s) {
  int64_t v = 0;
  if (!s) return 0;
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || p != s->data() + s->size()) return 0;
  return v;
}

}  // namespace

AdapterService::AdapterService(std::shared_ptr<BrokerService> brokers,
                               std::shared_ptr<GroupService> groups, log::Logger* logger)
    : core::brokers::KindAdapterService(kType),
      brokers_(std::move(brokers)),
      groups_(std::move(groups)),
      logger_(logger) {}

void AdapterService::ClearCache(const std::vector<std::string>& broker_names) {
  // An empty list means every broker, so UpdateBrokers must not pass on an empty list of removals.
  if (broker_names.empty()) {
    brokers_->connections().ClearAll();
    return;
  }
  for (const auto& name : broker_names) {
    if (logger_ != nullptr) logger_->Debug("clearing cache for broker", {log::F("broker", name)});
    brokers_->connections().ClearCacheForBrokerName(name);
  }
}

Result<std::vector<core::brokers::Queue>> AdapterService::GetAllQueues(
    std::stop_token ctx, const core::model::Broker& broker) {
  return groups_->GetAllQueues(ctx, broker.name);
}

void AdapterService::UpdateBrokers(std::stop_token ctx,
                                   const std::vector<core::model::Broker>& brokers) {
  auto [fresh, change] =
      core::brokers::HandOverOf(brokers, kType, mapper_, brokers_->storage().GetBrokers(),
                                core::brokers::SameUrlLogin<RedisBroker>);
  brokers_->storage().UpdateBrokers(fresh);
  if (!change.removed.empty()) ClearCache(change.removed);
  if (!change.changed.empty()) {
    UpdateCache(ctx, change.changed);
  } else if (change.removed.empty()) {
    // Reached when nothing was removed or changed: the whole list is warmed. After removals alone
    // nothing is.
    UpdateCache(ctx, fresh);
  }
}

void AdapterService::UpdateCache(std::stop_token ctx, const std::vector<RedisBroker>& brokers) {
  for (const auto& b : brokers) {
    if (ctx.stop_requested()) return;
    if (logger_ != nullptr) logger_->Debug("updating cache for broker", {log::F("broker", b.name)});
    if (auto st = brokers_->connections().PingBroker(ctx, b); !st) {
      if (logger_ != nullptr) {
        logger_->Warn("redis broker unreachable, skip warming client cache",
                      {log::F("broker", b.name), log::Err(st.error())});
      }
      // One unreachable broker costs only its own warming; the rest still get theirs.
      continue;
    }
    (void)brokers_->connections().GetClient(b);
  }
}

void AdapterService::VerifyBroker(std::stop_token ctx, core::model::Broker& broker, bool force) {
  const RedisBroker typed = mapper_.MapEntityToInternal(broker);
  Status st = brokers_->VerifyBroker(ctx, typed, force);
  core::brokers::RecordVerified(logger_, broker, st, broker.warnings.Get());
}

void FillStatistic(models::BrokerStatistic& s, const models::RedisBrokerReviewDto& review) {
  s.uptime_in_millis = Decimal(review.uptime_in_seconds) * 1000;
  s.mem_used = Decimal(review.used_memory);
  // The review counts as running once it names a non-empty mode.
  const bool running = review.redis_mode && !review.redis_mode->empty();
  s.running = running;
  s.status = running ? "RUNNING" : "ERROR";
}

}  // namespace vorn::redis
