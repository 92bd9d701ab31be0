// A bounded group of background tasks (the repeated sends of the message areas): each task gets a
// stop token that fires at Shutdown or when the service context ends; Shutdown joins them all and
// refuses new ones. The owner keeps the group for the process's life and shuts it down before the
// services the tasks use go.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "internal/platform/base/error.hpp"

namespace vorn::core::utils {

class TaskGroup {
 public:
  TaskGroup(size_t max_tasks, std::stop_token service_ctx)
      : max_(max_tasks), service_ctx_(std::move(service_ctx)) {}
  ~TaskGroup() { Shutdown(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Fails when the group is full ("too many message series running (N); the first message was
  // sent") or shutting down ("the service is shutting down").
  Status Spawn(std::function<void(std::stop_token)> fn);
  void Shutdown();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<bool> done;
  };
  void Reap();
  size_t max_;
  std::stop_token service_ctx_;
  std::mutex mu_;
  bool shut_ = false;
  std::list<Task> tasks_;
};

}  // namespace vorn::core::utils
