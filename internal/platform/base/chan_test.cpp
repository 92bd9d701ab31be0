#include "internal/platform/base/chan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorn {
namespace {

TEST(ChanTest, KeepsOrderAndCapacity) {
  Chan<int> ch(2);
  EXPECT_TRUE(ch.TryPut(1));
  EXPECT_TRUE(ch.Put(2));
  EXPECT_FALSE(ch.TryPut(3));  // full
  EXPECT_EQ(ch.Take(), 1);
  EXPECT_TRUE(ch.TryPut(3));
  EXPECT_EQ(ch.TryTake(), 2);
  EXPECT_EQ(ch.TryTake(), 3);
  EXPECT_EQ(ch.TryTake(), std::nullopt);
}

TEST(ChanTest, CloseWakesWaitersAndKeepsQueuedValues) {
  Chan<int> full(1);
  ASSERT_TRUE(full.Put(7));
  std::thread producer([&] { EXPECT_FALSE(full.Put(8)); });
  Chan<int> empty(1);
  std::thread consumer([&] { EXPECT_EQ(empty.Take(), std::nullopt); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full.Close();
  empty.Close();
  producer.join();
  consumer.join();
  EXPECT_EQ(full.Take(), 7);  // drained after close
  EXPECT_EQ(full.Take(), std::nullopt);
  EXPECT_FALSE(full.TryPut(9));
}

TEST(ChanTest, StopTokenEndsAWait) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.Put(1));
  std::stop_source stop;
  std::thread producer([&] { EXPECT_FALSE(ch.Put(2, stop.get_token())); });
  Chan<int> empty(1);
  std::thread consumer([&] { EXPECT_EQ(empty.Take(stop.get_token()), std::nullopt); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.request_stop();
  producer.join();
  consumer.join();
  EXPECT_EQ(ch.Size(), 1u);
  EXPECT_FALSE(ch.Closed());
}

}  // namespace
}  // namespace vorn
