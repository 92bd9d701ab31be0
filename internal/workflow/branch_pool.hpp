// The threads the branches of forks run on, shared by every run of the engine and bounded: a
// fork's branches wait for each other at their join, so they must all run at once, and a fork that
// cannot have a thread for each of them at once fails before any of them starts instead of
// starting thousands of threads or waiting for threads its own branches hold. Threads are started
// as forks need them, kept a while for the next fork, and joined when the pool is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "internal/platform/base/error.hpp"

namespace vorn::workflow {

// The most branch threads of all runs together.
inline constexpr size_t kMaxBranchThreads = 256;

class BranchPool {
 public:
  explicit BranchPool(size_t max_threads = kMaxBranchThreads,
                      std::chrono::milliseconds keep_idle = std::chrono::seconds(10));
  ~BranchPool();
  BranchPool(const BranchPool&) = delete;
  BranchPool& operator=(const BranchPool&) = delete;

  // Runs `branch(0)` on the calling thread and `branch(1)` ... `branch(n - 1)` each on a thread of
  // the pool, all at once, and returns when every one has. Fails before running any when the pool
  // cannot give n - 1 threads at once: "fork of <n> branches: more than the <max> branches that
  // run at once" or "fork of <n> branches: only <free> of the <max> branch threads are free".
  Status RunTogether(size_t n, const std::function<void(size_t)>& branch);

  // The pool's threads now, busy or idle (for tests).
  size_t Threads() const;

 private:
  void Work();

  const size_t max_threads_;
  const std::chrono::milliseconds keep_idle_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t busy_ = 0;  // threads given to forks, running or about to take their task
  size_t idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
  std::list<std::thread> threads_;
  std::list<std::thread::id> ended_;  // threads that left after their idle time, to join
};

}  // namespace vorn::workflow
