#include "internal/core/brokers/kafka/groups/rules.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <thread>

namespace vorn::kafka::groups {
namespace {

TEST(ConsumerGroupRulesTest, StateNamesAndWeights) {
  struct Case {
    std::string broker;
    std::string state;
    int weight;
  } cases[] = {
      {"Stable", "STABLE", 0},
      {"CompletingRebalance", "COMPLETING_REBALANCE", 1},
      {"Preparing Rebalance", "PREPARING_REBALANCE", 2},
      {"empty", "EMPTY", 3},
      {" Dead\t", "DEAD", 4},
      {"", "UNKNOWN", 5},
      {"Rebalancing", "UNKNOWN", 5},
      {"PREPARING_REBALANCE", "UNKNOWN", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapGroupState(c.broker), c.state) << c.broker;
    EXPECT_EQ(StateWeight(c.broker), c.weight) << c.broker;
  }
}

TEST(ConsumerGroupRulesTest, StateFilterIsExact) {
  struct Case {
    std::string broker;
    std::vector<std::string> filter;
    bool passes;
  } cases[] = {
      {"Empty", {}, true},
      {"Empty", {"STABLE"}, false},
      {"Stable", {"STABLE"}, true},
      {"Stable", {"stable"}, false},
      {"Empty", {"STABLE", "EMPTY"}, true},
      {"whatever", {"UNKNOWN"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesStateFilter(c.broker, c.filter), c.passes) << c.broker;
}

std::vector<std::string> Sorted(std::vector<GroupDescription> g, std::string_view by,
                                std::string_view order) {
  SortDescriptions(g, by, order);
  std::vector<std::string> ids;
  for (const auto& d : g) ids.push_back(d.group_id);
  return ids;
}

GroupDescription G(std::string id, std::string state = "Empty", size_t members = 0) {
  GroupDescription d;
  d.group_id = std::move(id);
  d.state = std::move(state);
  d.members.resize(members);
  return d;
}

TEST(ConsumerGroupRulesTest, SortOrders) {
  std::vector<GroupDescription> by_state = {G("u", "odd"),
                                            G("e", "Empty"),
                                            G("s", "Stable"),
                                            G("d", "Dead"),
                                            G("p", "PreparingRebalance"),
                                            G("c", "CompletingRebalance")};
  std::vector<GroupDescription> by_name = {G("b"), G("A"), G("c")};
  std::vector<GroupDescription> by_members = {G("two", "Stable", 2), G("none"),
                                              G("one", "Stable", 1)};
  struct Case {
    const std::vector<GroupDescription>* groups;
    std::string by, order;
    std::vector<std::string> want;
  } cases[] = {
      {&by_state, "STATE", "ASC", {"s", "c", "p", "e", "d", "u"}},
      {&by_state, "STATE", "DESC", {"u", "d", "e", "p", "c", "s"}},
      {&by_name, "NAME", "ASC", {"A", "b", "c"}},
      {&by_name, "NAME", "DESC", {"c", "b", "A"}},
      {&by_name, "OTHER", "ASC", {"A", "b", "c"}},
      {&by_name, "NAME", "desc", {"A", "b", "c"}},
      {&by_members, "MEMBERS", "ASC", {"none", "one", "two"}},
      {&by_members, "MEMBERS", "DESC", {"two", "one", "none"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sorted(*c.groups, c.by, c.order), c.want) << c.by << " " << c.order;
  }
}

TEST(ConsumerGroupRulesTest, PageCuts) {
  struct Case {
    size_t n;
    int64_t page, per;
    int64_t count;
    size_t begin, end;
  } cases[] = {
      {0, 1, 25, 0, 0, 0},
      {5, 1, 2, 3, 0, 2},
      {5, 3, 2, 3, 4, 5},
      {5, 4, 2, 3, 5, 5},
      {5, 100, 2, 3, 5, 5},
      {25, 1, 25, 1, 0, 25},
      {26, 2, 25, 2, 25, 26},
      // Far pages of large sizes do not overflow into a page that exists.
      {26, INT64_MAX, INT64_MAX, 1, 26, 26},
      {26, (int64_t{1} << 62) + 1, 4, 7, 26, 26},
  };
  for (const auto& c : cases) {
    PageCut cut = CutPage(c.n, c.page, c.per);
    EXPECT_EQ(cut.page_count, c.count) << c.n << "/" << c.page << "/" << c.per;
    EXPECT_EQ(cut.begin, c.begin) << c.n << "/" << c.page << "/" << c.per;
    EXPECT_EQ(cut.end, c.end) << c.n << "/" << c.page << "/" << c.per;
  }
}

TEST(ConsumerGroupRulesTest, LagIsUnknownWhenAnEndOffsetIs) {
  const TopicPartition a0{"a", 0}, a1{"a", 1}, b0{"b", 0};
  struct Case {
    std::string name;
    OffsetMap committed, ends;
    std::optional<int64_t> lag;
  } cases[] = {
      {"nothing committed", {}, {{a0, 10}}, 0},
      {"sum", {{a0, 40}, {a1, 100}}, {{a0, 100}, {a1, 100}}, 60},
      {"negative difference counts", {{a0, 120}, {a1, 0}}, {{a0, 100}, {a1, 5}}, -15},
      {"one end unknown", {{a0, 40}, {b0, 1}}, {{a0, 100}}, std::nullopt},
      {"no end known", {{a0, 40}}, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Lag(c.committed, c.ends), c.lag) << c.name;
  // Only the partitions that count: b's unknown end does not matter for topic a.
  EXPECT_EQ(Lag({{a0, 40}, {b0, 1}}, {{a0, 100}},
                [](const TopicPartition& tp) { return tp.topic == "a"; }),
            60);
}

TEST(ConsumerGroupRulesTest, RunBoundedKeepsTheLimitAndStopsStarting) {
  std::atomic<int> now{0}, most{0}, ran{0};
  CallContext ctx;
  RunBounded(ctx, 20, 8, [&](size_t) {
    int n = ++now;
    int m = most.load();
    while (n > m && !most.compare_exchange_weak(m, n)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --now;
    ++ran;
  });
  EXPECT_EQ(ran.load(), 20);
  EXPECT_LE(most.load(), 8);
  EXPECT_GE(most.load(), 2);

  std::stop_source stop;
  CallContext stopping(stop.get_token());
  std::atomic<int> started{0};
  RunBounded(stopping, 100, 4, [&](size_t) {
    if (++started == 4) stop.request_stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_LT(started.load(), 100);
}

}  // namespace
}  // namespace vorn::kafka::groups
