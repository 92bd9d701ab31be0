/*
 * Runs each series on its own thread and keeps the threads in one list guarded by mu_. Start and
 * CheckRoom first reap the finished tasks, so those don't count against the limit. A task calls
 * the done function, then takes mu_ to set its finished flag, which tells Reap that it can be
 * joined. Shutdown closes the list to new tasks before it stops and joins the old ones.
 */
#include "internal/core/utils/message_series.hpp"

#include <condition_variable>

namespace vorn::core::utils {

Status MessageSeries::CheckRoom() {
  std::lock_guard lk(mu_);
  Reap();
  if (shut_ || service_ctx_.stop_requested()) return Fail("the service is shutting down");
  if (tasks_.size() >= max_running_) {
    return Failf("too many message series running ({})", max_running_);
  }
  return {};
}

Status MessageSeries::Start(int64_t count, std::chrono::nanoseconds interval, SendFn send,
                            DoneFn done) {
  std::lock_guard lk(mu_);
  Reap();
  if (shut_ || service_ctx_.stop_requested()) return Fail("the service is shutting down");
  // Counted again, because CheckRoom reserves nothing and another series may have started since.
  if (tasks_.size() >= max_running_) {
    return Failf("too many message series running ({}); the first message was sent", max_running_);
  }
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
  // The wait between messages, and each send, also end when the service context does.
  std::stop_source sends;
  std::stop_callback on_shutdown(service_ctx_, [&] {
    {
      // Set under the waiter's mutex, so the change can't fall between its check of the flag and
      // its sleep, where the notify would be lost.
      std::lock_guard lk(m);
      shutting_down = true;
    }
    cv.notify_all();
    sends.request_stop();
  });
  std::stop_callback on_stop(stop, [&] { sends.request_stop(); });
  // A count of 5 sends numbers 1 to 4, and a count of 1 goes straight to done without a failure.
  for (int64_t n = 1; n < count; ++n) {
    if (interval.count() > 0) {
      std::unique_lock lk(m);
      cv.wait_for(lk, stop, interval, [&] { return shutting_down; });
    }
    if (stop.stop_requested() || service_ctx_.stop_requested()) {
      failure = Error("the message series was stopped at shutdown");
      break;
    }
    if (Status st = send(sends.get_token(), n); !st) {
      failure = st.error();
      break;
    }
  }
  done(failure);
}

void MessageSeries::Reap() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (*it->done) {
      it->thread.join();  // it set the flag under this lock and only returns now
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void MessageSeries::Shutdown() {
  // Joined outside the lock, since a finishing task needs mu_ to set its flag and would otherwise
  // block the join forever.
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

}  // namespace vorn::core::utils
