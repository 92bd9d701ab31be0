#include "internal/core/brokers/kafka/messages/slice_pool.hpp"

namespace vorn::kafka::messages {

SlicePool::SlicePool(size_t threads, size_t max_jobs)
    : threads_wanted_(threads), max_jobs_(max_jobs) {}

SlicePool::~SlicePool() { Shutdown(); }

Status SlicePool::Add(std::shared_ptr<Job> job, std::stop_token stop) {
  uint64_t id = 0;
  {
    std::lock_guard lk(mu_);
    if (shut_) return Fail("shutting down");
    if (jobs_.size() >= max_jobs_) return Fail("too many live tails");
    id = next_id_++;
    // The threads start with the first job; Shutdown joins them after setting `shut_` under this
    // lock, so no thread starts once it has begun.
    if (threads_.empty()) {
      threads_.reserve(threads_wanted_);
      for (size_t i = 0; i < threads_wanted_; ++i) threads_.emplace_back([this] { Work(); });
    }
    // Held back from the threads until its stop callback is in place.
    jobs_.emplace(id, Entry{std::move(job), Clock::now(), true, false, nullptr});
  }
  // Made outside the lock: a token that has fired already runs the callback here.
  auto on_stop =
      std::make_unique<std::stop_callback<std::function<void()>>>(stop, [this, id] { Wake(id); });
  {
    std::unique_lock lk(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) {  // shut down meanwhile
      lk.unlock();
      return Fail("shutting down");
    }
    it->second.on_stop = std::move(on_stop);
    it->second.running = false;
    if (it->second.woken) it->second.due = Clock::now();
    it->second.woken = false;
  }
  cv_.notify_all();
  return {};
}

void SlicePool::Wake(uint64_t id) {
  {
    std::lock_guard lk(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    if (it->second.running) {
      it->second.woken = true;
    } else {
      it->second.due = Clock::now();
    }
  }
  cv_.notify_all();
}

void SlicePool::Work() {
  std::unique_lock lk(mu_);
  while (!shut_) {
    auto next = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (!it->second.running && (next == jobs_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == jobs_.end()) {
      cv_.wait(lk);
      continue;
    }
    if (next->second.due > Clock::now()) {
      // A copy: while this thread waits, another one may step the job, end it and erase it.
      const Clock::time_point due = next->second.due;
      cv_.wait_until(lk, due);
      continue;
    }
    const uint64_t id = next->first;
    std::shared_ptr<Job> job = next->second.job;
    next->second.running = true;
    lk.unlock();
    const std::optional<Clock::time_point> again = job->Step();
    job.reset();
    lk.lock();
    auto it = jobs_.find(id);  // only the thread that steps a job removes it
    if (again) {
      it->second.running = false;
      it->second.due = it->second.woken ? Clock::now() : *again;
      it->second.woken = false;
      continue;
    }
    {
      Entry ended = std::move(it->second);
      jobs_.erase(it);
      // Destroyed unlocked: a stop callback running elsewhere may be waiting for the lock.
      lk.unlock();
    }
    lk.lock();
  }
}

void SlicePool::Shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(mu_);
    shut_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) {
    if (t.joinable()) t.join();
  }
  std::map<uint64_t, Entry> left;
  {
    std::lock_guard lk(mu_);
    left.swap(jobs_);
  }
  left.clear();
}

size_t SlicePool::Size() const {
  std::lock_guard lk(mu_);
  return jobs_.size();
}

}  // namespace vorn::kafka::messages
