#include "internal/workflow/branch_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace vorn::workflow {
namespace {

using namespace std::chrono_literals;

// A fork's branches run at once (each waits for all the others here), its threads are kept for the
// next fork, and idle ones leave after their time.
TEST(BranchPoolTest, BranchesRunTogetherOnThreadsKeptForTheNextFork) {
  BranchPool pool(64, 300ms);
  for (int fork = 0; fork < 3; ++fork) {
    std::latch all(64);
    std::atomic<int> ran = 0;
    ASSERT_TRUE(pool.RunTogether(64, [&](size_t) {
      all.arrive_and_wait();
      ++ran;
    }));
    EXPECT_EQ(ran, 64);
    EXPECT_EQ(pool.Threads(), 63u) << fork;
  }
  ASSERT_TRUE(pool.RunTogether(1, [](size_t) {}));
  for (int i = 0; i < 200 && pool.Threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.Threads(), 0u);
  std::atomic<int> ran = 0;
  ASSERT_TRUE(pool.RunTogether(3, [&](size_t) { ++ran; }));  // the idle ones joined, new ones made
  EXPECT_EQ(ran, 3);
}

// A fork the pool cannot give a thread to each branch at once fails before any branch runs.
TEST(BranchPoolTest, AForkPastTheFreeThreadsRunsNoBranch) {
  BranchPool pool(4);
  std::atomic<int> ran = 0;
  auto count = [&](size_t) { ++ran; };
  auto too_many = pool.RunTogether(5000, count);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().Text(), "fork of 5000 branches: at most 5 run at once");
  std::latch holding(4), release(1);
  std::thread outer([&] {
    EXPECT_TRUE(pool.RunTogether(4, [&](size_t) {
      holding.count_down();
      release.wait();
    }));
  });
  holding.wait();  // three of the pool's four threads are busy
  auto busy = pool.RunTogether(3, count);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text(), "fork of 3 branches: only 1 of the 4 branch threads are free");
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(pool.RunTogether(2, count));
  EXPECT_EQ(ran, 2);
  release.count_down();
  outer.join();
  EXPECT_LE(pool.Threads(), 4u);
}

}  // namespace
}  // namespace vorn::workflow
