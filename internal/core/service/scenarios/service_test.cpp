/*
 * Runs the scenario service against the fixture's database through the real repository and the
 * real scenario client, with doubles in place of the engine and the version service. A call goes
 * from a test into the service, which reads the current user and the favorites from the fixture at
 * that moment, works on the tables and reaches the engine double through the client. The tests
 * then check the answer, what the doubles recorded, the log lines or the rows themselves. Runs do
 * not end by themselves here: a test that launches one and wants it over calls FinishRun on the
 * engine double.
 */
#include "internal/core/service/scenarios/service.hpp"

#include <set>

#include "internal/context/client.hpp"
#include "internal/context/workflow/engine_test_double.hpp"
#include "internal/core/repository/scenarios/repository.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::core::scenarios {
namespace {

using model::scenarios::ScenarioEntity;

// Holds two settable results, one for the snapshot taken after a save and one for the forwarded
// operations, so a test can fail either side without disturbing the other.
class VersionsDouble : public VersionService {
 public:
  Status InsertSnapshotAfterScenarioSave(const CallContext&, const ScenarioEntity& s) override {
    // Recorded before the result is answered, so a snapshot counts even when the double is told to
    // fail; the save test relies on this.
    snapshots.push_back(s);
    return snapshot_result;
  }
  Status CreateVersion(const CallContext&, int64_t, const std::string&) override {
    return forward_result;
  }
  Result<models::ScenarioVersionsResponseDto> GetScenarioVersions(const CallContext&, int64_t,
                                                                  std::optional<int64_t>,
                                                                  std::optional<int64_t>) override {
    if (!forward_result) return Fail(forward_result.error());
    return models::ScenarioVersionsResponseDto{};
  }
  Result<models::ScenarioVersionFullDto> GetScenarioVersion(const CallContext&, int64_t,
                                                            int64_t) override {
    // Fails in both cases: with the set failure if there is one, else with a filler error. A test
    // that needs a version to be read has to extend this method.
    return Fail(forward_result ? Error("x") : forward_result.error());
  }
  Status ChangeVersion(const CallContext&, int64_t, int64_t) override { return forward_result; }
  // Both start as success, so a fresh double lets saves and forwarded calls through until a test
  // sets a failure.
  Status snapshot_result, forward_result;
  std::vector<ScenarioEntity> snapshots;
};

class ScenarioServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    // Has to come first: the lines below use AddUser, db_, users_repo_ and logger_, which come
    // from the base fixture.
    ServiceTest::SetUp();
    me_ = AddUser("vorn-user");
    other_ = AddUser("other");
    repo_ = std::make_shared<repository::scenarios::Repository>(db_);
    ServiceDeps d;
    d.repo = repo_;
    d.user_repo = users_repo_;
    // The current user is always me_. The lambdas keep a pointer to the fixture and read its
    // fields when called, not when built.
    d.users = std::make_shared<FunctionUserProvider>([this]() -> Result<model::UserEntity> {
      return model::UserEntity{me_, "vorn-user", {}, "{}"};
    });
    // Answers whatever favorites_ holds at the time of the call, so a test can change the list
    // after SetUp without building a new service.
    d.favorites = [this](const CallContext&) -> Result<std::vector<models::Favorite>> {
      return favorites_;
    };
    // The client shares store_ and engine_ with the fixture, which lets a test look at the starts
    // and deployments the engine received and end its runs. The launch history, versions and
    // monitoring stay unset; a test that needs versions adds them with SetVersionService.
    d.client = std::make_shared<context::ScenarioClient>(store_, engine_);
    svc_ = std::make_unique<Service>(std::move(d), *logger_);
  }
  // Answers 0 after a failed creation. The check does not stop the test, so the failures that
  // follow may only be a result of this one.
  int64_t Add(const std::string& name, std::optional<int64_t> group = std::nullopt) {
    auto got = svc_->AddScenario(ctx_, name, group, std::nullopt);
    EXPECT_TRUE(got) << (got ? "" : got.error().Text());
    return got ? *got->id : 0;
  }
  int64_t AddGroup(const std::string& name) {
    auto g = svc_->CreateScenarioGroup(ctx_, name);
    EXPECT_TRUE(g);
    return g ? *g->id : 0;
  }
  // Stamps creation times so the newest-first order is the insertion order.
  void Age(int64_t id, int seconds_ago) {
    // Counts back from a fixed moment instead of the clock, since scenarios created in a quick
    // loop could share a time. With 100 - i in the paging test, s0 gets 1,799,999,900 and s24 gets
    // 1,799,999,924, the newest. A failed assertion here leaves only this helper, not the test.
    ASSERT_TRUE(db_->Exec("UPDATE scenarios SET creation_date = ? WHERE id = ?",
                          {Time::FromUnixSeconds(1'800'000'000 - seconds_ago), id}));
  }
  static std::vector<std::string> Names(const models::ScenarioResponseDto& r) {
    std::vector<std::string> out;
    for (const auto& s : *r.items) out.push_back(*s.name);
    return out;
  }
  // The path is optional because a favorite may name its scenario by name, by id or by both; the
  // paging test covers each form.
  models::Favorite Fav(std::string name, std::optional<std::string> path) {
    models::Favorite f;
    f.type = models::FavoriteType("SCENARIO");
    f.resource_name = std::move(name);
    f.resource_path = std::move(path);
    return f;
  }

  int64_t me_ = 0, other_ = 0;
  CallContext ctx_;
  std::vector<models::Favorite> favorites_;
  std::shared_ptr<repository::scenarios::Repository> repo_;
  std::shared_ptr<context::runtime::Store> store_ = std::make_shared<context::runtime::Store>();
  std::shared_ptr<context::workflow::EngineTestDouble> engine_ =
      std::make_shared<context::workflow::EngineTestDouble>();
  std::unique_ptr<Service> svc_;
};

TEST_F(ScenarioServiceTest, ListsFavoritesFirstThenPages) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 25; ++i) {
    ids.push_back(Add("s" + std::to_string(i)));
    Age(ids.back(), 100 - i);  // s24 newest
  }
  // With 25 scenarios and a size of 10 there are 3 pages: page 2 skips s24 to s15 and starts at
  // s14, page 3 holds the last five from s4, and page 4 is empty but still reports 3. No page, or
  // a size of 0, gives everything as one page, and page 0 reads as page 1. The INT64_MAX cases
  // guard the offset and the page count against overflow in the arithmetic.
  struct Case {
    std::optional<int64_t> page, size;
    size_t items;
    int64_t pages;
    std::string first;
  } cases[] = {{2, 10, 10, 3, "s14"}, {4, 10, 0, 3, ""},    {std::nullopt, 10, 25, 1, "s24"},
               {0, 10, 10, 3, "s24"}, {1, 0, 25, 1, "s24"}, {3, 10, 5, 3, "s4"},
               {1, INT64_MAX, 25, 1, "s24"},    {INT64_MAX, 10, 0, 3, ""}};
  for (const auto& c : cases) {
    auto got = svc_->GetScenarios(ctx_, std::nullopt, std::nullopt, c.page, c.size, std::nullopt);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->items->size(), c.items);
    EXPECT_EQ(got->page_count, c.pages);
    // Cases that expect no items skip this check, as front() on an empty vector is undefined
    // behaviour.
    if (!c.first.empty()) {
      EXPECT_EQ(*got->items->front().name, c.first);
    }
  }

  // By name and id, by name alone, by id alone; a path naming another id does not match.
  favorites_ = {Fav("s3", std::to_string(ids[3])), Fav("s5", ""), Fav(std::to_string(ids[7]), {}),
                Fav("s9", "1"), Fav(" s11 ", {})};
  auto got = svc_->GetScenarios(ctx_, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt);
  ASSERT_TRUE(got);
  auto names = Names(*got);
  // Favorites keep the newest-first order among themselves, and s24 follows as the newest of the
  // rest. s11 is newer than s7 and would lead the list if its padded name matched, so favorite
  // names are compared without trimming.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"s7", "s5", "s3", "s24"}));
  // The search ignores case, and filtering comes before paging: three favorites at two per page
  // make 2 pages, the first with s7 and s5.
  got = svc_->GetScenarios(ctx_, std::nullopt, "S", 1, 2, true);
  ASSERT_TRUE(got);
  EXPECT_EQ(Names(*got), (std::vector<std::string>{"s7", "s5"}));
  EXPECT_EQ(got->page_count, 2);
  EXPECT_TRUE(*got->items->front().is_favorite);

  // An empty result still counts as one page, not zero.
  auto empty = svc_->GetScenarios(ctx_, AddGroup("none"), std::nullopt, 1, 10, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items->empty());
  EXPECT_EQ(empty->page_count, 1);
}

TEST_F(ScenarioServiceTest, CreateSaveRenameMoveWithTheirRules) {
  EXPECT_TRUE(svc_->AddScenario(ctx_, "  ", std::nullopt, std::nullopt).error().Is(kErrValidation));
  // The name is stored trimmed, which is why the unpadded "first" below collides with it.
  int64_t id = Add(" first ");
  EXPECT_TRUE(
      svc_->AddScenario(ctx_, "first", std::nullopt, std::nullopt).error().Is(kErrScenarioExists));
  EXPECT_TRUE(svc_->AddScenario(ctx_, "x", 999, std::nullopt).error().Is(kErrGroupNotFound));
  auto read = svc_->GetScenario(ctx_, id);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->name, "first");
  EXPECT_EQ(read->status->str(), "CREATED");
  EXPECT_FALSE(*read->validated);
  EXPECT_EQ(read->author_login, "vorn-user");

  models::ScenarioDto save;
  EXPECT_TRUE(svc_->UpdateScenario(ctx_, save, false).error().Is(kErrValidation));
  save.id = id;
  save.name = " ";
  auto blank = svc_->UpdateScenario(ctx_, save, false);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Text(), "validation error: name required");
  // Force gets a save past the name rule that just refused it, but the record is then stored as
  // not validated.
  auto forced = svc_->UpdateScenario(ctx_, save, true);
  ASSERT_TRUE(forced);
  EXPECT_FALSE(*forced->validated);

  // Without a version service the save goes on; with one whose storage is absent it is skipped
  // with a warning; any other snapshot failure fails the save.
  save.name = "saved";
  save.timeout = "10s";
  // The status of a save is taken as sent; it is not checked against a list of known values.
  save.status = models::ScenarioStatus("whatever");
  auto saved = svc_->UpdateScenario(ctx_, save, false);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(*saved->validated);
  EXPECT_EQ(saved->timeout, "10s");
  EXPECT_EQ(saved->status->str(), "whatever");
  auto versions = std::make_shared<VersionsDouble>();
  svc_->SetVersionService(versions);
  versions->snapshot_result = Fail(kErrVersionStorageNotConfigured);
  ASSERT_TRUE(svc_->UpdateScenario(ctx_, save, false));
  EXPECT_TRUE(lines_->Has("scenario version snapshot skipped"));
  // One snapshot, though the version side answered a failure: the service did call it and only
  // then skipped the error. The earlier saves ran before the double was set.
  ASSERT_EQ(versions->snapshots.size(), 1u);
  EXPECT_EQ(versions->snapshots[0].Name, "saved");
  versions->snapshot_result = Fail("disk full");
  auto failed = svc_->UpdateScenario(ctx_, save, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "scenario version: disk full");
  versions->snapshot_result = {};
  save.timeout = "";
  auto cleared = svc_->UpdateScenario(ctx_, save, false);
  ASSERT_TRUE(cleared);
  // A cleared time limit is answered as absent, not as a text.
  EXPECT_FALSE(cleared->timeout);

  // The version forwarders map the version side's errors onto the area's.
  versions->forward_result = Fail(kErrVersionStorageNotConfigured);
  EXPECT_TRUE(svc_->ChangeVersion(ctx_, id, 1).error().Is(kErrNotImplemented));
  // A plain error carrying only this text, not the sentinel itself; the answer must still satisfy
  // Is(kErrScenarioVersionNotFound).
  versions->forward_result = Fail(Error("scenario version not found"));
  EXPECT_TRUE(svc_->CreateVersion(ctx_, id, "v").error().Is(kErrScenarioVersionNotFound));

  int64_t g = AddGroup("G");
  auto moved = svc_->MoveScenario(ctx_, id, g);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->group_id, g);
  EXPECT_TRUE(svc_->MoveScenario(ctx_, id, 999).error().Is(kErrGroupNotFound));
  // A blank name has its own error in a rename, where creating and saving answer kErrValidation.
  EXPECT_TRUE(svc_->RenameScenario(ctx_, id, " ", std::nullopt, std::nullopt)
                  .error()
                  .Is(kErrRenameNameRequired));
  auto renamed = svc_->RenameScenario(ctx_, id, " renamed ", std::string("5m"), std::nullopt);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed->name, "renamed");
  EXPECT_EQ(renamed->timeout, "5m");
  EXPECT_FALSE(renamed->group_id) << "a rename without a group takes the scenario out of it";

  // Another user's scenario is not found by any operation.
  ScenarioEntity foreign;
  foreign.Name = "theirs";
  foreign.UserID = foreign.AuthorID = other_;
  foreign.Status = "CREATED";
  foreign.CreationDate = Time::NowUtc();
  ASSERT_TRUE(repo_->InsertScenario(foreign));
  EXPECT_TRUE(svc_->GetScenario(ctx_, foreign.ID).error().Is(kErrScenarioNotFound));
  EXPECT_TRUE(svc_->LaunchScenario(ctx_, foreign.ID).error().Is(kErrScenarioNotFound));
  EXPECT_TRUE(svc_->DeleteScenario(ctx_, foreign.ID).error().Is(kErrScenarioNotFound));
  // Ownership is checked before the engine is reached, so the refused launch leaves no start
  // behind.
  EXPECT_TRUE(engine_->starts.empty());
  EXPECT_TRUE(svc_->ShareScenario(ctx_, id).error().Is(kErrNotImplemented));
}

// A save is validated only when the engine can run every duration in it: the scenario's time
// limit, each node's time limit and each pause step's duration, nested nodes too.
TEST_F(ScenarioServiceTest, ValidatedOnlyWithDurationsTheEngineReads) {
  int64_t id = Add("durations");
  struct Case {
    const char* what;
    std::optional<std::string> timeout;
    const char* document;
    bool validated;
  };
  // Builds a document with one pause step. The duration is pasted into the JSON unescaped, so it
  // must not contain quotes or backslashes.
  const auto timer = [](const std::string& duration) {
    return R"({"nodes":[{"uuid":"a","type":"TIMER","properties":{"type":"TIMER","duration":")" +
           duration + R"("}}]})";
  };
  // These strings need names: the cases hold bare pointers from c_str(), which would dangle if
  // they came from temporaries.
  const std::string short_form = timer("2s"), iso = timer("PT2S"), upper_short = timer("2S"),
                    unreadable = timer("2 seconds"), empty = timer("");
  const Case cases[] = {
      {"a short form", std::nullopt, short_form.c_str(), true},
      {"the ISO form", std::nullopt, iso.c_str(), true},
      {"a short form in capitals", std::nullopt, upper_short.c_str(), true},
      {"an unreadable pause", std::nullopt, unreadable.c_str(), false},
      {"a pause without its duration", std::nullopt, empty.c_str(), false},
      {"a nested unreadable pause", std::nullopt,
       R"({"nodes":[{"uuid":"p","type":"SUB_PROCESS","children":[{"uuid":"c","type":"TIMER",)"
       R"("properties":{"type":"TIMER","duration":"soon"}}]}]})",
       false},
      {"an unreadable node time limit", std::nullopt,
       R"({"nodes":[{"uuid":"s","type":"SCRIPT","timeout":"3 min","properties":{"type":"SCRIPT"}}]})",
       false},
      {"an unreadable scenario time limit", "ten", R"({"nodes":[]})", false},
      {"readable time limits", "1m", R"({"nodes":[{"uuid":"s","type":"SCRIPT","timeout":"PT3M"}]})",
       true},
  };
  for (const auto& c : cases) {
    models::ScenarioDto save;
    save.id = id;
    save.name = "durations";
    // Sent in every case, with or without a limit of its own, so that no case depends on the limit
    // the previous one stored in the same scenario.
    save.timeout = c.timeout.value_or("");
    ASSERT_TRUE(json::Decode(c.document, save.schema.emplace())) << c.what;
    auto saved = svc_->UpdateScenario(ctx_, save, false);
    // An unreadable duration does not refuse the save, it only leaves the record not validated.
    // The error text is read only when the assertion fails, when there is an error to read.
    ASSERT_TRUE(saved) << c.what << ": " << saved.error().Text();
    EXPECT_EQ(*saved->validated, c.validated) << c.what;
  }
}

// The start variables are kept as they were sent, and a save without them leaves them alone.
TEST_F(ScenarioServiceTest, KeepsTheStartVariables) {
  int64_t id = Add("vars");
  models::ScenarioDto save;
  save.id = id;
  save.name = "vars";
  // Two shapes of value are covered: an OBJECT holds a list of nested variables, a STRING holds
  // plain text.
  models::StartVariableDto object;
  ASSERT_TRUE(json::Decode(
      R"({"name":"o","type":"OBJECT","value":[{"name":"n","type":"NUMBER","value":2}]})", object,
      "models.StartVariableDto"));
  models::StartVariableDto text;
  ASSERT_TRUE(json::Decode(R"({"name":"s","type":"STRING","value":"x"})", text,
                           "models.StartVariableDto"));
  save.start_variables = std::vector<models::StartVariableDto>{object, text};
  ASSERT_TRUE(svc_->UpdateScenario(ctx_, save, false));
  // Absent, not an empty list: this is the form that must leave the stored variables alone.
  save.start_variables.reset();
  ASSERT_TRUE(svc_->UpdateScenario(ctx_, save, false));
  auto read = svc_->GetScenario(ctx_, id);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->start_variables);
  auto written = json::Encode(*read->start_variables);
  ASSERT_TRUE(written);
  // Comparing the encoded text also pins the order of the variables and the form of the number, 2
  // and not "2" or 2.0.
  EXPECT_EQ(*written,
            R"([{"name":"o","type":"OBJECT","value":[{"name":"n","type":"NUMBER","value":2}]},)"
            R"({"name":"s","type":"STRING","value":"x"}])");
  EXPECT_FALSE(svc_->GetScenario(ctx_, Add("none"))->start_variables);
}

// A run shows in the answered status while the engine holds it, without touching the stored one.
TEST_F(ScenarioServiceTest, AnUnfinishedRunIsAnsweredAsRunningWithoutBeingStored) {
  int64_t id = Add("waits");
  // A second scenario without a run shows that RUNNING is decided per scenario, not for the whole
  // list.
  Add("idle");
  auto status_of = [&](const std::string& name) {
    auto got = svc_->GetScenarios(ctx_, std::nullopt, std::nullopt, 1, 15, std::nullopt);
    EXPECT_TRUE(got);
    for (const auto& s : *got->items) {
      if (*s.name == name) return s.status->str();
    }
    return std::string("missing");
  };
  ASSERT_TRUE(svc_->LaunchScenario(ctx_, id));
  EXPECT_EQ(status_of("waits"), "RUNNING");
  EXPECT_EQ(status_of("idle"), "CREATED");
  EXPECT_EQ(svc_->GetScenario(ctx_, id)->status->str(), "RUNNING");
  // Both rows still say CREATED while the service answers RUNNING for one of them.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios WHERE status = 'CREATED'"), 2);

  ASSERT_TRUE(svc_->StopScenario(ctx_, id));
  engine_->FinishRun(id);
  EXPECT_EQ(status_of("waits"), "CREATED");
  EXPECT_EQ(svc_->GetScenario(ctx_, id)->status->str(), "CREATED");
}

// Deletion asks the engine, not the stored status text: a scenario is refused while a run of it
// is unfinished, whatever its status says, and deleted once the run ended.
TEST_F(ScenarioServiceTest, DeletionIsRefusedWhileTheEngineHoldsAnUnfinishedRun) {
  int64_t id = Add("busy");
  // A finished status in the table, so the refusal below can only come from asking the engine.
  ASSERT_TRUE(db_->Exec("UPDATE scenarios SET status = 'DONE' WHERE id = ?", {id}));
  // A schedule row is planted to check that the deletion takes it along with the scenario.
  ASSERT_TRUE(
      db_->Exec("INSERT INTO scenario_schedules (scenario_id, user_id) VALUES (?, ?)", {id, me_}));
  ASSERT_TRUE(svc_->LaunchScenario(ctx_, id));
  ASSERT_EQ(engine_->starts.size(), 1u);
  EXPECT_FALSE(engine_->starts[0].scheduled);
  EXPECT_EQ(engine_->starts[0].token, ".");
  auto st = svc_->DeleteScenario(ctx_, id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "scenario cannot be deleted while running");
  ASSERT_TRUE(svc_->StopScenario(ctx_, id));
  engine_->FinishRun(id);
  ASSERT_TRUE(svc_->DeleteScenario(ctx_, id));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenario_schedules"), 0);

  // A stored "RUNNING" that no run backs does not block.
  int64_t stale = Add("stale");
  ASSERT_TRUE(db_->Exec("UPDATE scenarios SET status = 'RUNNING' WHERE id = ?", {stale}));
  EXPECT_TRUE(svc_->DeleteScenario(ctx_, stale));
}

TEST_F(ScenarioServiceTest, GroupsByNameAndForcedDeletion) {
  EXPECT_TRUE(svc_->CreateScenarioGroup(ctx_, " ").error().Is(kErrGroupNameInvalid));
  // Stored as "b". Group names are trimmed but case matters, so "B" on the next line is a
  // different group, while a second "b" is refused.
  int64_t a = AddGroup(" b ");
  int64_t b = AddGroup("B");
  EXPECT_TRUE(svc_->CreateScenarioGroup(ctx_, "b").error().Is(kErrGroupAlreadyExists));
  auto groups = svc_->GetScenarioGroups(ctx_);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  // "B" comes before "b" although it was created later, so the list is ordered by name and not by
  // creation.
  EXPECT_EQ(*(*groups)[0].name, "B");
  EXPECT_TRUE(svc_->RenameScenarioGroup(ctx_, a, "B").error().Is(kErrGroupAlreadyExists));
  EXPECT_TRUE(svc_->RenameScenarioGroup(ctx_, 999, "x").error().Is(kErrGroupNotFound));
  // Renaming a group to the name it already has succeeds, so the uniqueness check must not count
  // the group itself.
  auto same = svc_->RenameScenarioGroup(ctx_, a, "b");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same->name, "b");

  int64_t s1 = Add("one", b);
  Add("two", b);
  EXPECT_TRUE(svc_->DeleteScenarioGroup(ctx_, b, false).error().Is(kErrGroupNotEmpty));
  // A forced deletion stops at a scenario with an unfinished run and keeps the group.
  ASSERT_TRUE(svc_->LaunchScenario(ctx_, s1));
  // Force overrides the rule that a group must be empty, but not the rule that a running scenario
  // cannot be deleted.
  EXPECT_TRUE(svc_->DeleteScenarioGroup(ctx_, b, true).error().Is(kErrScenarioRunning));
  engine_->FinishRun(s1);
  ASSERT_TRUE(svc_->DeleteScenarioGroup(ctx_, b, true));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM scenarios"), 0);
  EXPECT_TRUE(svc_->DeleteScenarioGroup(ctx_, b, std::nullopt).error().Is(kErrGroupNotFound));
  ASSERT_TRUE(svc_->DeleteScenarioGroup(ctx_, a, std::nullopt));
}

// A document with a sub-process holding its own nodes and edges, a gateway with a default flow,
// and boundary events, all named with the source scenario's task prefix.
constexpr std::string_view kNestedDocument = R"({
  "nodes": [
    {"uuid": "task-12-start", "type": "START", "targetRefs": ["task-12-e1"]},
    {"uuid": "task-12-sub", "type": "SUB_PROCESS", "sourceRefs": ["task-12-e1"],
     "targetRefs": ["task-12-e2"],
     "children": [
       {"uuid": "task-12-c1", "type": "REST"},
       {"uuid": "task-12-inner", "type": "SUB_PROCESS",
        "children": [{"uuid": "task-12-d1", "type": "SCRIPT"}, {"uuid": "task-12-d2", "type": "TIMER"}],
        "edges": [{"id": "task-12-f1", "sourceRef": "task-12-d1", "targetRef": "task-12-d2"}]}
     ],
     "edges": [{"id": "task-12-e3", "sourceRef": "task-12-c1", "targetRef": "task-12-inner"}]},
    {"uuid": "task-12-gw", "type": "EXCLUSIVE_GATEWAY", "sourceRefs": ["task-12-e2"],
     "defaultFlow": {"sourceRef": "task-12-gw", "targetRef": "task-12-end"}},
    {"uuid": "task-12-end", "type": "SCRIPT"}
  ],
  "edges": [
    {"id": "task-12-e1", "sourceRef": "task-12-start", "targetRef": "task-12-sub"},
    {"id": "task-12-e2", "sourceRef": "task-12-sub", "targetRef": "task-12-gw"},
    {"id": "task-12-e4", "sourceRef": "task-12-gw", "targetRef": "task-12-end"}
  ],
  "boundaryEvents": [
    {"id": "task-12-b1", "attachedRef": "task-12-c1", "targetRef": "task-12-end", "type": "ERROR"}
  ]
})";

// Every reference of the document names a node or an edge that it has, and none keeps `stale`.
void ExpectReferencesResolve(const models::BpmnProcessDto& doc, const std::string& stale) {
  // Ids and references are collected over the whole document first and compared afterwards,
  // because a reference may point to a later node or to another level, as the boundary event does
  // with the nested task-12-c1.
  std::set<std::string> nodes, edges;
  std::vector<std::string> node_refs, edge_refs;
  // A std::function, since the lambda has to call itself for child nodes and needs a name declared
  // before its body.
  std::function<void(const std::vector<models::BpmnNodeDto>&)> walk_nodes;
  auto walk_edges = [&](const std::optional<std::vector<models::BpmnEdgeDto>>& list) {
    if (!list) return;
    for (const auto& e : *list) {
      edges.insert(*e.id);
      node_refs.push_back(*e.source_ref);
      node_refs.push_back(*e.target_ref);
    }
  };
  walk_nodes = [&](const std::vector<models::BpmnNodeDto>& list) {
    for (const auto& n : list) {
      nodes.insert(*n.uuid);
      // The source and target refs of a node name edges, while those of an edge, a default flow or
      // a boundary event name nodes; hence the two lists.
      for (const auto* refs : {&n.source_refs, &n.target_refs})
        if (*refs) edge_refs.insert(edge_refs.end(), (*refs)->begin(), (*refs)->end());
      if (n.default_flow) {
        node_refs.push_back(*n.default_flow->source_ref);
        node_refs.push_back(*n.default_flow->target_ref);
      }
      walk_edges(n.edges);
      if (n.children) walk_nodes(*n.children);
    }
  };
  walk_nodes(*doc.nodes);
  walk_edges(doc.edges);
  for (const auto& b : *doc.boundary_events) {
    node_refs.push_back(*b.attached_ref);
    node_refs.push_back(*b.target_ref);
  }
  // The nodes are start, sub, c1, inner, d1, d2, gw and end; the edges are e1 to e4 and f1. The
  // counts fail if the walk misses a level or if renaming makes two ids equal.
  EXPECT_EQ(nodes.size(), 8u);
  EXPECT_EQ(edges.size(), 5u);
  for (const auto& r : node_refs) EXPECT_TRUE(nodes.count(r)) << "dangling node reference " << r;
  for (const auto& r : edge_refs) EXPECT_TRUE(edges.count(r)) << "dangling edge reference " << r;
  // Searching the whole text also catches fields the walk does not collect, such as the boundary
  // event's own id. The dash that ends the prefix keeps task-1- from matching inside task-12-.
  std::string text = *json::Encode(doc);
  EXPECT_EQ(text.find(stale), std::string::npos) << text;
}

TEST_F(ScenarioServiceTest, ImportReprefixesEveryReferenceOfANestedDocument) {
  models::ScenarioImportRequest req;
  req.scenario.emplace();
  // The id in the request gives the old prefix to replace; the stored scenario gets an id of its
  // own.
  req.scenario->id = 12;
  req.scenario->status = models::ScenarioStatus("DONE");
  req.scenario->validated = true;
  ASSERT_TRUE(json::Decode(kNestedDocument, req.scenario->schema.emplace()));
  auto got = svc_->ImportScenario(ctx_, " imported ", req);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got->name, "imported");
  EXPECT_EQ(got->status->str(), "DONE");
  const std::string prefix = "task-" + std::to_string(*got->id) + "-";
  ASSERT_TRUE(got->schema);
  ExpectReferencesResolve(*got->schema, "task-12-");
  // The path goes from sub to inner to d1, the deepest level of the document.
  EXPECT_EQ(*(*got->schema->nodes)[1].children->at(1).children->at(0).uuid, prefix + "d1");
  ASSERT_EQ(engine_->deployed.size(), 1u) << "a validated import is deployed";
  EXPECT_EQ(engine_->deployed[0].scenario_id, *got->id);

  // The copy moves the document to its own id the same way.
  auto copy = svc_->CopyScenario(ctx_, *got->id);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy->name, "imported (copy)");
  EXPECT_FALSE(*copy->validated);
  EXPECT_EQ(copy->status->str(), "CREATED");
  ExpectReferencesResolve(*copy->schema, prefix);
  auto again = svc_->CopyScenario(ctx_, *got->id);
  ASSERT_TRUE(again);
  // The first copy took "imported (copy)", so the second one appends " copy" to that name.
  EXPECT_EQ(*again->name, "imported (copy) copy");

  // Only the first occurrence in a text moves, wherever it stands; the same id changes nothing.
  models::BpmnProcessDto d;
  ASSERT_TRUE(json::Decode(R"({"edges":[{"sourceRef":"x-task-12-task-12-a"}]})", d));
  RenameBpmnNodeIDs(&d, 12, 40);
  // The match starts after "x-", and the second task-12- is left as it is.
  EXPECT_EQ(*(*d.edges)[0].source_ref, "x-task-40-task-12-a");
  RenameBpmnNodeIDs(&d, 40, 40);
  EXPECT_EQ(*(*d.edges)[0].source_ref, "x-task-40-task-12-a");
  // A null document is accepted and nothing is done.
  RenameBpmnNodeIDs(nullptr, 1, 2);
}

TEST_F(ScenarioServiceTest, ImportRulesAndAFailedDeployment) {
  models::ScenarioImportRequest req;
  EXPECT_TRUE(svc_->ImportScenario(ctx_, "x", req).error().Is(kErrValidation));
  req.scenario.emplace();
  EXPECT_TRUE(svc_->ImportScenario(ctx_, " ", req).error().Is(kErrValidation));
  // An import without status, validated flag or document falls back to CREATED and not validated,
  // and is not deployed.
  auto plain = svc_->ImportScenario(ctx_, "plain", req);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status->str(), "CREATED");
  EXPECT_FALSE(*plain->validated);
  EXPECT_FALSE(plain->schema);
  EXPECT_TRUE(engine_->deployed.empty());
  EXPECT_TRUE(svc_->ImportScenario(ctx_, "plain", req).error().Is(kErrScenarioExists));
  req.scenario->group_id = 77;
  EXPECT_TRUE(svc_->ImportScenario(ctx_, "grouped", req).error().Is(kErrGroupNotFound));

  // Without this the unknown group would refuse the import before the deployment is reached.
  req.scenario->group_id.reset();
  req.scenario->validated = true;
  engine_->deploy_result = Fail("engine rejected it");
  auto failed = svc_->ImportScenario(ctx_, "deployed", req);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Is(kErrDeploy));
  EXPECT_EQ(failed.error().Text(), "deploy: engine rejected it");
  EXPECT_EQ(DeployErrorText(failed.error()), "engine rejected it");
  EXPECT_TRUE(lines_->Has("deploy scenario after import"));
  // The name is therefore taken after a failed deployment, and importing again under it would
  // answer kErrScenarioExists, as for "plain" above.
  EXPECT_TRUE(*repo_->ExistsByNameAndUserID("deployed", me_)) << "the import stays stored";
}

}  // namespace
}  // namespace vorn::core::scenarios
