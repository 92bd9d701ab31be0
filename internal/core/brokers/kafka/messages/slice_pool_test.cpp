// The pool that steps the live tails: more jobs than threads all make progress, a job never runs
// two slices at once, a fired stop token ends a job that asked for a far later slice at once, the
// cap refuses one job more, shutdown joins the threads and destroys the jobs left, and a job ended
// by one thread while the others wait for its next slice leaves them nothing of it to read. An idle
// pool holds no thread: they start with the first job.
#include "internal/core/brokers/kafka/messages/slice_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/platform/base/threads_test_support.hpp"

namespace vorn::kafka::messages {
namespace {

using namespace std::chrono_literals;
using Clock = SlicePool::Clock;

struct Counters {
  std::atomic<int> alive{0};
  std::atomic<int> overlaps{0};
};

// Counts its slices; asks for the next one after `pause`; ends when its token fires.
class CountingJob : public SlicePool::Job {
 public:
  CountingJob(Counters* c, std::stop_token stop, std::chrono::milliseconds pause)
      : c_(c), stop_(std::move(stop)), pause_(pause) {
    ++c_->alive;
  }
  ~CountingJob() override { --c_->alive; }
  std::optional<Clock::time_point> Step() override {
    if (in_step_.exchange(true)) ++c_->overlaps;
    ++steps;
    std::this_thread::sleep_for(1ms);
    in_step_ = false;
    if (stop_.stop_requested()) return std::nullopt;
    return Clock::now() + pause_;
  }
  std::atomic<int> steps{0};

 private:
  Counters* c_;
  std::stop_token stop_;
  std::chrono::milliseconds pause_;
  std::atomic<bool> in_step_{false};
};

template <class Pred>
bool WaitFor(Pred done) {
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(SlicePoolTest, MoreJobsThanThreadsAllProgressAndEndOnTheirStop) {
  Counters c;
  SlicePool pool(2, 64);
  std::vector<std::stop_source> stops(8);
  std::vector<std::shared_ptr<CountingJob>> jobs;
  for (auto& s : stops) {
    // None of them ever gives its thread back for long.
    jobs.push_back(std::make_shared<CountingJob>(&c, s.get_token(), 0ms));
    ASSERT_TRUE(pool.Add(jobs.back(), s.get_token()));
  }
  EXPECT_TRUE(WaitFor([&] {
    return std::all_of(jobs.begin(), jobs.end(), [](const auto& j) { return j->steps >= 5; });
  }));
  for (auto& s : stops) s.request_stop();
  EXPECT_TRUE(WaitFor([&] { return pool.Size() == 0; }));
  jobs.clear();
  EXPECT_EQ(c.alive, 0);
  EXPECT_EQ(c.overlaps, 0);
}

TEST(SlicePoolTest, AFiredStopStepsAJobThatAskedForAFarLaterSlice) {
  Counters c;
  SlicePool pool(1, 64);
  std::stop_source waiting, stopped_before;
  auto job = std::make_shared<CountingJob>(&c, waiting.get_token(), std::chrono::hours(1));
  ASSERT_TRUE(pool.Add(job, waiting.get_token()));
  ASSERT_TRUE(WaitFor([&] { return job->steps == 1; }));
  waiting.request_stop();
  EXPECT_TRUE(WaitFor([&] { return pool.Size() == 0; }));
  EXPECT_EQ(job->steps, 2);

  // A token that fired before the job came in.
  stopped_before.request_stop();
  ASSERT_TRUE(pool.Add(std::make_shared<CountingJob>(&c, stopped_before.get_token(), 1h),
                       stopped_before.get_token()));
  EXPECT_TRUE(WaitFor([&] { return pool.Size() == 0; }));
}

// Asks for one more slice a moment later, then ends.
class TwoSliceJob : public SlicePool::Job {
 public:
  explicit TwoSliceJob(std::atomic<int>* ended) : ended_(ended) {}
  std::optional<Clock::time_point> Step() override {
    if (++steps_ == 1) return Clock::now() + 2ms;
    ++*ended_;
    return std::nullopt;
  }

 private:
  std::atomic<int>* ended_;
  int steps_ = 0;
};

TEST(SlicePoolTest, JobsEndingWhileOtherThreadsWaitForThemAreGoneCleanly) {
  // Every idle thread waits for the one job's next slice; the first to wake steps it and erases
  // it, and the others wake after it (AddressSanitizer saw them read the erased entry's time).
  std::atomic<int> ended{0};
  SlicePool pool(4, 8);
  for (int i = 1; i <= 200; ++i) {
    ASSERT_TRUE(pool.Add(std::make_shared<TwoSliceJob>(&ended), std::stop_token{}));
    ASSERT_TRUE(WaitFor([&] { return ended == i; }));
  }
  EXPECT_TRUE(WaitFor([&] { return pool.Size() == 0; }));
}

TEST(SlicePoolTest, CapAndShutdown) {
  Counters c;
  std::stop_source never;
  {
    SlicePool pool(2, 2);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(
          pool.Add(std::make_shared<CountingJob>(&c, never.get_token(), 5ms), never.get_token()));
    }
    auto third =
        pool.Add(std::make_shared<CountingJob>(&c, never.get_token(), 5ms), never.get_token());
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().Text(), "too many live tails");
    pool.Shutdown();
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_EQ(c.alive, 0);
    EXPECT_FALSE(
        pool.Add(std::make_shared<CountingJob>(&c, never.get_token(), 5ms), never.get_token()));
  }
  EXPECT_EQ(c.alive, 0);
}

TEST(SlicePoolTest, ItsThreadsStartWithTheFirstJob) {
  using testing::ThreadsOfThisProcess;
  const size_t before = ThreadsOfThisProcess();
  Counters c;
  std::stop_source never;
  SlicePool pool(2, 4);
  EXPECT_EQ(ThreadsOfThisProcess(before), before) << "an idle pool holds no thread";
  ASSERT_TRUE(
      pool.Add(std::make_shared<CountingJob>(&c, never.get_token(), 5ms), never.get_token()));
  EXPECT_EQ(ThreadsOfThisProcess(before + 2), before + 2);
  pool.Shutdown();
  EXPECT_EQ(ThreadsOfThisProcess(before), before);
  EXPECT_EQ(c.alive, 0);
}

}  // namespace
}  // namespace vorn::kafka::messages
