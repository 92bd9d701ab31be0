/*
 * Runs each given function on its own thread, with a list under mu_ that bounds how many are held
 * at once. Spawn reaps finished tasks before counting, and a task marks itself finished under the
 * same lock, as its last step.
 */
#include "internal/core/utils/task_group.hpp"

namespace vorn::core::utils {

Status TaskGroup::Spawn(std::function<void(std::stop_token)> fn) {
  std::lock_guard lk(mu_);
  Reap();
  if (shut_ || service_ctx_.stop_requested()) return Fail("the service is shutting down");
  if (tasks_.size() >= max_) {
    return Failf("too many message series running ({}); the first message was sent", max_);
  }
  auto done = std::make_shared<bool>(false);
  tasks_.push_back(Task{std::jthread([this, fn = std::move(fn), done](std::stop_token stop) {
                          // Shutdown of the service ends the task as its own stop does.
                          std::stop_source both;
                          // If either token has already stopped, its callback runs right here, so
                          // fn starts with a stopped token.
                          std::stop_callback a(stop, [&] { both.request_stop(); });
                          std::stop_callback b(service_ctx_, [&] { both.request_stop(); });
                          fn(both.get_token());
                          std::lock_guard l(mu_);
                          *done = true;
                        }),
                        done});
  return {};
}

void TaskGroup::Reap() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (*it->done) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskGroup::Shutdown() {
  // Swapped out so that the joins run without mu_, which each ending task still has to take.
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
