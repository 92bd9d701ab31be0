// The cache of librdkafka handles. A handle starts threads and makes a bootstrap round trip, so
// handles live across operations: keyed by the broker's name and the fingerprint of its
// connection settings (a changed broker gets new handles on its next operation), dropped after an
// idle time and by Clear (the adapter's ClearCache). The admin handle of a key is shared by every
// caller (librdkafka handles are thread-safe); a consumer handle is leased to one caller at a time
// and goes back to the cache when its lease ends. Handles are destroyed off the caller's thread.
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
};
using AdminLease = Lease;
using ConsumerLease = Lease;

class HandleCache {
 public:
  struct Options {
    std::chrono::milliseconds idle_expiry = std::chrono::minutes(2);
    size_t max_keys = 64;           // the least recently used key goes beyond it
    size_t max_idle_consumers = 4;  // per key
  };
  HandleCache();
  explicit HandleCache(Options options);
  ~HandleCache();
  HandleCache(const HandleCache&) = delete;
  HandleCache& operator=(const HandleCache&) = delete;

  // A producer-type handle for metadata, admin requests and produce; shared.
  Result<AdminLease> LeaseAdmin(std::string_view broker, const ConnectionSettings& settings);
  // A consumer-type handle without a group (assign, read, unassign); exclusive. `group_id` gives
  // a handle of that group instead (for committing its offsets).
  Result<ConsumerLease> LeaseConsumer(std::string_view broker, const ConnectionSettings& settings,
                                      std::string_view group_id = {});

  // Drops the handles of one broker (every broker's for an empty name); leased ones go when
  // their lease ends.
  void Clear(std::string_view broker = {});
  // Drops the handles idle for longer than the expiry (also done on every lease).
  void Expire();
  // How many handles the cache holds (leased consumers not counted).
  size_t Size() const;

 private:
  Options options_;
  std::shared_ptr<CacheState> state_;
};

// Runs `fn(timeout_ms)` (a blocking librdkafka call bounded by its timeout) on a thread of its
// own; the caller waits in short slices and gives up with kErrCanceled when the stop token fires,
// or with a time-out a little after the limit. `fn` must keep what it uses alive itself (capture
// the lease's Share()).
void RunDetached(std::function<void()> fn);
// Waits until every detached task has ended, at most `limit`.
void WaitDetached(std::chrono::milliseconds limit);

// `give_up_early`, when given, is asked in every slice: an error it gives ends the wait with it.
template <class T>
Result<T> RunBlocking(const CallLimit& limit, std::function<Result<T>(int timeout_ms)> fn,
                      std::function<std::optional<Error>()> give_up_early = {}) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> result;
  };
  auto shared = std::make_shared<Shared>();
  const int timeout_ms = static_cast<int>(limit.timeout.count());
  RunDetached([shared, fn = std::move(fn), timeout_ms] {
    Result<T> r = fn(timeout_ms);
    std::lock_guard lk(shared->mu);
    shared->result.emplace(std::move(r));
    shared->cv.notify_all();
  });
  const auto give_up = std::chrono::steady_clock::now() + limit.timeout + std::chrono::seconds(1);
  std::unique_lock lk(shared->mu);
  while (!shared->result) {
    if (limit.stop.stop_requested()) return Fail(kErrCanceled);
    if (std::chrono::steady_clock::now() >= give_up) return Fail("kafka request timed out");
    if (give_up_early) {
      if (auto e = give_up_early()) return Fail(*e);
    }
    shared->cv.wait_for(lk, std::chrono::milliseconds(50));
  }
  return std::move(*shared->result);
}

}  // namespace vorn::kafka::client
