#include "internal/workflow/engine/steps/read_poll.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/tarantool/steps.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using namespace std::chrono_literals;
using core::brokers::NewestFirst;
using tarantool::InTarantoolWindow;

TEST(ReadPollTest, SettingsAndTheirDefaults) {
  EXPECT_EQ(SeekDirection(std::nullopt), "BACKWARD");
  EXPECT_EQ(SeekDirection("TAILING"), "TAILING");
  EXPECT_EQ(ReadOrder(std::nullopt), "NEWEST_FIRST");
  EXPECT_EQ(ReadOrder("TAILING"), "NEWEST_FIRST");
  EXPECT_EQ(ReadOrder("forward"), "NEWEST_FIRST");
  EXPECT_EQ(ReadOrder("FORWARD"), "OLDEST_FIRST");
  EXPECT_EQ(WindowWidth(std::nullopt), 1min);
  EXPECT_EQ(WindowWidth(0), 1min);
  EXPECT_EQ(WindowWidth(-5), 1min);
  EXPECT_EQ(WindowWidth(30), 30min);
  EXPECT_EQ(TimeLimit(std::nullopt), std::nullopt);
  EXPECT_EQ(TimeLimit(0), std::nullopt);
  EXPECT_EQ(TimeLimit(3), std::optional(3s));
}

TEST(ReadPollTest, TarantoolWindowIncludesBothEnds) {
  auto w = WindowEndingAt(Time::FromUnixSeconds(1000, 500'000'000), 1min);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->from, Time::FromUnixSeconds(940, 500'000'000));
  // Creation times in microseconds, as the queue module's time-limited drivers keep them.
  struct Case {
    std::optional<int64_t> created;
    bool in;
  } cases[] = {{std::nullopt, true},  {940'000'000, false}, {940'499'999, false},
               {940'500'000, true},   {940'600'000, true},  {941'000'000, true},
               {1000'000'000, true},  {1000'500'000, true}, {1000'500'001, false},
               {1001'000'000, false}, {940, false},         {-1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(InTarantoolWindow(c.created, *w), c.in) << c.created.value_or(-1);
}

TEST(ReadPollTest, NewestFirstWithoutTimestampLast) {
  struct M {
    int id;
    std::optional<int64_t> at;
  };
  std::vector<M> ms = {{1, 10}, {2, std::nullopt}, {3, 30}, {4, 10}, {5, std::nullopt}, {6, 20}};
  NewestFirst(ms, [](const M& m) -> std::optional<Time> {
    if (!m.at) return std::nullopt;
    return Time::FromUnixSeconds(*m.at);
  });
  std::vector<int> ids;
  for (const auto& m : ms) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<int>{3, 6, 1, 4, 2, 5}));
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
