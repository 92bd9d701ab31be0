#include "internal/core/utils/task_group.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace vorn::core::utils {
namespace {

// A task that runs until its stop fires, counting how many ended.
std::function<void(std::stop_token)> UntilStopped(std::atomic<int>& ended) {
  return [&ended](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lk(mu);
    cv.wait(lk, stop, [] { return false; });
    ended.fetch_add(1);
  };
}

TEST(TaskGroupTest, BoundedStoppedByTheServiceAndJoined) {
  std::stop_source service;
  std::atomic<int> ended{0};
  {
    TaskGroup group(3, service.get_token());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(group.Spawn(UntilStopped(ended)));
    EXPECT_FALSE(group.Spawn(UntilStopped(ended)));  // full
    service.request_stop();                          // the service ends: every task ends
    group.Shutdown();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_FALSE(group.Spawn(UntilStopped(ended)));  // shut
  }
  // Finished tasks make room; the destructor joins what still runs.
  std::atomic<int> quick{0};
  {
    TaskGroup group(1, std::stop_token{});
    for (int i = 0; i < 20; ++i) {
      while (!group.Spawn([&](std::stop_token) { quick.fetch_add(1); })) std::this_thread::yield();
    }
    while (!group.Spawn(UntilStopped(ended))) std::this_thread::yield();
  }
  EXPECT_EQ(quick.load(), 20);
  EXPECT_EQ(ended.load(), 4);
}

}  // namespace
}  // namespace vorn::core::utils
