// The further sends of a repeated message send: each series in a task of its own (a bounded
// number at once), waiting its interval before each send, stopped and joined at shutdown. The
// broker areas send the first message themselves and hand the rest to a series.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "internal/platform/base/error.hpp"

namespace vorn::core::utils {

// The most messages one send may ask for, and the most series running at once.
inline constexpr int64_t kMaxSeriesIterations = 10000;
inline constexpr size_t kMaxRunningSeries = 32;

class MessageSeries {
 public:
  // Send number `n` (1 for the second message overall); `stop` fires at shutdown.
  using SendFn = std::function<Status(std::stop_token stop, int64_t n)>;
  // Called once at the end with the failure that ended the series, if any.
  using DoneFn = std::function<void(const std::optional<Error>& failure)>;

  MessageSeries(std::stop_token service_ctx, size_t max_running)
      : service_ctx_(std::move(service_ctx)), max_running_(max_running) {}
  ~MessageSeries() { Shutdown(); }
  MessageSeries(const MessageSeries&) = delete;
  MessageSeries& operator=(const MessageSeries&) = delete;

  bool ShuttingDown() const { return service_ctx_.stop_requested(); }
  // Whether another series may start now: "the service is shutting down" or "too many message
  // series running (%d)".
  Status CheckRoom();
  // Sends 1 to `count` - 1 in a new task; fails when shutting down or when `max_running` series
  // run already ("too many message series running (%d); the first message was sent").
  Status Start(int64_t count, std::chrono::nanoseconds interval, SendFn send, DoneFn done);
  // Stops the running series and joins their tasks.
  void Shutdown();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<bool> done;
  };
  void Run(std::stop_token stop, int64_t count, std::chrono::nanoseconds interval,
           const SendFn& send, const DoneFn& done);
  void Reap();

  std::stop_token service_ctx_;
  size_t max_running_;
  std::mutex mu_;
  bool shut_ = false;
  std::list<Task> tasks_;
};

}  // namespace vorn::core::utils
