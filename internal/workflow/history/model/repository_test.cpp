#include "internal/workflow/history/model/repository.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/workflow/history/model/history_test_fixture.hpp"

namespace vorn::workflow::history {
namespace {

using testing::HistoryDbTest;
using testing::T;

class HistoryRepositoryTest : public HistoryDbTest {};

TEST_F(HistoryRepositoryTest, MigrateTwiceChangesNothing) {
  const std::string schema = One("SELECT group_concat(sql, ';') FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(Migrate(*db_));
  EXPECT_EQ(One("SELECT group_concat(sql, ';') FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                  "('idx_scenario_launch_history_scenario_id', "
                  "'idx_scenario_launch_history_start', 'idx_scenario_versions_scenario_id')"),
            3);
}

TEST_F(HistoryRepositoryTest, MigrateAddsTheReasonColumnToAnOlderTableAndKeepsItsRows) {
  ASSERT_TRUE(db_->Exec("DROP TABLE scenario_launch_history"));
  ASSERT_TRUE(db_->Exec(
      "CREATE TABLE scenario_launch_history (id INTEGER PRIMARY KEY AUTOINCREMENT, scenario_id "
      "INTEGER NOT NULL, scenario_name TEXT, state TEXT NOT NULL, launch_type TEXT, start_time "
      "TEXT NOT NULL, end_time TEXT, duration_ms INTEGER, creation_time TEXT NOT NULL, initiator "
      "TEXT)"));
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO scenario_launch_history (scenario_id, state, start_time, creation_time) "
      "VALUES (1, 'STARTED', '2026-03-01T09:00:00Z', '2026-03-01T09:00:00Z')"));
  ASSERT_TRUE(Migrate(*db_));
  now_ = T("2026-03-01T09:00:02Z");
  ASSERT_TRUE(repo_->Complete(ctx_, 1, "ERROR", "SCRIPT: boom"));
  auto page = repo_->List(ctx_, 1, {});
  ASSERT_TRUE(page && page->rows.size() == 1);
  EXPECT_EQ(page->rows[0].error_message, "SCRIPT: boom");
  EXPECT_EQ(page->rows[0].duration_ms, 2000);
}

TEST_F(HistoryRepositoryTest, InsertStartWritesOneStartedRow) {
  struct Case {
    std::string name;
    bool scheduled;
    std::string stored_name, launch_type;
  };
  const std::vector<Case> cases = {
      {"  nightly load \t", false, "nightly load", "USER"},
      {" \t ", true, "<null>", "SCHEDULE"},
      {"", false, "<null>", "USER"},
  };
  now_ = T("2026-03-01T09:15:00.5+03:00");
  for (const auto& c : cases) {
    auto id = repo_->InsertStart(ctx_, 7, c.name, c.scheduled);
    ASSERT_TRUE(id) << id.error().Text();
    const std::vector<sql::Param> p = {*id};
    EXPECT_EQ(One("SELECT COALESCE(scenario_name, '<null>') FROM scenario_launch_history "
                  "WHERE id = ?",
                  p),
              c.stored_name);
    EXPECT_EQ(One("SELECT launch_type FROM scenario_launch_history WHERE id = ?", p),
              c.launch_type);
    EXPECT_EQ(One("SELECT state || '|' || start_time || '|' || creation_time || '|' || "
                  "COALESCE(end_time, duration_ms, initiator, 'open') FROM "
                  "scenario_launch_history WHERE id = ?",
                  p),
              "STARTED|2026-03-01T06:15:00.500000000Z|2026-03-01T06:15:00.500000000Z|open");
  }
}

TEST_F(HistoryRepositoryTest, CompleteWritesEndAndWholeMilliseconds) {
  struct Case {
    std::string start, end;
    int64_t duration;
  };
  const std::vector<Case> cases = {
      {"2026-03-01T09:15:00.100Z", "2026-03-01T09:15:00.100999Z", 0},  // the same millisecond
      {"2026-03-01T09:15:00Z", "2026-03-01T09:15:00.0019999Z", 1},     // truncated
      {"2026-03-31T23:59:59.9Z", "2026-04-01T00:00:01Z", 1100},        // across a month
      {"2026-03-01T09:15:00.5Z", "2026-03-01T09:15:00Z", -500},        // the clock went back
  };
  for (const auto& c : cases) {
    now_ = T(c.start);
    auto id = repo_->InsertStart(ctx_, 1, "s", false);
    ASSERT_TRUE(id);
    now_ = T(c.end);
    ASSERT_TRUE(repo_->Complete(ctx_, *id, "DONE"));
    auto page = repo_->List(ctx_, 1, {.per_page = 100});
    ASSERT_TRUE(page);
    const Row& row = page->rows.front();
    ASSERT_EQ(row.id, *id) << c.start;
    EXPECT_EQ(row.state, "DONE");
    EXPECT_EQ(row.end_time, HistoryTimeText(T(c.end)));
    EXPECT_EQ(row.duration_ms, c.duration) << c.start << " " << c.end;
    ASSERT_TRUE(db_->Exec("DELETE FROM scenario_launch_history"));
  }
}

TEST_F(HistoryRepositoryTest, CompleteOfAMissingRowFailsAndWritesNothing) {
  auto st = repo_->Complete(ctx_, 42, "DONE");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(sql::kErrNoRows));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_launch_history"), 0);
}

TEST_F(HistoryRepositoryTest, CompleteOverwritesAnEarlierCompletion) {
  now_ = T("2026-03-01T09:00:00Z");
  auto id = *repo_->InsertStart(ctx_, 1, "s", false);
  now_ = T("2026-03-01T09:00:01Z");
  ASSERT_TRUE(repo_->Complete(ctx_, id, "CANCELED"));
  now_ = T("2026-03-01T09:00:03Z");
  ASSERT_TRUE(repo_->Complete(ctx_, id, "ERROR"));
  EXPECT_EQ(One("SELECT state || ' ' || duration_ms FROM scenario_launch_history"), "ERROR 3000");
}

TEST_F(HistoryRepositoryTest, WithoutAHandle) {
  Repository none(nullptr);
  auto id = none.InsertStart(ctx_, 1, "s", false);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Text(), "scenario history repository is not configured");
  EXPECT_TRUE(none.Complete(ctx_, 1, "DONE"));
  EXPECT_EQ(none.List(ctx_, 1, {}).error().Text(), "scenario history repository is not configured");
  ScenarioVersionRow v;
  EXPECT_EQ(none.InsertScenarioVersion(ctx_, v).error().Text(),
            "scenario version repository is not configured");
  EXPECT_EQ(none.ListScenarioVersionsByScenarioID(ctx_, 1).error().Text(),
            "scenario version repository is not configured");
  auto abandoned = none.CompleteAbandoned(ctx_);
  ASSERT_TRUE(abandoned);
  EXPECT_TRUE(abandoned->empty());
  EXPECT_TRUE(none.Touch(ctx_, 1));
}

TEST_F(HistoryRepositoryTest, RecoveryCompletesAbandonedLaunchesAsErrors) {
  now_ = T("2026-03-01T09:00:00Z");
  const int64_t done = *repo_->InsertStart(ctx_, 1, "a", false);
  const int64_t left = *repo_->InsertStart(ctx_, 1, "a", false);
  const int64_t other = *repo_->InsertStart(ctx_, 2, "b", true);
  const int64_t resumed = *repo_->InsertStart(ctx_, 3, "c", false);
  now_ = T("2026-03-01T09:00:02Z");
  ASSERT_TRUE(repo_->Complete(ctx_, done, "DONE"));
  // The last records: a finished launch keeps its times.
  now_ = T("2026-03-01T09:30:00.5Z");
  ASSERT_TRUE(repo_->Touch(ctx_, left));
  ASSERT_TRUE(repo_->Touch(ctx_, done));
  now_ = T("2026-03-01T10:00:00Z");
  const std::vector<int64_t> going_on = {resumed};
  auto n = repo_->CompleteAbandoned(ctx_, going_on);
  ASSERT_TRUE(n) << n.error().Text();
  ASSERT_EQ(n->size(), 2u);
  EXPECT_EQ((*n)[0].id, left);
  EXPECT_EQ((*n)[0].scenario_name, "a");
  EXPECT_EQ((*n)[0].error_message, std::string(kReasonAbandoned));
  EXPECT_EQ((*n)[1].scenario_id, 2);
  auto states = [&](int64_t id) {
    return One(
        "SELECT state || ' ' || COALESCE(duration_ms, '-') || ' ' || "
        "COALESCE(end_time, '-') FROM scenario_launch_history WHERE id = ?",
        {id});
  };
  EXPECT_EQ(states(done), "DONE 2000 2026-03-01T09:00:02.000000000Z");
  // Each abandoned launch ends at its last record, not at the recovery.
  EXPECT_EQ(states(left), "ERROR 1800500 2026-03-01T09:30:00.500000000Z");
  EXPECT_EQ(states(other), "ERROR 0 2026-03-01T09:00:00.000000000Z");
  EXPECT_EQ(states(resumed), "STARTED - -");
  EXPECT_TRUE(repo_->CompleteAbandoned(ctx_, going_on)->empty());
}

TEST_F(HistoryRepositoryTest, TimeTextsCompareAsTheirInstants) {
  // Each text is later than the one before it; stored as history time text they sort so.
  const std::vector<std::string> ordered = {
      "2025-12-31T23:59:59.999999999Z", "2026-01-01T00:00:00Z",        "2026-01-01T00:00:00.1Z",
      "2026-01-01T00:00:00.12Z",        "2026-01-01T03:00:00.2+03:00", "2026-01-01T00:00:01Z",
      "2026-01-01T00:00:10Z",           "2026-02-01T00:00:00-05:00",
  };
  for (size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(HistoryTimeText(T(ordered[i - 1])), HistoryTimeText(T(ordered[i])))
        << ordered[i - 1] << " < " << ordered[i];
  }
  EXPECT_EQ(HistoryTimeText(T("2026-02-01T00:00:00-05:00")), "2026-02-01T05:00:00.000000000Z");
  auto back = ParseHistoryTime("2026-01-01T00:00:00.120000000Z");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->instant, T("2026-01-01T00:00:00.12Z").instant);
}

TEST_F(HistoryRepositoryTest, VersionRows) {
  now_ = T("2026-05-01T12:00:00.25Z");
  ScenarioVersionRow a{.scenario_id = 5,
                       .scenario_name = "load",
                       .version_name = "first",
                       .timeout = "",
                       .author_id = 1,
                       .user_id = 2,
                       .status = "CREATED",
                       .scenario_creation_time = "2026-04-01T00:00:00.000000000Z",
                       .bpmn_process = std::nullopt};
  ASSERT_TRUE(repo_->InsertScenarioVersion(ctx_, a));
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(a.creation_time, "2026-05-01T12:00:00.250000000Z");
  ScenarioVersionRow b = a;
  b.version_name = "second";
  b.creation_time = "2026-05-02T00:00:00.000000000Z";
  b.timeout = "PT1M";
  b.bpmn_process = R"({"nodes":[]})";
  ASSERT_TRUE(repo_->InsertScenarioVersion(ctx_, b));
  ScenarioVersionRow other = a;
  other.scenario_id = 6;
  ASSERT_TRUE(repo_->InsertScenarioVersion(ctx_, other));

  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_versions WHERE timeout IS NULL AND "
                  "bpmn_process IS NULL"),
            2);
  auto list = repo_->ListScenarioVersionsByScenarioID(ctx_, 5);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, b.id);
  EXPECT_EQ((*list)[0].version_name, "second");
  EXPECT_EQ((*list)[0].timeout, "PT1M");
  EXPECT_EQ((*list)[0].bpmn_process, R"({"nodes":[]})");
  EXPECT_EQ((*list)[0].creation_time, "2026-05-02T00:00:00.000000000Z");
  EXPECT_EQ((*list)[1].id, a.id);
  EXPECT_EQ((*list)[1].timeout, std::nullopt);

  auto got = repo_->GetScenarioVersion(ctx_, 5, a.id);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->version_name, "first");
  EXPECT_EQ((*got)->user_id, 2);
  EXPECT_EQ((*got)->scenario_creation_time, "2026-04-01T00:00:00.000000000Z");
  auto foreign = repo_->GetScenarioVersion(ctx_, 5, other.id);
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
}

}  // namespace
}  // namespace vorn::workflow::history
