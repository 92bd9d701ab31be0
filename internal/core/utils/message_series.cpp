#include "internal/core/utils/message_series.hpp"

#include <condition_variable>

#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::core::utils {

Status MessageSeries::RoomLocked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (*it->done) {
      it->thread.join();  // it set the flag under this lock and only returns now
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  if (shut_ || service_stop_.stop_requested()) return Fail(kErrShuttingDown);
  if (tasks_.size() >= kMaxRunningSeries) {
    return Failf("too many message series running ({})", kMaxRunningSeries);
  }
  return {};
}

Status MessageSeries::CheckRoom() {
  std::lock_guard lk(mu_);
  return RoomLocked();
}

Status MessageSeries::Start(int64_t count, std::chrono::nanoseconds interval, SendFn send,
                            DoneFn done) {
  std::lock_guard lk(mu_);
  VORN_TRY(RoomLocked());
  auto finished = std::make_shared<bool>(false);
  tasks_.push_back(Task{std::jthread([this, count, interval, send = std::move(send),
                                      done = std::move(done), finished](std::stop_token stop) {
                          Run(stop, count, interval, send, done);
                          std::lock_guard l(mu_);
                          *finished = true;
                        }),
                        finished});
  return {};
}

void MessageSeries::Run(std::stop_token stop, int64_t count, std::chrono::nanoseconds interval,
                        const SendFn& send, const DoneFn& done) {
  std::optional<Error> failure;
  std::mutex m;
  std::condition_variable_any cv;
  bool shutting_down = false;
  // The wait between messages also ends when the service context does.
  std::stop_callback on_shutdown(service_stop_, [&] {
    {
      std::lock_guard lk(m);
      shutting_down = true;
    }
    cv.notify_all();
  });
  for (int64_t n = 1; n < count; ++n) {
    if (interval.count() > 0) {
      std::unique_lock lk(m);
      cv.wait_for(lk, stop, interval, [&] { return shutting_down; });
    }
    if (stop.stop_requested() || service_stop_.stop_requested()) {
      failure = Error("the message series was stopped at shutdown");
      break;
    }
    if (auto st = send(n, stop); !st) {
      failure = st.error();
      break;
    }
  }
  done(failure);
}

void MessageSeries::Shutdown() {
  std::list<Task> tasks;
  {
    std::lock_guard lk(mu_);
    shut_ = true;
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.thread.request_stop();
  for (auto& t : tasks) {
    if (t.thread.joinable()) t.thread.join();
  }
}

namespace {

class FunctionUserGetter : public NotificationUserGetter {
 public:
  explicit FunctionUserGetter(std::function<Result<model::UserEntity>()> get)
      : get_(std::move(get)) {}
  Result<model::UserEntity> GetUser() override {
    if (!get_) return Fail("user not found");
    return get_();
  }

 private:
  std::function<Result<model::UserEntity>()> get_;
};

}  // namespace

std::shared_ptr<NotificationUserGetter> UserGetterOf(
    std::function<Result<model::UserEntity>()> get) {
  return std::make_shared<FunctionUserGetter>(std::move(get));
}

}  // namespace vorn::core::utils
