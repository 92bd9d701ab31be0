// The threads of detached tasks (handle_cache.hpp): tasks started together run at once, and a
// later task reuses a thread an earlier one left.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "internal/core/brokers/kafka/client/handle_cache.hpp"

namespace vorn::kafka::client {
namespace {

using namespace std::chrono_literals;

// Detached tasks: tasks started together all run at once (none waits for another to end), and a
// task started after others ended runs on a thread one of them left, not on a new one.
TEST(DetachedTaskTest, TasksRunAtOnceOnThreadsLeftByEarlierOnes) {
  constexpr int kTogether = 4;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::set<pid_t> threads;  // kernel thread ids: a new thread never has the id of an ended one
  for (int i = 0; i < kTogether; ++i) {
    RunDetached([&] {
      std::unique_lock lk(mu);
      threads.insert(gettid());
      ++started;
      cv.notify_all();
      // Each waits for all the others to have started.
      cv.wait_for(lk, 10s, [&] { return started >= kTogether; });
    });
  }
  WaitDetached(10s);
  EXPECT_EQ(started, kTogether);
  EXPECT_EQ(threads.size(), static_cast<size_t>(kTogether));
  pid_t later = 0;
  RunDetached([&] {
    std::lock_guard lk(mu);
    later = gettid();
  });
  WaitDetached(10s);
  std::lock_guard lk(mu);
  EXPECT_EQ(threads.count(later), 1u);
}

}  // namespace
}  // namespace vorn::kafka::client
