#include "internal/workflow/branch_pool.hpp"

#include <algorithm>
#include <system_error>

namespace vorn::workflow {

BranchPool::BranchPool(size_t max_threads, std::chrono::milliseconds keep_idle)
    : max_threads_(max_threads), keep_idle_(keep_idle) {}

BranchPool::~BranchPool() {
  std::list<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

size_t BranchPool::Threads() const {
  std::lock_guard lk(mu_);
  return threads_.size() - ended_.size();
}

Status BranchPool::RunTogether(size_t n, const std::function<void(size_t)>& branch) {
  if (n == 0) return {};
  const size_t extra = n - 1;
  std::mutex done_mu;
  std::condition_variable done_cv;
  size_t running = extra;
  if (extra > 0) {
    std::lock_guard lk(mu_);
    if (extra > max_threads_) {
      return Failf("fork of {} branches: at most {} run at once", n, max_threads_ + 1);
    }
    if (extra > max_threads_ - busy_) {
      return Failf("fork of {} branches: only {} of the {} branch threads are free", n,
                   max_threads_ - busy_, max_threads_);
    }
    // Threads that left after their idle time are joined here: they hold the lock no more.
    for (const auto& id : ended_) {
      auto it = std::find_if(threads_.begin(), threads_.end(),
                             [&](const std::thread& t) { return t.get_id() == id; });
      if (it != threads_.end()) {
        it->join();
        threads_.erase(it);
      }
    }
    ended_.clear();
    // As many threads as tasks given out (running or queued): those not running one are idle
    // and take the queued ones. Never more than the bound, since busy_ is never more.
    busy_ += extra;
    try {
      while (threads_.size() < busy_) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      busy_ -= extra;  // the threads that did start wait idle for the next fork
      return Failf("fork of {} branches: cannot start a branch: {}", n, e.what());
    }
    for (size_t i = 1; i < n; ++i) {
      // A branch gives its thread back before the fork is told it ended, so that a fork that
      // follows at once finds the thread free.
      queue_.push_back([&, i] {
        branch(i);
        {
          std::lock_guard pl(mu_);
          --busy_;
        }
        std::lock_guard dl(done_mu);
        if (--running == 0) done_cv.notify_all();
      });
    }
  }
  cv_.notify_all();
  branch(0);
  std::unique_lock dl(done_mu);
  done_cv.wait(dl, [&] { return running == 0; });
  return {};
}

void BranchPool::Work() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    const bool woken =
        cv_.wait_for(lk, keep_idle_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      task();
      task = nullptr;
      lk.lock();
      continue;
    }
    if (stopping_ || !woken) {
      if (!stopping_) ended_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

}  // namespace vorn::workflow
