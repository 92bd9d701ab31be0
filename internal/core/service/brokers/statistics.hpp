// Broker statistics: the latest health record of every active broker, built by the probe of its
// kind on each pass (at start-up, on every scheduler tick and after every successful management
// change), with failure counting, status notifications and automatic disabling of a broker whose
// third consecutive probe fails. Only the scheduler's passes count failures (one per interval at
// most): the others refresh the records, so that a broker briefly unreachable while the user
// works elsewhere is not disabled by their clicks.
//
// One pass runs at a time, so each status change notifies once and the failures of a broker are
// counted one per pass. Within a pass the brokers are probed in parallel, each within the probe
// limit: a broker that does not answer in time counts as failed ("ERROR") and its probe is told to
// stop, so one dead broker holds neither the pass nor the management request waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/service/brokers/adapter_registry.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/enums.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::core::brokers {

class Service;

// The probe of one broker kind.
class BrokerStatisticBuilder {
 public:
  virtual ~BrokerStatisticBuilder() = default;
  // Always a new record: status "RUNNING" when the broker answers, else "ERROR" with the error
  // text in error_message; name, type and whatever figures the probe reads. Never fails. Runs in
  // a task of its own, several brokers' probes at once; `ctx` stops when the probe limit passes
  // or the pass is given up, and the probe then ends soon (its result is no longer read).
  virtual models::BrokerStatistic BuildStatistic(std::stop_token ctx,
                                                 const model::Broker& broker) = 0;
  virtual model::BrokerType GetBrokerType() const = 0;
};

// What the statistics need of the notification service: a broker's new status, stored as a
// notification for every user ("BROKER_AUTO_DISABLED" when auto_disabled, else
// "BROKER_STATUS_CHANGED") and pushed to every broker-status subscriber.
class BrokerStatusNotifier {
 public:
  virtual ~BrokerStatusNotifier() = default;
  virtual void SendBrokerStatusNotification(
      const std::string& broker_name, const models::BrokerType& broker_type,
      const std::optional<models::BrokerStatus>& previous_status,
      const models::BrokerStatus& status, bool auto_disabled, const std::string& error_message) = 0;
};

// Consecutive "ERROR" results a broker may have; the next one disables it.
inline constexpr int64_t kStatisticMaxRetries = 2;

// The time a probe may take before the pass counts it as failed.
inline constexpr std::chrono::milliseconds kStatisticProbeLimit{5000};

// The error message of a probe that took longer than `limit`.
std::string ProbeTimeoutText(std::chrono::milliseconds limit);

class StatisticCache {
 public:
  std::optional<models::BrokerStatistic> Get(const std::string& name) const;
  // Copies of every record, in no fixed order.
  std::vector<models::BrokerStatistic> GetAll() const;
  void Update(const std::string& name, models::BrokerStatistic record);
  void Evict(const std::string& name);
  // Removes, under one lock, every record whose name is not one of the brokers'.
  void EvictNotPresent(const std::vector<model::Broker>& brokers);

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, models::BrokerStatistic> cache_;
};

class StatisticService {
 public:
  // `notifier` and `logger` may be null (no notifications; the process logger).
  StatisticService(Service* brokers, std::shared_ptr<AdapterRegistry> registry,
                   BrokerStatusNotifier* notifier, std::shared_ptr<StatisticCache> cache,
                   log::Logger* logger);
  // Tells the probes still running to stop and joins them.
  ~StatisticService();
  StatisticService(const StatisticService&) = delete;
  StatisticService& operator=(const StatisticService&) = delete;

  // Before any pass; a later builder of a kind replaces the earlier.
  void RegisterBuilder(std::shared_ptr<BrokerStatisticBuilder> builder);
  // Before any pass; kStatisticProbeLimit unless set.
  void SetProbeLimit(std::chrono::milliseconds limit) { probe_limit_ = limit; }
  std::vector<models::BrokerStatistic> GetStatistics() const;
  // A pass over the active brokers that starts after this call, run in the caller's task unless
  // another caller's pass that started after this call covers it. A pass in progress when the
  // call comes is waited for first (passes never overlap). The probes run in parallel, each
  // within the probe limit; the results are applied in name order. When `ctx` stops, the call
  // returns (a pass it runs keeps what it applied and drops the rest, counting nothing for them).
  // This pass counts a failure towards disabling the broker; the scheduler runs it.
  void ResetStatistics(std::stop_token ctx);
  // The same, but a pass that counts no failure (a failing broker's record shows the error and
  // keeps its count); any pass that starts after the call covers it. Management calls and the
  // start-up run it.
  void RefreshStatistics(std::stop_token ctx);

  StatisticCache& Cache() { return *cache_; }

 private:
  struct Probe;
  void Pass(std::stop_token ctx, bool counting);
  void RunPass(std::stop_token ctx, bool counting);
  // Joins and forgets the probes that have ended.
  void ReapProbes();
  std::shared_ptr<Probe> StartProbe(const std::shared_ptr<BrokerStatisticBuilder>& builder,
                                    const model::Broker& broker);
  // The steps after the probe of one broker: counting, notification, disabling, the cache.
  void ApplyStatistic(std::stop_token ctx, model::Broker& broker, models::BrokerStatistic record,
                      bool counting);
  void DisableBroker(std::stop_token ctx, model::Broker& broker);
  log::Logger& Log() const;

  Service* brokers_;
  std::shared_ptr<AdapterRegistry> registry_;
  BrokerStatusNotifier* notifier_;
  std::map<std::string, std::shared_ptr<BrokerStatisticBuilder>, std::less<>> builders_;
  std::shared_ptr<StatisticCache> cache_;
  log::Logger* logger_;
  std::chrono::milliseconds probe_limit_ = kStatisticProbeLimit;

  // The one pass at a time: passes are numbered as they start; a caller waits until a pass
  // numbered above the last one started before its call has finished.
  std::mutex pass_mu_;
  std::condition_variable_any pass_cv_;
  bool pass_running_ = false;
  uint64_t passes_started_ = 0;
  uint64_t passes_finished_ = 0;
  uint64_t counting_finished_ = 0;  // the number of the last counting pass that finished

  // The probe tasks, owned here; a probe that outlives its limit stays until it ends, and no
  // second probe of its broker starts meanwhile.
  std::mutex probes_mu_;
  std::map<std::string, std::shared_ptr<Probe>> probes_;
};

// The interval between passes from the configured "statistic.interval": zero (or absent) means
// 10 s; a positive value under 1 s is raised to 1 s and a negative one replaced by 10 s, each with
// a warning.
std::chrono::nanoseconds StatisticInterval(std::chrono::nanoseconds configured,
                                           log::Logger* logger);

// Runs a pass every interval, the first one interval after the start. Passes never overlap; ticks
// that fall due during a pass are not queued (at most one waits).
class StatisticScheduler {
 public:
  // `interval` must be positive (StatisticInterval gives the configured one).
  StatisticScheduler(StatisticService& service, std::chrono::nanoseconds interval,
                     log::Logger* logger);
  // Stops and joins the task started by Launch.
  ~StatisticScheduler();
  StatisticScheduler(const StatisticScheduler&) = delete;
  StatisticScheduler& operator=(const StatisticScheduler&) = delete;

  // Runs in the calling thread until Stop or the end of `ctx`.
  void Start(std::stop_token ctx);
  // Start in a task the scheduler owns.
  void Launch(std::stop_token ctx);
  // Closes the stop signal and joins the task, after the pass in progress ends. Idempotent.
  void Stop();

  std::chrono::nanoseconds Interval() const { return interval_; }

 private:
  log::Logger& Log() const;

  StatisticService& service_;
  std::chrono::nanoseconds interval_;
  log::Logger* logger_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::thread task_;
};

}  // namespace vorn::core::brokers
