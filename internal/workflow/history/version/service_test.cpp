/*
 * Runs the version service against the fixture's two databases: recording by save and by name,
 * listing with the current mark, reading one version, and restoring. Save imitates the scenario
 * service, while Stored and Versions read back what the calls left in the scenario row and in the
 * list. The fixture's now_ is the clock of the workflow database, so tests that check version
 * times set it before each save. Other rows are written straight through the repositories to build
 * states the service would not produce itself.
 */
#include "internal/workflow/history/version/service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/core/service/scenarios/errors.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/workflow/history/scenario_side_test_fixture.hpp"

namespace vorn::workflow::history::version {
namespace {

using core::model::scenarios::ScenarioEntity;
using testing::T;
namespace errs = core::scenarios;

// A small document with one node and no edges, enough to tell a stored document from an absent
// one.
constexpr std::string_view kDoc =
    R"({"nodes":[{"uuid":"task-1-a","type":"SCRIPT","name":"first"}],"edges":[]})";

class VersionServiceTest : public testing::ScenarioSideTest {
 protected:
  void SetUp() override {
    // Must come first, since it creates the repositories and the provider the service is built
    // from.
    ScenarioSideTest::SetUp();
    svc_ = std::make_unique<Service>(scenarios_, history_, users_);
  }
  // Reads by id alone, without the owner check the service makes. On a failure it returns an empty
  // entity, so the checks after it fail without reading a missing value.
  ScenarioEntity Stored(int64_t id) {
    auto s = scenarios_->FindScenarioByID(id);
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : ScenarioEntity{};
  }
  // A save as the scenario service makes it: the row written, then the snapshot of what was read
  // back.
  void Save(ScenarioEntity e) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(scenarios_->UpdateScenario(e));
    ASSERT_TRUE(svc_->InsertSnapshotAfterScenarioSave(ctx_, Stored(e.ID)));
  }
  models::ScenarioVersionsResponseDto Versions(int64_t id, std::optional<int64_t> page = {},
                                               std::optional<int64_t> per_page = {}) {
    auto r = svc_->GetScenarioVersions(ctx_, id, page, per_page);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : models::ScenarioVersionsResponseDto{};
  }

  std::unique_ptr<Service> svc_;
};

TEST_F(VersionServiceTest, EverySaveRecordsAVersionThatBecomesCurrent) {
  ScenarioEntity s = AddScenario("load test");
  // The three saves get different times, so that the order of the list and the times in it can be
  // checked.
  now_ = T("2026-02-01T10:00:00.5Z");
  Save(s);
  now_ = T("2026-02-01T10:00:01Z");
  Save(s);  // nothing changed
  s.Name = "  ";
  now_ = T("2026-02-01T10:00:02Z");
  Save(s);  // a forced save with a blank name

  auto list = Versions(s.ID);
  // The list carries the scenario's name as stored, blanks included, while the version itself was
  // named "snapshot".
  EXPECT_EQ(list.name, "  ");
  EXPECT_EQ(list.page_count, 1);
  ASSERT_EQ(list.versions->size(), 3u);
  const auto& newest = (*list.versions)[0];
  EXPECT_TRUE(*newest.actual_version);
  EXPECT_EQ(newest.id, newest.version);
  // The local entity was passed by value and does not learn the new id, so the scenario is read
  // again.
  EXPECT_EQ(Stored(s.ID).VersionID, newest.id);
  EXPECT_EQ(newest.create_dttm->instant, T("2026-02-01T10:00:02Z").instant);
  EXPECT_FALSE(*(*list.versions)[1].actual_version);
  // Each row keeps the name the scenario had when it was recorded, although the scenario's name is
  // blank by now.
  EXPECT_EQ((*list.versions)[1].name, "load test");
  // The half second survives being stored as text.
  EXPECT_EQ((*list.versions)[2].create_dttm->instant, T("2026-02-01T10:00:00.5Z").instant);
  auto full = svc_->GetScenarioVersion(ctx_, s.ID, *newest.id);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "snapshot");
  auto first = svc_->GetScenarioVersion(ctx_, s.ID, *(*list.versions)[2].id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "load test");
}

TEST_F(VersionServiceTest, NamedVersions) {
  ScenarioEntity s = AddScenario("orders");
  s.Timeout = "PT5M";
  s.BpmnProcess = std::string(kDoc);
  ASSERT_TRUE(scenarios_->UpdateScenario(s));
  ASSERT_TRUE(svc_->CreateVersion(ctx_, s.ID, "  before the change "));
  auto list = Versions(s.ID);
  ASSERT_EQ(list.versions->size(), 1u);
  EXPECT_EQ((*list.versions)[0].name, "orders");  // the scenario's name, not the version's
  EXPECT_TRUE(*(*list.versions)[0].actual_version);

  auto full = svc_->GetScenarioVersion(ctx_, s.ID, *(*list.versions)[0].id);
  ASSERT_TRUE(full) << full.error().Text();
  // The blanks around the name given to CreateVersion are gone.
  EXPECT_EQ(full->name, "before the change");
  EXPECT_EQ(full->scenario_id, s.ID);
  EXPECT_EQ(full->scenario_name, "orders");
  EXPECT_EQ(full->scenario_timeout, "PT5M");
  ASSERT_TRUE(full->bpmn_process);
  models::BpmnProcessDto doc;
  ASSERT_TRUE(json::Decode(kDoc, doc));
  // Both sides go through Decode and Encode, so the check does not depend on how the encoder
  // spaces or orders the text.
  EXPECT_EQ(*json::Encode(*full->bpmn_process), *json::Encode(doc));

  // Refusals: a blank name before anything else, another user's scenario, a missing one.
  const int64_t theirs = AddScenario("theirs", other_).ID;
  struct Case {
    int64_t id;
    std::string name;
    // A reference to the shared error object is enough, as errors are compared by identity through
    // Is.
    const Error& want;
  };
  // The id 9999 does not exist, yet with an empty name it gives the validation error, which shows
  // that the name is checked before the lookup. Another user's scenario and a missing one give the
  // same answer.
  const std::vector<Case> cases = {
      {s.ID, " \t", errs::kErrValidation},
      {9999, "", errs::kErrValidation},
      {theirs, "v", errs::kErrScenarioNotFound},
      {9999, "v", errs::kErrScenarioNotFound},
  };
  for (const auto& c : cases) {
    auto st = svc_->CreateVersion(ctx_, c.id, c.name);
    ASSERT_FALSE(st) << c.id << " " << c.name;
    EXPECT_TRUE(st.error().Is(c.want)) << st.error().Text();
  }
  EXPECT_TRUE(
      svc_->GetScenarioVersions(ctx_, theirs, {}, {}).error().Is(errs::kErrScenarioNotFound));
  // Only the version from the start of the test is there: the refused calls left no row behind.
  EXPECT_EQ(wf_->db()->Query("SELECT COUNT(*) FROM scenario_versions")->rows[0].Int(0), 1);
}

TEST_F(VersionServiceTest, ReadingOneVersion) {
  const ScenarioEntity a = AddScenario("a"), b = AddScenario("b");
  ASSERT_TRUE(svc_->CreateVersion(ctx_, a.ID, "bare"));
  ASSERT_TRUE(svc_->CreateVersion(ctx_, b.ID, "of b"));
  // CreateVersion returns just a status, so the new ids are taken from the scenario rows.
  const int64_t of_a = *Stored(a.ID).VersionID, of_b = *Stored(b.ID).VersionID;

  auto bare = svc_->GetScenarioVersion(ctx_, a.ID, of_a);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->bpmn_process || bare->scenario_timeout);
  std::string text = *json::Encode(*bare);
  // An absent document is left out of the JSON altogether.
  EXPECT_EQ(text.find("bpmnProcess"), std::string::npos) << text;

  // Both scenarios belong to the current user, so this refusal comes from the version not matching
  // the scenario and not from ownership.
  auto foreign = svc_->GetScenarioVersion(ctx_, a.ID, of_b);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().Is(errs::kErrScenarioVersionNotFound));
  EXPECT_TRUE(svc_->ChangeVersion(ctx_, a.ID, of_b).error().Is(errs::kErrScenarioVersionNotFound));

  // A stored document that does not decode fails the read.
  ScenarioVersionRow broken{.scenario_id = a.ID,
                            .scenario_name = "a",
                            .version_name = "broken",
                            .author_id = me_,
                            .user_id = me_,
                            .status = "CREATED",
                            .scenario_creation_time = "2026-01-01T00:00:00Z",
                            .bpmn_process = "{not json"};
  // Inserting through the repository skips the step that updates the scenario's VersionID. The
  // next line relies on the insert having filled in broken.id.
  ASSERT_TRUE(history_->InsertScenarioVersion(ctx_, broken));
  EXPECT_FALSE(svc_->GetScenarioVersion(ctx_, a.ID, broken.id));
  // A version recorded without making it current is not marked.
  auto list = Versions(a.ID);
  ASSERT_EQ(list.versions->size(), 2u);
  // The newest row comes first, so index 0 is the broken version and index 1 the one still
  // current.
  EXPECT_FALSE(*(*list.versions)[0].actual_version);
  EXPECT_TRUE(*(*list.versions)[1].actual_version);
}

TEST_F(VersionServiceTest, ChangeVersionRestoresTheScenario) {
  // The lambda keeps the group entity local and returns the id that the insert has put in place of
  // 0.
  const int64_t group = [&] {
    core::model::scenarios::GroupEntity g{0, me_, "team", T("2026-01-01T00:00:00Z"),
                                          T("2026-01-01T00:00:00Z")};
    EXPECT_TRUE(scenarios_->InsertGroup(g));
    return g.ID;
  }();
  ScenarioEntity s = AddScenario("v1 name", std::nullopt, "2026-01-05T07:00:00.25Z");
  s.Timeout = "PT1M";
  s.BpmnProcess = std::string(kDoc);
  Save(s);
  const int64_t v1 = *Stored(s.ID).VersionID;

  // Read back so that the second save starts from the stored row, with the VersionID the first
  // save gave it.
  s = Stored(s.ID);
  s.Name = "v2 name";
  // The timeout and the document are cleared, so finding them after the change proves they came
  // from the version.
  s.Timeout.reset();
  s.BpmnProcess.reset();
  s.GroupID = group;
  s.Status = "DONE";
  s.Validated = true;
  Save(s);
  // Moves the creation date to January 20, so that the restored January 5 is a real change.
  ASSERT_TRUE(scenarios_->UpdateScenarioFromVersionSnapshot([&] {
    ScenarioEntity later = Stored(s.ID);
    later.CreationDate = T("2026-01-20T00:00:00Z");
    return later;
  }()));
  const auto before = Versions(s.ID);

  ASSERT_TRUE(svc_->ChangeVersion(ctx_, s.ID, v1));
  const ScenarioEntity restored = Stored(s.ID);
  EXPECT_EQ(restored.Name, "v1 name");
  EXPECT_EQ(restored.Timeout, "PT1M");
  EXPECT_EQ(restored.BpmnProcess, std::string(kDoc));
  EXPECT_EQ(restored.Status, "CREATED");
  EXPECT_FALSE(restored.Validated);
  EXPECT_EQ(restored.UserID, me_);
  // The group was set after the first version was recorded, and it survives the return to that
  // version.
  EXPECT_EQ(restored.GroupID, group);
  EXPECT_EQ(restored.VersionID, v1);
  EXPECT_EQ(restored.CreationDate.instant, T("2026-01-05T07:00:00.25Z").instant);

  const auto after = Versions(s.ID);
  // Going back adds no version; only the current mark moves, from the newest row to the older one.
  ASSERT_EQ(after.versions->size(), before.versions->size());
  EXPECT_EQ(after.name, "v1 name");
  EXPECT_FALSE(*(*after.versions)[0].actual_version);
  EXPECT_TRUE(*(*after.versions)[1].actual_version);
}

TEST_F(VersionServiceTest, Pages) {
  const ScenarioEntity s = AddScenario("paged");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(svc_->CreateVersion(ctx_, s.ID, "v" + std::to_string(i)));
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t rows;
    int64_t page_count;
  };
  // Page 2 without a size is empty, because the default of 20 puts all five versions on page 1.
  // Page 0 and size -1 fall back to the first page and the default size.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 5, 1},
      {2, std::nullopt, 0, 1},
      {1, 2, 2, 3},
      {3, 2, 1, 3},
      {4, 2, 0, 3},
      {0, -1, 5, 1},
  };
  for (const auto& c : cases) {
    auto list = Versions(s.ID, c.page, c.per_page);
    EXPECT_EQ(list.versions->size(), c.rows)
        << c.page.value_or(-99) << "/" << c.per_page.value_or(-99);
    EXPECT_EQ(list.page_count, c.page_count);
  }
  auto empty = Versions(AddScenario("none yet").ID);
  EXPECT_TRUE(empty.versions->empty());
  // A scenario without versions still reports one page.
  EXPECT_EQ(empty.page_count, 1);
}

TEST_F(VersionServiceTest, WithoutAWorkflowDatabase) {
  const ScenarioEntity s = AddScenario("s");
  // The repository object exists but has no database handle; the scenario repository still works,
  // so the errors come from the version storage alone.
  Service none(scenarios_, std::make_shared<Repository>(nullptr), users_);
  EXPECT_TRUE(none.InsertSnapshotAfterScenarioSave(ctx_, s).error().Is(
      errs::kErrVersionStorageNotConfigured));
  EXPECT_TRUE(
      none.CreateVersion(ctx_, s.ID, "v").error().Is(errs::kErrVersionStorageNotConfigured));
  EXPECT_TRUE(none.GetScenarioVersions(ctx_, s.ID, {}, {})
                  .error()
                  .Is(errs::kErrVersionStorageNotConfigured));
  // Also fixes the text of the error, which the identity checks above do not cover.
  EXPECT_EQ(none.CreateVersion(ctx_, s.ID, "v").error().Text(),
            "workflow version storage is not configured");
}

}  // namespace
}  // namespace vorn::workflow::history::version
