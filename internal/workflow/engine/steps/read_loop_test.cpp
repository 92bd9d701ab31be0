/*
 * Drives PollUntilMatch with small lambdas that count their calls, so each test can tell both how
 * the wait ended and how many polls it took. Intervals of a few milliseconds keep the real waiting
 * short.
 */
#include "internal/workflow/engine/steps/read_loop.hpp"

#include <gtest/gtest.h>

namespace vorn::workflow::engine::steps {
namespace {

using namespace std::chrono_literals;

TEST(ReadLoopTest, PollsUntilAMatchOrAFailure) {
  PollLoopOptions fast;
  fast.interval = 5ms;
  int polls = 0;
  auto third = [&]() -> Result<bool> { return ++polls == 3; };
  // The empty stop token can never ask for a stop, so only the poll can end this wait.
  ASSERT_TRUE(PollUntilMatch({}, "n1", third, fast));
  EXPECT_EQ(polls, 3);

  polls = 0;
  auto failing = [&]() -> Result<bool> {
    if (++polls == 2) return Fail("rabbitmq: brokerName and queueName required");
    return false;
  };
  auto st = PollUntilMatch({}, "n1", failing, fast);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "READ_MESSAGE n1: rabbitmq: brokerName and queueName required");
  EXPECT_EQ(polls, 2);  // a failed poll is not retried
}

TEST(ReadLoopTest, TimeLimitAndStop) {
  PollLoopOptions limited;
  limited.interval = 20ms;
  limited.limit = 100ms;
  int polls = 0;
  auto never = [&]() -> Result<bool> {
    ++polls;
    return false;
  };
  auto st = PollUntilMatch({}, "n1", never, limited);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "READ_MESSAGE n1: timeout waiting for a matching message");
  // About five polls fit in 100ms at 20ms apart; asking for two leaves room for a slow machine.
  EXPECT_GE(polls, 2);

  // A stop ends the wait with the run's own error, before or between polls.
  std::stop_source stopped;
  stopped.request_stop();
  polls = 0;
  PollLoopOptions unlimited;
  unlimited.canceled = Error("run stopped");
  unlimited.interval = 5ms;
  st = PollUntilMatch(stopped.get_token(), "n1", never, unlimited);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "run stopped");
  EXPECT_EQ(polls, 0);

  std::stop_source during;
  auto stop_on_second = [&]() -> Result<bool> {
    // The count starts at 0 from the case above. The stop comes inside the second poll, which
    // answers false, so the next wait ends at once and no third poll is made.
    if (++polls == 2) during.request_stop();
    return false;
  };
  st = PollUntilMatch(during.get_token(), "n1", stop_on_second, unlimited);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "run stopped");
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
