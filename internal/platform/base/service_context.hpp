// The process's cancellation context: ended once (by a signal, or by a test), seen by every long
// task through its stop token.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vorn {

class ServiceContext {
 public:
  void Stop() {
    std::lock_guard lk(mu_);
    source_.request_stop();
    cv_.notify_all();
  }
  bool Done() const { return source_.stop_requested(); }
  std::stop_token Token() const { return source_.get_token(); }

  // Blocks until the context ends.
  void Wait() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return source_.stop_requested(); });
  }
  // Blocks until the context ends or `d` passes; true when it ended.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, d, [this] { return source_.stop_requested(); });
  }

 private:
  std::stop_source source_;
  std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace vorn
