// Broker statistics: the latest health record of every active broker, built by the probe of its
// kind on each pass (at start-up, on every scheduler tick and after every successful management
// change), with failure counting, status notifications and automatic disabling of a broker whose
// third consecutive probe fails.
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
  // text in error_message; name, type and whatever figures the probe reads. Never fails.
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

  // Before any pass; a later builder of a kind replaces the earlier.
  void RegisterBuilder(std::shared_ptr<BrokerStatisticBuilder> builder);
  std::vector<models::BrokerStatistic> GetStatistics() const;
  // One pass over the active brokers, in name order, in the caller's task. Passes from several
  // tasks may run at once.
  void ResetStatistics(std::stop_token ctx);

  StatisticCache& Cache() { return *cache_; }

 private:
  void UpdateStatistics(std::stop_token ctx, model::Broker& broker);
  void DisableBroker(std::stop_token ctx, model::Broker& broker);
  log::Logger& Log() const;

  Service* brokers_;
  std::shared_ptr<AdapterRegistry> registry_;
  BrokerStatusNotifier* notifier_;
  std::map<std::string, std::shared_ptr<BrokerStatisticBuilder>, std::less<>> builders_;
  std::shared_ptr<StatisticCache> cache_;
  log::Logger* logger_;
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
