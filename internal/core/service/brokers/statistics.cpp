/*
 * Probes the enabled brokers in passes and keeps the latest results in memory for GetStatistics to
 * read. ResetStatistics and RefreshStatistics meet in Pass, which lets one RunPass at a time go
 * ahead. RunPass starts a thread per probe, waits for them against one shared deadline and hands
 * the outcomes to ApplyStatistic, where the cached record supplies the previous status and failure
 * count that decide on notifications and disabling. Separate locks guard the pass numbers, the map
 * of probes, the result inside a probe and the cache. StatisticScheduler sits on top and calls
 * ResetStatistics on a timer.
 */
#include "internal/core/service/brokers/statistics.hpp"

#include <unordered_set>

#include "internal/core/brokers/mapper/broker_mapper.hpp"
#include "internal/core/service/brokers/service.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::brokers {

using namespace std::chrono_literals;

// Cache -------------------------------------------------------------------------------------------

std::optional<models::BrokerStatistic> StatisticCache::Get(const std::string& name) const {
  // Readers share the lock and get a copy, so a record in hand stays valid after a later Update or
  // Evict.
  std::shared_lock lk(mu_);
  auto it = cache_.find(name);
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

std::vector<models::BrokerStatistic> StatisticCache::GetAll() const {
  std::shared_lock lk(mu_);
  std::vector<models::BrokerStatistic> out;
  out.reserve(cache_.size());
  for (const auto& [name, record] : cache_) out.push_back(record);
  return out;
}

void StatisticCache::Update(const std::string& name, models::BrokerStatistic record) {
  std::unique_lock lk(mu_);
  cache_[name] = std::move(record);
}

void StatisticCache::Evict(const std::string& name) {
  std::unique_lock lk(mu_);
  cache_.erase(name);
}

void StatisticCache::EvictNotPresent(const std::vector<model::Broker>& brokers) {
  std::unordered_set<std::string> names;
  // The name set is built before the lock is taken, so readers are held up only for the sweep
  // itself.
  for (const auto& b : brokers) names.insert(b.name);
  std::unique_lock lk(mu_);
  for (auto it = cache_.begin(); it != cache_.end();) {
    // erase invalidates the iterator it is given, so the loop goes on from the one it returns.
    it = names.count(it->first) ? std::next(it) : cache_.erase(it);
  }
}

// Service -----------------------------------------------------------------------------------------

StatisticService::StatisticService(Service* brokers, std::shared_ptr<AdapterRegistry> registry,
                                   BrokerStatusNotifier* notifier,
                                   std::shared_ptr<StatisticCache> cache, log::Logger* logger)
    : brokers_(brokers),
      registry_(std::move(registry)),
      notifier_(notifier),
      cache_(cache ? std::move(cache) : std::make_shared<StatisticCache>()),
      logger_(logger) {}

log::Logger& StatisticService::Log() const { return logger_ ? *logger_ : log::L(); }

void StatisticService::RegisterBuilder(std::shared_ptr<BrokerStatisticBuilder> builder) {
  // A null builder is ignored. Passes read builders_ without a lock, which is why registration has
  // to come before them.
  if (!builder) return;
  std::string type = builder->GetBrokerType();
  builders_[std::move(type)] = std::move(builder);
}

std::vector<models::BrokerStatistic> StatisticService::GetStatistics() const {
  return cache_->GetAll();
}

// One probe task: the builder's call in a thread of its own, its result handed over once.
struct StatisticService::Probe {
  std::stop_source stop;
  std::thread task;
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu together with result; once true, result is complete and is not written again.
  bool done = false;
  models::BrokerStatistic result;

  // The result, or none when the probe has not ended by `deadline` or `ctx` stopped first.
  std::optional<models::BrokerStatistic> Await(std::stop_token ctx,
                                               std::chrono::steady_clock::time_point deadline) {
    // Made before the lock is taken: on a context that has ended already the callback runs here.
    std::stop_callback wake(ctx, [this] {
      // Taking mu, though nothing is changed, keeps the wake-up from falling between the waiter's
      // test of the stop request and its going to sleep, where it would be lost.
      std::lock_guard inner(mu);
      cv.notify_all();
    });
    // Declared after wake and so released before it is destroyed: wake's destructor waits for a
    // callback running in another thread, and that callback needs mu.
    std::unique_lock lk(mu);
    cv.wait_until(lk, deadline, [&] { return done || ctx.stop_requested(); });
    // done decides, not the clock: a probe that finished while the pass was waiting for an earlier
    // broker still yields its result, even if the deadline has gone by.
    if (!done) return std::nullopt;
    return result;
  }
  bool Done() {
    std::lock_guard lk(mu);
    return done;
  }
};

StatisticService::~StatisticService() {
  std::map<std::string, std::shared_ptr<Probe>> probes;
  {
    std::lock_guard lk(probes_mu_);
    probes.swap(probes_);
  }
  // All probes are told to stop before the first join, so they wind down side by side rather than
  // one after another.
  for (auto& [name, probe] : probes) probe->stop.request_stop();
  for (auto& [name, probe] : probes) {
    // Destroying a std::thread that is still joinable ends the process, so every probe has to be
    // joined before its last reference goes.
    if (probe->task.joinable()) probe->task.join();
  }
}

std::string ProbeTimeoutText(std::chrono::milliseconds limit) {
  // Whole seconds are shown as such: 5000 ms gives "5s", while 1500 ms gives "1500ms".
  if (limit.count() % 1000 == 0) {
    return fmt::format("broker did not answer the statistics probe within {}s",
                       limit.count() / 1000);
  }
  return fmt::format("broker did not answer the statistics probe within {}ms", limit.count());
}

void StatisticService::ResetStatistics(std::stop_token ctx) { Pass(std::move(ctx), true); }

void StatisticService::RefreshStatistics(std::stop_token ctx) { Pass(std::move(ctx), false); }

void StatisticService::Pass(std::stop_token ctx, bool counting) {
  std::unique_lock lk(pass_mu_);
  // With pass 4 running, a new caller wants 5: pass 4 may have read the brokers before the
  // caller's change, so its end is not enough.
  const uint64_t wanted = passes_started_ + 1;  // the first pass that starts after this call
  // A counting caller is satisfied only by a counting pass. If pass 5 was a refresh,
  // counting_finished_ stays below 5 and the caller goes on to run pass 6 itself.
  auto covered = [&] { return (counting ? counting_finished_ : passes_finished_) >= wanted; };
  while (!covered()) {
    if (pass_running_) {
      // False means ctx stopped while the other pass was still running and this call was not yet
      // covered.
      if (!pass_cv_.wait(lk, ctx, [&] { return !pass_running_ || covered(); })) {
        return;  // given up
      }
      // Several waiters wake together, so the tests start over: another may have taken the next
      // pass already, and this one then waits for that.
      continue;
    }
    pass_running_ = true;
    const uint64_t mine = ++passes_started_;
    // The pass runs unlocked so that other callers can take their number and wait, or give up;
    // pass_running_ alone keeps a second pass out.
    lk.unlock();
    RunPass(ctx, counting);
    lk.lock();
    pass_running_ = false;
    passes_finished_ = mine;
    if (counting) counting_finished_ = mine;
    // Wakes both the callers this pass covers and those waiting for their turn to run one.
    pass_cv_.notify_all();
  }
}

std::shared_ptr<StatisticService::Probe> StatisticService::StartProbe(
    const std::shared_ptr<BrokerStatisticBuilder>& builder, const model::Broker& broker) {
  std::lock_guard lk(probes_mu_);
  auto it = probes_.find(broker.name);
  if (it != probes_.end()) {
    // The last probe of the broker still runs (past its limit): no second one.
    if (!it->second->Done()) return nullptr;
    // The task has set done and has next to nothing left to run, so joining under probes_mu_ is
    // brief.
    if (it->second->task.joinable()) it->second->task.join();
    probes_.erase(it);
  }
  auto probe = std::make_shared<Probe>();
  // The closure shares ownership of the probe, and builder and broker are copies, so a probe that
  // outlasts its pass does not depend on the pass's broker list.
  probe->task = std::thread([probe, builder, broker] {
    models::BrokerStatistic record = builder->BuildStatistic(probe->stop.get_token(), broker);
    // Taken only after BuildStatistic returns, so a slow probe does not block Await or Done.
    std::lock_guard done_lk(probe->mu);
    probe->result = std::move(record);
    probe->done = true;
    probe->cv.notify_all();
  });
  // This reference keeps the probe, and the thread object in it, alive until ReapProbes,
  // StartProbe or the destructor has joined the thread.
  probes_[broker.name] = probe;
  return probe;
}

void StatisticService::ReapProbes() {
  std::vector<std::shared_ptr<Probe>> ended;
  {
    std::lock_guard lk(probes_mu_);
    for (auto it = probes_.begin(); it != probes_.end();) {
      if (it->second->Done()) {
        ended.push_back(std::move(it->second));
        it = probes_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined after probes_mu_ is released; the entries have left the map, so nobody else can join
  // them.
  for (auto& probe : ended) {
    if (probe->task.joinable()) probe->task.join();
  }
}

void StatisticService::RunPass(std::stop_token ctx, bool counting) {
  // StartProbe clears an ended probe only for the broker it is about to probe; this also collects
  // those of brokers that are gone or disabled.
  ReapProbes();
  auto active = brokers_->GetEnabledBrokers();
  if (!active) {
    Log().Error("failed to get enabled brokers for statistics", {log::Err(active.error())});
    // Without a broker list the cache is left as it was, rather than emptied.
    return;
  }
  cache_->EvictNotPresent(*active);

  // Every probe starts at once; each has the limit from now.
  const auto deadline = std::chrono::steady_clock::now() + probe_limit_;
  std::vector<std::shared_ptr<Probe>> probes(active->size());
  for (size_t i = 0; i < active->size(); ++i) {
    const model::Broker& b = (*active)[i];
    if (!b.enabled) continue;
    auto builder = builders_.find(b.type);
    // The slot stays null when there is no builder, or when the broker's previous probe is still
    // running.
    if (builder != builders_.end()) probes[i] = StartProbe(builder->second, b);
  }
  // A pass given up stops its probes.
  std::stop_callback give_up(ctx, [&probes] {
    for (const auto& p : probes) {
      if (p) p->stop.request_stop();
    }
  });

  for (size_t i = 0; i < active->size(); ++i) {
    model::Broker& broker = (*active)[i];
    if (!broker.enabled) {
      cache_->Evict(broker.name);
      continue;
    }
    if (builders_.find(broker.type) == builders_.end()) {
      Log().Warn("no statistic builder for broker type",
                 {log::F("type", broker.type), log::F("broker", broker.name)});
      // Nothing is counted or written for such a broker.
      continue;
    }
    std::optional<models::BrokerStatistic> record;
    if (probes[i]) record = probes[i]->Await(ctx, deadline);
    // Await comes back empty for a stopped context as well as for a late probe, so this test has
    // to precede the timeout branch, or giving up would count as a failure.
    if (ctx.stop_requested()) return;  // nothing counted for what was not applied
    // A null slot lands here too: a broker whose earlier probe still hangs fails at once, without
    // another wait.
    if (!record) {
      if (probes[i]) probes[i]->stop.request_stop();
      Log().Warn("broker statistics probe timed out",
                 {log::F("broker", broker.name), log::F("limit", probe_limit_)});
      record.emplace();
      record->name = broker.name;
      record->type = models::BrokerType(broker.type);
      record->status = models::BrokerStatus(std::string(models::BrokerStatus::kError));
      record->error_message = ProbeTimeoutText(probe_limit_);
    }
    ApplyStatistic(ctx, broker, std::move(*record), counting);
  }
}

void StatisticService::ApplyStatistic(std::stop_token ctx, model::Broker& broker,
                                      models::BrokerStatistic record, bool counting) {
  // The probe's error reaches answers, notifications and the log: the broker's secrets in it are
  // masked as its record masks them.
  if (record.error_message) {
    record.error_message = mapper::MaskSecretsIn(*record.error_message, broker);
  }
  // A copy, so the old status and count survive the eviction in DisableBroker. Reading here and
  // updating below is not one locked step; it relies on passes running one at a time.
  std::optional<models::BrokerStatistic> cached = cache_->Get(broker.name);
  std::optional<models::BrokerStatus> previous;
  if (cached && cached->status) previous = cached->status;

  // A record without a status is stored without notification or counting. The next one that has a
  // status finds no previous status and therefore notifies.
  if (!record.status) {
    cache_->Update(broker.name, std::move(record));
    return;
  }
  bool auto_disabled = false;
  std::string message;
  if (record.status->str() == models::BrokerStatus::kError) {
    message = record.error_message.value_or("");
    // A pass that does not count keeps the count of the scheduled ones.
    std::optional<int64_t> before;
    if (cached && cached->retries) before = cached->retries;
    // Counting failures in a row give 1, 2, 3, and 3 exceeds the limit of 2. A refresh that fails
    // in between adds 0, and a result other than an error does not carry the count over.
    int64_t count = before.value_or(0) + (counting ? 1 : 0);
    if (count > 0) record.retries = count;
    if (counting && count > kStatisticMaxRetries) {
      DisableBroker(ctx, broker);
      Log().Error("broker disabled after reaching backoff retries limit",
                  {log::F("id", broker.id), log::F("name", broker.name),
                   log::F("maxRetries", kStatisticMaxRetries), log::F("lastError", message)});
      // Set after the log call, so the log keeps the probe's own error while the notification
      // carries this text.
      message = "broker disabled after reaching backoff retries limit";
      auto_disabled = true;
    }
  }

  // By the time of disabling the status has usually been "ERROR" already, so auto_disabled has to
  // force the notification. A broker with no cached status notifies whatever its first status is.
  if (auto_disabled || !previous || previous->str() != record.status->str()) {
    if (notifier_) {
      notifier_->SendBrokerStatusNotification(broker.name, models::BrokerType(broker.type),
                                              previous, *record.status, auto_disabled, message);
    }
  }
  // DisableBroker has evicted the record, and storing it again would bring the disabled broker
  // back into GetStatistics. The move comes last because the notification reads record.status.
  if (!auto_disabled) cache_->Update(broker.name, std::move(record));
}

void StatisticService::DisableBroker(std::stop_token ctx, model::Broker& broker) {
  cache_->Evict(broker.name);
  broker.enabled = false;
  // A failed write is only logged, and the adapter is told of the disabling either way.
  if (auto st = brokers_->Repository().Update(broker); !st) {
    Log().Error("failed to disable broker in DB",
                {log::F("name", broker.name), log::Err(st.error())});
  }
  if (auto adapter = registry_->Get(broker.type)) (*adapter)->OnBrokerDisable(broker);
}

// Scheduler ---------------------------------------------------------------------------------------

std::chrono::nanoseconds StatisticInterval(std::chrono::nanoseconds configured,
                                           log::Logger* logger) {
  log::Logger& lg = logger ? *logger : log::L();
  constexpr std::chrono::nanoseconds kDefault = 10s;
  constexpr std::chrono::nanoseconds kLeast = 1s;
  // Zero means not configured and so gives no warning.
  if (configured == std::chrono::nanoseconds::zero()) return kDefault;
  if (configured < std::chrono::nanoseconds::zero()) {
    lg.Warn("statistic.interval is negative, using the default",
            {log::F("configured", configured), log::F("interval", kDefault)});
    return kDefault;
  }
  if (configured < kLeast) {
    lg.Warn("statistic.interval is below the least interval, raised",
            {log::F("configured", configured), log::F("interval", kLeast)});
    return kLeast;
  }
  return configured;
}

StatisticScheduler::StatisticScheduler(StatisticService& service, std::chrono::nanoseconds interval,
                                       log::Logger* logger)
    : service_(service), interval_(interval > interval.zero() ? interval : 10s), logger_(logger) {}

StatisticScheduler::~StatisticScheduler() { Stop(); }

log::Logger& StatisticScheduler::Log() const { return logger_ ? *logger_ : log::L(); }

void StatisticScheduler::Start(std::stop_token ctx) {
  Log().Info("statistic scheduler started", {log::F("interval", interval_)});
  // Wakes the wait below when the context ends (run at once when it has ended already).
  std::stop_callback wake(ctx, [this] {
    // The lock is there for the same reason as in Probe::Await: without it the notification could
    // slip in just before the wait begins.
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now() + interval_;
  bool due = false;  // a tick fell due while the last pass ran
  while (true) {
    {
      std::unique_lock lk(mu_);
      if (!due) {
        cv_.wait_until(lk, next,
                       [&] { return stopped_ || ctx.stop_requested() || Clock::now() >= next; });
      }
      // Tested before a pass that is due as well, so Stop also cancels a waiting tick.
      if (stopped_) {
        Log().Info("statistic scheduler stopped");
        return;
      }
      if (ctx.stop_requested()) {
        Log().Info("statistic scheduler stopped (context cancelled)");
        return;
      }
    }
    service_.ResetStatistics(ctx);
    Clock::time_point now = Clock::now();
    // When due is set, next was already moved past the missed ticks, and another step would skip
    // one.
    if (!due) next += interval_;
    // With a 10 s interval, a pass from 10 s to 35 s misses the ticks at 20 and 30. They merge
    // into one pass at 35, and next becomes 40, so later ticks keep to the original grid.
    due = next <= now;
    while (next <= now) next += interval_;
  }
}

void StatisticScheduler::Launch(std::stop_token ctx) {
  // A second call does nothing while the first thread has not been joined.
  if (task_.joinable()) return;
  task_ = std::thread([this, ctx = std::move(ctx)] { Start(ctx); });
}

void StatisticScheduler::Stop() {
  {
    std::lock_guard lk(mu_);
    // Never cleared, so a scheduler that was stopped cannot be started again: Start would return
    // at its first test.
    stopped_ = true;
    cv_.notify_all();
  }
  // A thread cannot join itself; when Stop is called from within the task, the join is left to a
  // later call from another thread.
  if (task_.joinable() && task_.get_id() != std::this_thread::get_id()) task_.join();
}

}  // namespace vorn::core::brokers
