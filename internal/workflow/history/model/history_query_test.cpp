// The launch history query over launches spread across days, months, zones and fractions of a
// second: filters at their bounds, sort orders with ties, pages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "internal/workflow/history/model/history_test_fixture.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history {
namespace {

using testing::T;

class HistoryQueryTest : public testing::HistoryDbTest {
 protected:
  void SetUp() override {
    HistoryDbTest::SetUp();
    // Launch ids 1 to 6 of scenario 1, in this order:
    Launch(1, "2026-01-31T23:59:59.5Z", "2026-02-01T00:00:02Z", "DONE");        // 1: 2500 ms
    Launch(1, "2026-02-01T00:00:00Z", "2026-02-01T00:00:00.25Z", "ERROR");      // 2: 250 ms
    Launch(1, "2026-02-01T00:00:00.5Z");                                        // 3: running
    Launch(1, "2026-02-01T02:00:00+03:00", "2026-02-01T01:00:00Z", "CANCELED",  // 4: 7200000 ms
           true);
    Launch(1, "2026-03-15T12:00:00Z", "2026-03-15T12:00:01Z", "DONE");    // 5: 1000 ms
    Launch(1, "2026-03-15T12:00:00Z", "2026-03-15T12:00:00.1Z", "DONE");  // 6: 100 ms, 5's start
    Launch(2, "2026-02-01T00:00:00Z", "2026-02-01T00:00:01Z", "DONE");    // 7: another scenario
  }

  std::vector<int64_t> Listed(const HistoryQuery& q, int64_t scenario = 1) {
    auto page = repo_->List(ctx_, scenario, q);
    EXPECT_TRUE(page) << page.error().Text();
    std::vector<int64_t> out;
    if (page) {
      for (const auto& r : page->rows) out.push_back(r.id);
    }
    return out;
  }
};

using Ids = std::vector<int64_t>;

TEST_F(HistoryQueryTest, FiltersAtTheirBounds) {
  struct Case {
    std::string what;
    HistoryQuery q;
    Ids want;
  };
  auto at = [](std::string_view s) { return std::optional<Time>(T(s)); };
  const std::vector<Case> cases = {
      {"everything, newest first, ties by id", {}, {6, 5, 3, 2, 1, 4}},
      {"launch from a whole second takes the launch half a second later",
       {.start_date = at("2026-02-01T00:00:00Z")},
       {6, 5, 3, 2}},
      {"launch up to a whole second leaves out the launch half a second later",
       {.end_date = at("2026-02-01T00:00:00Z")},
       {2, 1, 4}},
      {"a bound in another zone is the same instant",
       {.end_date = at("2026-02-01T01:00:00+01:00")},
       {2, 1, 4}},
      {"both launch bounds at stored fractions are inclusive",
       {.start_date = at("2026-01-31T23:59:59.5Z"), .end_date = at("2026-02-01T00:00:00.5Z")},
       {3, 2, 1}},
      {"an unknown search type filters by launch",
       {.date_search_type = "FOO", .start_date = at("2026-03-01T00:00:00Z")},
       {6, 5}},
      {"period: runs that overlap, the running one included",
       {.date_search_type = "PERIOD",
        .start_date = at("2026-02-01T00:00:01Z"),
        .end_date = at("2026-02-01T00:00:01.5Z")},
       {3, 1, 4}},
      {"period from a day: what ended later or still runs",
       {.date_search_type = "PERIOD", .start_date = at("2026-03-01T00:00:00Z")},
       {6, 5, 3}},
      {"period up to an instant: what started by then",
       {.date_search_type = "PERIOD", .end_date = at("2026-01-31T23:30:00Z")},
       {4}},
      {"completion from a stored end, never the running one",
       {.date_search_type = "COMPLETION", .start_date = at("2026-02-01T00:00:00.25Z")},
       {6, 5, 2, 1, 4}},
      {"completion up to a stored end",
       {.date_search_type = "COMPLETION", .end_date = at("2026-02-01T00:00:02Z")},
       {2, 1}},
      {"completion between",
       {.date_search_type = "COMPLETION",
        .start_date = at("2026-02-01T00:00:01Z"),
        .end_date = at("2026-03-15T12:00:00.1Z")},
       {6, 1, 4}},
      {"state", {.state = "DONE"}, {6, 5, 1}},
      {"the running state", {.state = "STARTED"}, {3}},
      {"a state no row has", {.state = "RUNNING"}, {}},
      {"an empty state is compared too", {.state = ""}, {}},
      {"launch type", {.launch_type = "SCHEDULE"}, {4}},
      {"state and type", {.state = "DONE", .launch_type = "USER"}, {6, 5, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(Listed(c.q), c.want) << c.what;
}

TEST_F(HistoryQueryTest, SortOrders) {
  struct Case {
    std::optional<std::string> by, order;
    Ids want;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "ASC", {4, 1, 2, 3, 5, 6}},
      {"START_TIME", "DESC", {6, 5, 3, 2, 1, 4}},
      {"START_TIME", "asc", {6, 5, 3, 2, 1, 4}},       // only "ASC" ascends
      {"NAME", "ASC", {4, 1, 2, 3, 5, 6}},             // any other field sorts by start
      {"DURATION", std::nullopt, {4, 1, 5, 2, 6, 3}},  // the running one last
      {"DURATION", "ASC", {3, 6, 2, 5, 1, 4}},         // and first
      {"END_TIME", "ASC", {3, 2, 1, 4, 6, 5}},
      {"END_TIME", "DESC", {5, 6, 4, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Listed({.sort_by = c.by, .sort_order = c.order}), c.want)
        << c.by.value_or("-") << " " << c.order.value_or("-");
  }
}

TEST_F(HistoryQueryTest, FractionsOfASecondSortAsTheirInstants) {
  const int64_t whole = Launch(3, "2026-04-01T10:00:00Z");
  const int64_t tenth = Launch(3, "2026-04-01T10:00:00.1Z");
  const int64_t twelve = Launch(3, "2026-04-01T10:00:00.12Z");
  const int64_t nine = Launch(3, "2026-04-01T10:00:00.9Z");
  const int64_t next = Launch(3, "2026-04-01T10:00:01Z");
  EXPECT_EQ(Listed({.sort_order = "ASC"}, 3), (Ids{whole, tenth, twelve, nine, next}));
  EXPECT_EQ(Listed({.start_date = T("2026-04-01T10:00:00.11Z"),
                    .end_date = T("2026-04-01T10:00:00.9Z"),
                    .sort_order = "ASC"},
                   3),
            (Ids{twelve, nine}));
}

TEST_F(HistoryQueryTest, Pages) {
  for (int i = 0; i < 20; ++i) {
    Launch(9, fmt::format("2026-06-{:02d}T08:00:00Z", i + 1),
           fmt::format("2026-06-{:02d}T08:00:01Z", i + 1));
  }
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t rows;
    int64_t first_day;  // day of month of the first row (newest first), 0 for none
    int64_t page_count;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 15, 20, 2},
      {2, std::nullopt, 5, 5, 2},
      {3, std::nullopt, 0, 0, 2},  // past the end
      {0, std::nullopt, 15, 20, 2},
      {-4, std::nullopt, 15, 20, 2},
      {3, 7, 6, 6, 3},
      {1, 0, 15, 20, 2},  // a size below 1 is the default
      {1, 20, 20, 20, 1},
      {1, 100, 20, 20, 1},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 0, 0, 1},
  };
  for (const auto& c : cases) {
    auto page = repo_->List(ctx_, 9, {.page = c.page, .per_page = c.per_page});
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(page->rows.size(), c.rows) << c.page.value_or(-99) << "/" << c.per_page.value_or(-99);
    EXPECT_EQ(page->page_count, c.page_count) << c.page.value_or(-99);
    if (c.first_day != 0 && !page->rows.empty()) {
      EXPECT_EQ(page->rows[0].start_time,
                fmt::format("2026-06-{:02d}T08:00:00.000000000Z", c.first_day));
    }
  }
  auto none = repo_->List(ctx_, 404, {.page = 3});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->rows.empty());
  EXPECT_EQ(none->page_count, 1);
}

TEST_F(HistoryQueryTest, LatestLaunchPerScenario) {
  Launch(4, "2026-03-15T12:00:00Z");  // 8: the same start as 5 and 6 of scenario 1, a greater id
  const std::vector<int64_t> ids = {1, 2, 4, 404};
  auto latest = repo_->ListLatestRunPerScenario(ctx_, ids);
  ASSERT_TRUE(latest) << latest.error().Text();
  std::map<int64_t, int64_t> by_scenario;
  for (const auto& r : *latest) by_scenario[r.scenario_id] = r.id;
  EXPECT_EQ(by_scenario, (std::map<int64_t, int64_t>{{1, 6}, {2, 7}, {4, 8}}));
  auto none = repo_->ListLatestRunPerScenario(ctx_, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(HistoryQueryTest, ChartAggregates) {
  const std::vector<int64_t> mine = {1, 2};
  auto at = [](std::string_view s) { return std::optional<Time>(T(s)); };
  auto days = [&](const ChartFilter& f) {
    std::vector<std::string> out;
    auto r = repo_->AggregateChart1ByDay(ctx_, mine, f);
    EXPECT_TRUE(r) << r.error().Text();
    if (r) {
      for (const auto& b : *r)
        out.push_back(fmt::format("{} {} {}", b.day, b.total, b.unsuccessful));
    }
    return out;
  };
  using Texts = std::vector<std::string>;
  // Launch 4 started at 02:00 +03:00, on the last day of January in UTC.
  EXPECT_EQ(days({}), (Texts{"2026-01-31 2 0", "2026-02-01 3 1", "2026-03-15 2 0"}));
  EXPECT_EQ(days({.start = at("2026-02-01T00:00:00Z"), .end = at("2026-02-01T00:00:00.5Z")}),
            (Texts{"2026-02-01 3 1"}));
  EXPECT_EQ(days({.end = at("2026-02-01T00:00:00Z")}), (Texts{"2026-01-31 2 0", "2026-02-01 2 1"}));
  EXPECT_EQ(days({.state = "STARTED"}), (Texts{"2026-02-01 1 0"}));
  EXPECT_EQ(days({.state = ""}), days({}));

  auto months = repo_->AggregateChart2ByMonth(ctx_, mine, {.start = at("2026-01-31T23:00:00Z")});
  ASSERT_TRUE(months);
  ASSERT_EQ(months->size(), 3u);
  EXPECT_EQ((*months)[0].month, "2026-01");
  EXPECT_EQ((*months)[0].total, 2);
  EXPECT_EQ((*months)[1].month, "2026-02");
  EXPECT_EQ((*months)[1].total, 3);
  EXPECT_EQ((*months)[2].month, "2026-03");

  auto totals = repo_->AggregateChart3Totals(ctx_, mine);
  ASSERT_TRUE(totals);
  EXPECT_EQ(totals->total, 7);
  EXPECT_EQ(totals->error, 1);
  EXPECT_EQ(totals->run, 1);
  auto empty = repo_->AggregateChart3Totals(ctx_, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total + empty->error + empty->run, 0);
  auto no_days = repo_->AggregateChart1ByDay(ctx_, {}, {});
  ASSERT_TRUE(no_days);
  EXPECT_TRUE(no_days->empty());
}

}  // namespace
}  // namespace vorn::workflow::history
