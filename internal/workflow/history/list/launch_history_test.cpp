/*
 * Runs LaunchHistoryList against rows written to the fixture's database and compares the records
 * it returns, mostly as encoded JSON, so that omitted members and key names are checked too. One
 * test covers mapping, filters and empty answers, the other when an error message is shown.
 */
#include "internal/workflow/history/list/launch_history.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_codec.hpp"
#include "internal/workflow/history/model/history_test_fixture.hpp"

namespace vorn::workflow::history {
namespace {

using testing::T;

class LaunchHistoryListTest : public testing::HistoryDbTest {};

TEST_F(LaunchHistoryListTest, RowsAsRecords) {
  // The start is 23:00:00.75Z on January 31 and the end 00:00:01.5Z the next day, which gives the
  // expected duration of 3600750 ms. The shown times drop their fractions rather than round them.
  Launch(1, "2026-02-01T02:00:00.75+03:00", "2026-02-01T00:00:01.5Z", "DONE", true);
  Launch(1, "2026-02-01T10:00:00Z");
  // Written by direct SQL to get a null name, an empty launch type and unreadable times: the name
  // is left out of the record and the initiator becomes "USER".
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO scenario_launch_history (scenario_id, scenario_name, state, launch_type, "
      "start_time, creation_time) VALUES (1, NULL, 'ERROR', '', 'yesterday', '')"));
  LaunchHistoryList list(repo_);
  api::GetScenarioHistoryParams p;
  p.sort_order = models::SortOrder("ASC");
  auto r = list.List(ctx_, 1, p);
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->items->size(), 3u);
  EXPECT_EQ(r->page_count, 1);
  const std::vector<std::string> want = {
      R"({"creationTime":"2026-01-31T23:00:00","duration":3600750,"endTime":"2026-02-01T00:00:01",)"
      R"("id":1,"initiator":"SCHEDULE","name":"scenario 1","startTime":"2026-01-31T23:00:00",)"
      R"("state":"DONE"})",
      R"({"creationTime":"2026-02-01T10:00:00","id":2,"initiator":"USER","name":"scenario 1",)"
      R"("startTime":"2026-02-01T10:00:00","state":"STARTED"})",
      // Texts that do not read come through as they are.
      R"({"creationTime":"","id":3,"initiator":"USER","startTime":"yesterday","state":"ERROR"})",
  };
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(*json::Encode((*r->items)[i]), want[i]);

  p.state = models::ScenarioLaunchState("DONE");
  // This is exactly the first row's start instant, and the row must still be found.
  p.start_date = T("2026-01-31T23:00:00.75Z");
  p.sort_by = models::ScenarioLaunchSortField("DURATION");
  r = list.List(ctx_, 1, p);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->items->size(), 1u);
  EXPECT_EQ((*r->items)[0].id, 1);

  // Scenario 2 has no launches, yet the page count is 1, not 0.
  auto never = list.List(ctx_, 2, {});
  ASSERT_TRUE(never);
  EXPECT_EQ(*json::Encode(*never), R"({"items":[],"pageCount":1})");
  // A repository without a database must answer just like a scenario that never ran.
  LaunchHistoryList none(std::make_shared<Repository>(nullptr));
  EXPECT_EQ(*json::Encode(*none.List(ctx_, 1, {})), R"({"items":[],"pageCount":1})");
}

TEST_F(LaunchHistoryListTest, AFailedLaunchTellsWhy) {
  const int64_t failed = Launch(1, "2026-02-01T10:00:00Z", "2026-02-01T10:00:01Z", "ERROR");
  ASSERT_TRUE(
      repo_->Complete(ctx_, failed, "ERROR", "SEND_SQL q1: connection credentials 9 not found"));
  // A reason left on a row of another state is not shown.
  const int64_t done = Launch(1, "2026-02-01T11:00:00Z", "2026-02-01T11:00:01Z");
  ASSERT_TRUE(db_->Exec("UPDATE scenario_launch_history SET error_message = 'old' WHERE id = ?",
                        {done}));
  auto r = LaunchHistoryList(repo_).List(ctx_, 1, {});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->items->size(), 2u);
  // No order is requested, and the later launch comes first, so index 0 is the "DONE" row and
  // index 1 the failed one.
  EXPECT_EQ((*r->items)[0].error_message, std::nullopt);
  EXPECT_EQ((*r->items)[1].error_message, "SEND_SQL q1: connection credentials 9 not found");
  EXPECT_NE(json::Encode((*r->items)[1])->find(
                R"("errorMessage":"SEND_SQL q1: connection credentials 9 not found")"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn::workflow::history
