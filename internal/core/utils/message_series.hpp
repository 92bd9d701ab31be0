// The further messages of a repeated send, sent in the background: one task per series, a bound
// on the series running at once, the wait between messages ended by shutdown, and every task
// joined by Shutdown (or the destructor).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::utils {

// The most messages one send may ask for, and the most series running at once.
inline constexpr int64_t kMaxSeriesIterations = 10000;
inline constexpr size_t kMaxRunningSeries = 32;

inline const Error kErrShuttingDown = Error::Sentinel("the service is shutting down");

class MessageSeries {
 public:
  // Sends message `n` (1 to count - 1) under the task's stop token.
  using SendFn = std::function<Status(int64_t n, std::stop_token stop)>;
  // Called once at the end of a series: no error when every message went out.
  using DoneFn = std::function<void(const std::optional<Error>& failure)>;

  explicit MessageSeries(std::stop_token service_stop) : service_stop_(std::move(service_stop)) {}
  ~MessageSeries() { Shutdown(); }
  MessageSeries(const MessageSeries&) = delete;
  MessageSeries& operator=(const MessageSeries&) = delete;

  // Whether another series may start: "the service is shutting down" or "too many message
  // series running (32)".
  Status CheckRoom();
  // Starts the task for the messages after the first (`count` in all), waiting `interval`
  // before each; fails as CheckRoom does, starting nothing.
  Status Start(int64_t count, std::chrono::nanoseconds interval, SendFn send, DoneFn done);
  // Stops the running series (their end is "the message series was stopped at shutdown") and
  // joins their tasks; no series starts afterwards.
  void Shutdown();

 private:
  Status RoomLocked();
  void Run(std::stop_token stop, int64_t count, std::chrono::nanoseconds interval,
           const SendFn& send, const DoneFn& done);

  std::stop_token service_stop_;
  std::mutex mu_;
  bool shut_ = false;
  struct Task {
    std::jthread thread;
    std::shared_ptr<bool> done;
  };
  std::list<Task> tasks_;
};

// A user getter over a function (the current user of the notifications).
class NotificationUserGetter;
std::shared_ptr<NotificationUserGetter> UserGetterOf(
    std::function<Result<model::UserEntity>()> get);

}  // namespace vorn::core::utils
