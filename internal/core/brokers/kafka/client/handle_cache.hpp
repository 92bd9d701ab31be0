// The cache of librdkafka handles. A handle starts threads and makes a bootstrap round trip, so
// handles live across operations: keyed by the broker's name and the fingerprint of its
// connection settings (a changed broker gets new handles on its next operation), dropped after an
// idle time and by Clear (the adapter's ClearCache). The admin handle of a key is shared by every
// caller (librdkafka handles are thread-safe); a consumer handle is leased to one caller at a time
// and goes back to the cache when its lease ends; it may keep its last assignment for a while for
// the read that goes on from there. Handles are destroyed off the caller's thread.
// See port.hpp for how to lease a handle and run a call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/client/settings.hpp"
#include "internal/platform/base/error.hpp"

typedef struct rd_kafka_s rd_kafka_t;

namespace vorn::kafka::client {

class Handle;
struct CacheState;

// A leased handle: valid while the lease lives. Movable, not copyable.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  rd_kafka_t* get() const;
  // A consumer lease whose handle still stands where the read asked to resume.
  bool resumed() const { return resumed_; }
  // The last error the client reported on its own (a refused login, every broker down), or "".
  std::string LastError() const;
  // Shares the handle with a task that may outlive the caller's wait (RunBlocking).
  std::shared_ptr<Handle> Share() const { return handle_; }

 private:
  friend class HandleCache;
  Lease(std::shared_ptr<Handle> h, std::weak_ptr<CacheState> cache, std::string key,
        bool exclusive);
  void Release();
  std::shared_ptr<Handle> handle_;
  std::weak_ptr<CacheState> cache_;
  std::string key_;
  bool exclusive_ = false;
  bool resumed_ = false;
};
using AdminLease = Lease;
using ConsumerLease = Lease;

// A call's failure with what the lease's handle last reported on its own when there is such a
// report (a refused login, every broker down): "<failure> (<report>)". A canceled call, and one
// whose text is that report already, stay as they are.
Error CallError(const Lease& lease, const Error& e);

class HandleCache {
 public:
  struct Options {
    std::chrono::milliseconds idle_expiry = std::chrono::minutes(2);
    size_t max_keys = 64;           // the least recently used key goes beyond it
    size_t max_idle_consumers = 4;  // per key
    // How long an idle consumer keeps the assignment of its last read for a read that goes on
    // from there, and how often the cache's own thread drops what is past its time.
    std::chrono::milliseconds parked_expiry = std::chrono::seconds(5);
    std::chrono::milliseconds sweep_interval = std::chrono::seconds(1);
  };
  HandleCache();
  explicit HandleCache(Options options);
  ~HandleCache();
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;

  // A lease that makes a new handle first looks at the cluster within the call's `limit`.
  // A producer-type handle for metadata, admin requests and produce; shared.
  Result<AdminLease> LeaseAdmin(const CallLimit& limit, std::string_view broker,
                                const ConnectionSettings& settings);
  // A consumer-type handle without a group (assign, read, unassign); exclusive. `group_id` gives
  // a handle of that group instead (for committing its offsets). With `resume`, an idle consumer
  // whose kept assignment stands at exactly those offsets is taken when there is one (the
  // lease's resumed()): its queue holds what it fetched ahead. With `resumed_only` too, only
  // such a consumer: an empty lease when there is none.
  Result<ConsumerLease> LeaseConsumer(const CallLimit& limit, std::string_view broker,
                                      const ConnectionSettings& settings,
                                      std::string_view group_id = {},
                                      const std::map<TopicPartition, int64_t>* resume = nullptr,
                                      bool resumed_only = false);
  // A consumer for reading pages: as LeaseConsumer without a group, from handles of their own whose
  // fetch at a partition's end waits at most 3 ms (a tail's waits 100 ms), so the read of another
  // partition after one that ended at its end waits for no long fetch, while one kept standing at
  // an end asks no more often than that.
  Result<ConsumerLease> LeaseReader(const CallLimit& limit, std::string_view broker,
                                    const ConnectionSettings& settings,
                                    const std::map<TopicPartition, int64_t>* resume,
                                    bool resumed_only = false);
  // The kept assignments of a broker's idle consumers are not resumed (its records changed).
  void ForgetParked(std::string_view broker);

  // Drops the handles of one broker (every broker's for an empty name); leased ones go when
  // their lease ends.
  void Clear(std::string_view broker = {});
  // Drops the handles idle for longer than the expiry (also done on every lease), and clears the
  // kept assignments past their time (also done by the cache's own thread every sweep interval).
  void Expire();
  // How many handles the cache holds (leased consumers not counted).
  size_t Size() const;

 private:
  // The cache's own thread, started with the first lease.
  void StartSweep();
  Result<ConsumerLease> LeaseConsumerOf(const CallLimit& limit, std::string_view broker,
                                        const ConnectionSettings& settings,
                                        std::string_view group_id,
                                        const std::map<TopicPartition, int64_t>* resume,
                                        bool resumed_only, bool reader);
  void Sweep(std::stop_token stop);
  void ClearParked();

  Options options_;
  std::shared_ptr<CacheState> state_;
  std::once_flag sweeper_started_;
  std::jthread sweeper_;  // the last member: stopped and joined first
};

// Runs `fn(timeout_ms)` (a blocking librdkafka call bounded by its timeout) on a thread of its
// own; the caller waits in short slices and gives up with kErrCanceled when the stop token fires,
// or with a time-out a little after the limit. `fn` must keep what it uses alive itself (capture
// the lease's Share()). The thread is one left waiting by an earlier task when there is one (it
// waits 2 s before it ends), so a call costs no thread start of its own.
void RunDetached(std::function<void()> fn);
// Waits until every detached task has ended, at most `limit`.
void WaitDetached(std::chrono::milliseconds limit);

// A blocking call started on a thread of its own: Wait gives its result, waiting in short slices
// and giving up with kErrCanceled when the stop token fires, or with a time-out a little after the
// limit; `give_up_early`, when given, is asked in every slice: an error it gives ends the wait
// with it. Several calls started one after another run at once.
template <class T>
class BlockingCall {
 public:
  BlockingCall(const CallLimit& limit, std::function<Result<T>(int timeout_ms)> fn)
      : limit_(limit), shared_(std::make_shared<Shared>()) {
    const int timeout_ms = static_cast<int>(limit.timeout.count());
    RunDetached([shared = shared_, fn = std::move(fn), timeout_ms] {
      Result<T> r = fn(timeout_ms);
      std::lock_guard lk(shared->mu);
      shared->result.emplace(std::move(r));
      shared->cv.notify_all();
    });
  }

  Result<T> Wait(const std::function<std::optional<Error>()>& give_up_early = {}) {
    const auto give_up =
        std::chrono::steady_clock::now() + limit_.timeout + std::chrono::seconds(1);
    std::unique_lock lk(shared_->mu);
    while (!shared_->result) {
      if (limit_.stop.stop_requested()) return Fail(kErrCanceled);
      if (std::chrono::steady_clock::now() >= give_up) return Fail("kafka request timed out");
      if (give_up_early) {
        if (auto e = give_up_early()) return Fail(*e);
      }
      shared_->cv.wait_for(lk, std::chrono::milliseconds(50));
    }
    return std::move(*shared_->result);
  }

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> result;
  };
  CallLimit limit_;
  std::shared_ptr<Shared> shared_;
};

template <class T>
Result<T> RunBlocking(const CallLimit& limit, std::function<Result<T>(int timeout_ms)> fn,
                      std::function<std::optional<Error>()> give_up_early = {}) {
  return BlockingCall<T>(limit, std::move(fn)).Wait(give_up_early);
}

}  // namespace vorn::kafka::client
