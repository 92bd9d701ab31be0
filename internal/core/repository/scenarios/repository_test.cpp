/*
 * Exercises the scenario and group calls of the repository against the fixture's database,
 * checking both what the calls return and what the tables hold. Rows are made through `Add` and
 * `AddGroup`, which write through the repository under test, so a broken insert shows up in each
 * test that uses them. Creation dates hang off one fixed instant, which makes the expected list
 * order repeatable. Where a returned entity could hide a detail, a test asks the database directly
 * with `One` or `Count`.
 */
#include "internal/core/repository/scenarios/repository.hpp"

#include <algorithm>

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository::scenarios {
namespace {

class ScenarioRepositoryTest : public RepositoryTest {
 protected:
  void SetUp() override {
    // The base class has to run first: `db_` comes from it and is used on the next two lines.
    RepositoryTest::SetUp();
    // The tests own rows as users 1 and 2, the ids these two logins get in an empty table.
    ASSERT_TRUE(db_->Exec("INSERT INTO users (login) VALUES ('vorn-user'), ('other')"));
    repo_ = std::make_unique<Repository>(db_);
  }
  // A scenario of `user`, created `age_s` seconds before a fixed instant.
  ScenarioEntity Add(std::string name, int64_t user = 1, int age_s = 0,
                     std::optional<int64_t> group = std::nullopt) {
    ScenarioEntity e;
    e.Name = std::move(name);
    e.UserID = e.AuthorID = user;
    e.GroupID = group;
    e.Status = "CREATED";
    // A larger `age_s` gives an older row: 30 yields second 1'799'999'970. The nine-digit fraction
    // lets the round-trip test notice any digits lost in storage.
    e.CreationDate = Time::FromUnixSeconds(1'800'000'000 - age_s, 123'456'789);
    EXPECT_TRUE(repo_->InsertScenario(e));
    // The insert writes the new id back into `e`, so the returned entity can be used for lookups
    // and updates.
    EXPECT_GT(e.ID, 0);
    return e;
  }
  int64_t AddGroup(std::string name, int64_t user = 1) {
    GroupEntity g{0, user, std::move(name), NowUTC(), NowUTC()};
    EXPECT_TRUE(repo_->InsertGroup(g));
    return g.ID;
  }
  // Turns a list result into names in row order. A failed result is reported with its error text
  // and yields an empty list, so even a test that expects no names fails on an error.
  std::vector<std::string> Names(const Result<std::vector<ScenarioEntity>>& rows) {
    EXPECT_TRUE(rows) << rows.error().Text();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.Name);
    return out;
  }
  std::unique_ptr<Repository> repo_;
};

// Follows one row through insert, update, restore and a foreign update; every step keeps the same
// id because `full` and `foreign` are copies of `bare`.
TEST_F(ScenarioRepositoryTest, RowsRoundTripWithNullsAndFullTimePrecision) {
  ScenarioEntity bare = Add("bare");
  auto got = repo_->FindScenarioByID(bare.ID);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_FALSE((*got)->GroupID || (*got)->Timeout || (*got)->BpmnProcess || (*got)->VersionID);
  EXPECT_EQ((*got)->CreationDate, bare.CreationDate);
  // Asks for the stored types, since an empty string might read back as an unset optional.
  // SQLite's typeof gives "null" for NULL, so three NULL columns join to "nullnullnull".
  EXPECT_EQ(One("SELECT typeof(group_id) || typeof(timeout) || typeof(bpmn_process) FROM "
                "scenarios WHERE id = ?",
                {bare.ID}),
            "nullnullnull");

  int64_t g = AddGroup("G");
  ScenarioEntity full = bare;
  full.Name = "full";
  full.GroupID = g;
  full.Timeout = "5s";
  full.Status = "whatever";
  full.Validated = true;
  full.BpmnProcess = R"({"nodes":[]})";
  full.VersionID = 9;
  full.AuthorID = 2;
  full.UserID = 1;
  // Differs from the inserted date on purpose: it shows which of the two update calls writes the
  // column.
  full.CreationDate = Time::FromUnixSeconds(1'000);
  ASSERT_TRUE(repo_->UpdateScenario(full));
  got = repo_->FindScenarioByIDAndUserID(bare.ID, 1);
  ASSERT_TRUE(got && got->has_value());
  const ScenarioEntity& r = **got;
  EXPECT_EQ(r.Name, "full");
  EXPECT_EQ(r.GroupID, g);
  EXPECT_EQ(r.Timeout, "5s");
  EXPECT_EQ(r.Status, "whatever");
  EXPECT_TRUE(r.Validated);
  EXPECT_EQ(r.BpmnProcess, R"({"nodes":[]})");
  EXPECT_EQ(r.VersionID, 9);
  EXPECT_EQ(r.AuthorID, 2);
  EXPECT_EQ(r.CreationDate, bare.CreationDate) << "an update keeps the creation date";

  ASSERT_TRUE(repo_->UpdateScenarioFromVersionSnapshot(full));
  got = repo_->FindScenarioByID(bare.ID);
  EXPECT_EQ((*got)->CreationDate, full.CreationDate) << "a restore writes the creation date";

  // Another user's update touches nothing, and another user's row is not found by user.
  ScenarioEntity foreign = full;
  // The id is right but the owner is wrong. The update still reports success, so only reading the
  // row back shows that the name stayed "full".
  foreign.UserID = 2;
  foreign.Name = "hijack";
  ASSERT_TRUE(repo_->UpdateScenario(foreign));
  EXPECT_EQ((*repo_->FindScenarioByID(bare.ID))->Name, "full");
  EXPECT_FALSE(repo_->FindScenarioByIDAndUserID(bare.ID, 2)->has_value());
  EXPECT_FALSE(repo_->FindScenarioByID(bare.ID + 100)->has_value());
}

// The ages 30, 20 and 10 make the insertion order the reverse of the expected one. User 2's
// "alpha" is the newest row and matches the search, so it would lead the lists if the owner filter
// were missing.
TEST_F(ScenarioRepositoryTest, ListsNewestFirstByGroupAndCaseInsensitiveSearch) {
  int64_t g = AddGroup("G");
  Add("Alpha Ünit", 1, 30);
  Add("beta", 1, 20, g);
  Add("gamma-ALPHA", 1, 10, g);
  Add("alpha", 2, 0);
  EXPECT_EQ(Names(repo_->ListByUserID(1)),
            (std::vector<std::string>{"gamma-ALPHA", "beta", "Alpha Ünit"}));
  EXPECT_EQ(Names(repo_->ListByUserID(1, g)), (std::vector<std::string>{"gamma-ALPHA", "beta"}));
  EXPECT_EQ(Names(repo_->ListByUserID(1, std::nullopt, "ALPHA")),
            (std::vector<std::string>{"gamma-ALPHA", "Alpha Ünit"}));
  // SQLite's built-in LOWER and LIKE fold only ASCII letters by default, so a match between "ü"
  // and "Ü" needs folding beyond that.
  EXPECT_EQ(Names(repo_->ListByUserID(1, std::nullopt, "üNIT")),
            (std::vector<std::string>{"Alpha Ünit"}));
  // An empty search text filters nothing: all three rows of user 1 come back.
  EXPECT_EQ(Names(repo_->ListByUserID(1, std::nullopt, "")).size(), 3u);
  EXPECT_TRUE(Names(repo_->ListByUserID(3)).empty());

  auto ids = repo_->ListScenarioIDsByUserID(1);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 3u);
  EXPECT_EQ(*repo_->CountScenariosInGroup(g), 2);
  EXPECT_EQ(repo_->ListScenarioIDsByGroupID(g)->size(), 2u);
  EXPECT_TRUE(*repo_->ExistsByNameAndUserID("beta", 1));
  // Unlike the search, the name check respects letter case.
  EXPECT_FALSE(*repo_->ExistsByNameAndUserID("Beta", 1));
  EXPECT_FALSE(*repo_->ExistsByNameAndUserID("beta", 2));
}

TEST_F(ScenarioRepositoryTest, UniqueNamesPerOwnerAndDeletionWithSchedules) {
  ScenarioEntity a = Add("same");
  // The same name under another owner is accepted; only the second "same" of user 1 below is
  // refused.
  Add("same", 2);
  ScenarioEntity dup;
  dup.Name = "same";
  dup.UserID = dup.AuthorID = 1;
  dup.Status = "CREATED";
  dup.CreationDate = NowUTC();
  auto st = repo_->InsertScenario(dup);
  ASSERT_FALSE(st);
  // `rfind` with position 0 can match only at the start, so this is a prefix test; the database's
  // own message after the prefix is left open.
  EXPECT_EQ(st.error().Text().rfind("insert scenario: ", 0), 0u) << st.error().Text();

  // Two schedules for one scenario show that the delete call removes all of them, not just the
  // first.
  ASSERT_TRUE(db_->Exec(
      "INSERT INTO scenario_schedules (scenario_id, user_id) VALUES (?, 1), (?, 1)", {a.ID, a.ID}));
  ASSERT_TRUE(repo_->DeleteSchedulesByScenarioID(a.ID));
  ASSERT_TRUE(repo_->DeleteScenario(a.ID));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_schedules"), 0);
  EXPECT_FALSE(repo_->FindScenarioByID(a.ID)->has_value());
}

// Also covers ownership: a group is visible, renamed and deleted only through its own user.
TEST_F(ScenarioRepositoryTest, GroupsByNameWithNoRowsErrorsForMissingOnes) {
  int64_t b = AddGroup("b");
  AddGroup("B");
  AddGroup("a");
  AddGroup("z", 2);
  auto groups = repo_->ListGroupsByUserID(1);
  ASSERT_TRUE(groups);
  std::vector<std::string> names;
  for (const auto& g : *groups) names.push_back(g.Name);
  // Names sort by byte value, so uppercase "B" comes before "a" and "b". Group "z" is absent
  // because it belongs to user 2.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));

  EXPECT_TRUE(*repo_->ExistsGroupNameForUser(1, "b"));
  // The last argument leaves one group out of the check, so a group does not clash with its own
  // name.
  EXPECT_FALSE(*repo_->ExistsGroupNameForUser(1, "b", b));
  EXPECT_FALSE(*repo_->ExistsGroupNameForUser(1, "z"));
  EXPECT_FALSE(repo_->FindGroupByIDAndUserID(b, 2)->has_value());

  Time later = Time::FromUnixSeconds(1'900'000'000, 5);
  ASSERT_TRUE(repo_->UpdateGroupName(b, 1, "c", later));
  auto g = repo_->FindGroupByIDAndUserID(b, 1);
  ASSERT_TRUE(g && g->has_value());
  EXPECT_EQ((*g)->Name, "c");
  EXPECT_EQ((*g)->UpdatedAt, later);

  // All three calls run before the loop body starts: a wrong owner, an unknown id, and a wrong
  // owner again. Each must fail with the no-rows error, whereas `UpdateScenario` succeeds when
  // nothing matches.
  for (auto st : {repo_->UpdateGroupName(b, 2, "x", later), repo_->DeleteGroup(999, 1),
                  repo_->DeleteGroup(b, 2)}) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(sql::kErrNoRows));
  }
  ASSERT_TRUE(repo_->DeleteGroup(b, 1));
  EXPECT_FALSE(repo_->FindGroupByIDAndUserID(b, 1)->has_value());
}

}  // namespace
}  // namespace vorn::core::repository::scenarios
