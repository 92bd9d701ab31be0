// A bounded set of long-running jobs stepped in short slices by a few owned threads (started with
// the first job), in place of a thread per job. A job's step does a little work without waiting long and says when it wants its
// next step; a job whose stop token fires is stepped at once, so it ends within one slice. The
// threads are joined, and the jobs left destroyed, by Shutdown (or the destructor).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::kafka::messages {

class SlicePool {
 public:
  using Clock = std::chrono::steady_clock;

  class Job {
   public:
    virtual ~Job() = default;
    // One slice of work; the time of the next slice, or nothing once the job has ended. Runs on
    // one pool thread at a time.
    virtual std::optional<Clock::time_point> Step() = 0;
  };

  SlicePool(size_t threads, size_t max_jobs);
  ~SlicePool();
  SlicePool(const SlicePool&) = delete;
  SlicePool& operator=(const SlicePool&) = delete;

  // Steps `job` from now on; `stop` firing steps it at once (the job itself sees the token and
  // ends). Fails when `max_jobs` run already or the pool is shut down.
  Status Add(std::shared_ptr<Job> job, std::stop_token stop);
  // Stops stepping, joins the threads and destroys the jobs left.
  void Shutdown();
  size_t Size() const;

 private:
  struct Entry {
    std::shared_ptr<Job> job;
    Clock::time_point due;
    bool running = false;
    bool woken = false;  // its stop fired while it ran
    std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop;
  };
  void Work();
  void Wake(uint64_t id);

  const size_t threads_wanted_;
  const size_t max_jobs_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool shut_ = false;
  uint64_t next_id_ = 0;
  std::map<uint64_t, Entry> jobs_;
  std::vector<std::thread> threads_;  // guarded by mu_
};

}  // namespace vorn::kafka::messages
