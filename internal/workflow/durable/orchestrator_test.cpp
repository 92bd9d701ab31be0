#include "internal/workflow/durable/orchestrator.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include "internal/common/sqlite_db.hpp"
#include "internal/platform/sql/database.hpp"

extern char** environ;

namespace vorn::workflow::durable {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-durable-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

std::shared_ptr<sql::Database> OpenDb(const std::string& path) {
  auto db = sql::Database::Open("sqlite", path);
  EXPECT_TRUE(db) << db.error().Text();
  EXPECT_TRUE(common::ConfigureSQLite(**db));
  return *db;
}

std::unique_ptr<Orchestrator> OpenOrch(const std::string& path, Options opts = {}) {
  auto o = Orchestrator::Open(OpenDb(path), opts);
  EXPECT_TRUE(o) << o.error().Text();
  return std::move(*o);
}

// Waits on the stop token; the activity ends with a cancellation once it fires.
Result<int64_t> WaitForStop(std::stop_token stop) {
  while (!stop.stop_requested()) std::this_thread::sleep_for(2ms);
  return Fail(kErrCanceled);
}

std::vector<std::string> Kinds(Orchestrator& o, const InstanceHandle& h) {
  std::vector<std::string> out;
  auto ev = o.Events(h);
  EXPECT_TRUE(ev);
  for (const auto& e : *ev) out.push_back(e.kind);
  return out;
}

class OrchestratorTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string db_ = dir_.File("workflow.db");
};

TEST_F(OrchestratorTest, RunsTheActivityOnceAndRecordsItsResultAndEvents) {
  auto o = OpenOrch(db_);
  std::atomic<int> calls = 0;
  ASSERT_TRUE(
      o->RegisterActivity("Add", [&](std::stop_token, const std::string& in) -> Result<int64_t> {
        ++calls;
        return std::stoll(in) + 1;
      }));
  ASSERT_TRUE(
      o->RegisterActivity("Fail", [](std::stop_token, const std::string&) -> Result<int64_t> {
        return Fail("step X: broken");
      }));
  ASSERT_TRUE(o->Start());
  auto ok = o->Create("scenario-1", "Add", "41");
  auto bad = o->Create("scenario-2", "Fail", "");
  ASSERT_TRUE(ok && bad);
  ASSERT_TRUE(o->WaitSettled(*ok, 5s));
  ASSERT_TRUE(o->WaitSettled(*bad, 5s));

  auto a = o->Get(*ok);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->state, kCompleted);
  EXPECT_EQ(a->result, 42);
  EXPECT_EQ(a->attempts, 1);
  EXPECT_EQ(Kinds(*o, *ok), (std::vector<std::string>{"Created", "Started", "Completed"}));
  auto b = o->Get(*bad);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, kFailed);
  EXPECT_EQ(b->error, "step X: broken");
  EXPECT_EQ(b->attempts, 1);  // a failure is not retried
  EXPECT_EQ(Kinds(*o, *bad), (std::vector<std::string>{"Created", "Started", "Failed"}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 1);

  // Unknown activities and an engine that has not started are refused.
  EXPECT_TRUE(o->Create("scenario-3", "Nope", "").error().Is(kErrUnknownActivity));
  o->Stop();
  EXPECT_TRUE(o->Create("scenario-3", "Add", "1").error().Is(kErrNotStarted));
}

TEST_F(OrchestratorTest, TheDatabaseRefusesASecondUnfinishedInstanceAndAllowsReuseAfterItEnds) {
  auto o = OpenOrch(db_);
  ASSERT_TRUE(o->RegisterActivity(
      "Wait", [](std::stop_token s, const std::string&) { return WaitForStop(s); }));
  ASSERT_TRUE(o->Start());
  auto first = o->Create("scenario-7", "Wait", "");
  ASSERT_TRUE(first);
  auto second = o->Create("scenario-7", "Wait", "");
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Is(kErrInstanceExists)) << second.error().Text();
  // Another id is free meanwhile.
  auto other = o->Create("scenario-8", "Wait", "");
  ASSERT_TRUE(other);

  // The index itself holds: a plain insert of a second unfinished row with that id fails too.
  auto raw = OpenDb(db_);
  EXPECT_FALSE(
      raw->Exec("INSERT INTO workflow_instances (instance_id, activity, input, state, "
                "created_at) VALUES ('scenario-7', 'Wait', '', 'PENDING', 'x')"));

  ASSERT_TRUE(o->Cancel(*first));
  ASSERT_TRUE(o->WaitSettled(*first, 5s));
  auto again = o->Create("scenario-7", "Wait", "");
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_NE(again->execution, first->execution);
  auto found = o->FindUnfinished("scenario-7");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->handle.execution, again->execution);
  o->Stop();
}

TEST_F(OrchestratorTest, CancelEndsAPendingInstanceBeforeItRunsAndStopsARunningOne) {
  // One activity at a time, so that the second instance stays pending behind the first.
  auto o = OpenOrch(db_, {.max_running = 1, .poll_interval = 20ms});
  std::atomic<int> started = 0;
  std::atomic<bool> saw_stop = false;
  ASSERT_TRUE(o->RegisterActivity("Wait", [&](std::stop_token s, const std::string&) {
    ++started;
    auto r = WaitForStop(s);
    saw_stop = true;
    return r;
  }));
  ASSERT_TRUE(o->Start());
  auto running = o->Create("scenario-1", "Wait", "");
  ASSERT_TRUE(running);
  for (int i = 0; i < 500 && started == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(started, 1);
  auto pending = o->Create("scenario-2", "Wait", "");
  ASSERT_TRUE(pending);

  ASSERT_TRUE(o->Cancel(*pending));
  auto p = o->Get(*pending);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->state, kCanceled);
  EXPECT_EQ(p->attempts, 0);

  ASSERT_TRUE(o->Cancel(*running));
  ASSERT_TRUE(o->WaitSettled(*running, 5s));
  EXPECT_TRUE(saw_stop);
  auto r = o->Get(*running);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, kCanceled);
  EXPECT_EQ(Kinds(*o, *running), (std::vector<std::string>{"Created", "Started", "CancelRequested",
                                                           "Canceled", "Failed"}));
  // The cancelled pending instance never ran, even with room for it now.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(started, 1);

  // Cancelling again, or an unknown handle.
  EXPECT_TRUE(o->Cancel(*running).error().Is(kErrInstanceFinished));
  EXPECT_TRUE(o->Cancel({"scenario-9", 999}).error().Is(kErrInstanceNotFound));
  o->Stop();
}

TEST_F(OrchestratorTest, StopFiresTheStopTokensAndJoinsTheActivities) {
  auto o = OpenOrch(db_);
  std::atomic<int> ended = 0;
  ASSERT_TRUE(o->RegisterActivity("Wait", [&](std::stop_token s, const std::string&) {
    auto r = WaitForStop(s);
    ++ended;
    return r;
  }));
  ASSERT_TRUE(o->Start());
  auto a = o->Create("scenario-1", "Wait", "");
  auto b = o->Create("scenario-2", "Wait", "");
  ASSERT_TRUE(a && b);
  for (int i = 0; i < 500; ++i) {
    auto ia = o->Get(*a), ib = o->Get(*b);
    if (ia && ib && ia->state == kRunning && ib->state == kRunning) break;
    std::this_thread::sleep_for(5ms);
  }
  o->Stop();
  EXPECT_EQ(ended, 2);  // joined: both returned before Stop did
  EXPECT_EQ(o->Get(*a)->state, kCanceled);
  EXPECT_EQ(o->Get(*b)->state, kCanceled);
}

TEST_F(OrchestratorTest, TwentyRunsGoOnAtTheSameTime) {
  auto o = OpenOrch(db_);
  constexpr int kRuns = 20;
  std::latch all_in(kRuns);
  ASSERT_TRUE(
      o->RegisterActivity("Meet", [&](std::stop_token, const std::string& in) -> Result<int64_t> {
        // Returns only once every run has begun: they run side by side, not one after another.
        all_in.count_down();
        all_in.wait();
        return std::stoll(in);
      }));
  ASSERT_TRUE(o->Start());
  std::vector<InstanceHandle> hs(kRuns);
  std::vector<std::thread> creators;
  for (int i = 0; i < kRuns; ++i) {
    creators.emplace_back([&, i] {
      auto h = o->Create("scenario-" + std::to_string(i), "Meet", std::to_string(i));
      ASSERT_TRUE(h) << h.error().Text();
      hs[i] = *h;
    });
  }
  for (auto& t : creators) t.join();
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(o->WaitSettled(hs[i], 10s)) << i;
    auto info = o->Get(hs[i]);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, kCompleted);
    EXPECT_EQ(info->result, i);
  }
  o->Stop();
}

// The child of the crash test: runs one activity that never ends and keeps a second instance
// pending, then waits to be killed.
TEST(OrchestratorCrashChild, RunsUntilKilled) {
  const char* db = getenv("VORN_DURABLE_CHILD_DB");
  if (db == nullptr) GTEST_SKIP() << "started by the crash test only";
  auto o = OpenOrch(db, {.max_running = 1, .poll_interval = 20ms});
  const std::string marker = std::string(db) + ".running";
  ASSERT_TRUE(o->RegisterActivity("Send", [&](std::stop_token s, const std::string&) {
    std::ofstream(marker) << "1";
    return WaitForStop(s);
  }));
  ASSERT_TRUE(o->Start());
  ASSERT_TRUE(o->Create("scenario-1", "Send", "a"));
  ASSERT_TRUE(o->Create("scenario-2", "Send", "b"));
  std::ofstream(std::string(db) + ".ready") << "1";
  for (;;) std::this_thread::sleep_for(1s);
}

TEST_F(OrchestratorTest, AfterAKillInTheMiddleOfARunItsInstancesAreAbandonedAndNeverRunAgain) {
  std::string env = "VORN_DURABLE_CHILD_DB=" + db_;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  envp.push_back(env.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=OrchestratorCrashChild.RunsUntilKilled";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // The child's first activity has begun and its second instance is written.
  const std::string running = db_ + ".running", ready = db_ + ".ready";
  for (int i = 0; i < 1000 && !(fs::exists(running) && fs::exists(ready)); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::exists(running) && fs::exists(ready)) << "the child did not get going";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto o = OpenOrch(db_, {.poll_interval = 20ms});
  std::atomic<int> runs = 0;
  ASSERT_TRUE(
      o->RegisterActivity("Send", [&](std::stop_token, const std::string&) -> Result<int64_t> {
        ++runs;
        return 1;
      }));
  std::vector<InstanceInfo> abandoned;
  ASSERT_TRUE(o->Start([&](const std::vector<InstanceInfo>& a) {
    // Before any activity runs.
    EXPECT_EQ(runs, 0);
    abandoned = a;
  }));
  ASSERT_EQ(abandoned.size(), 2u);
  EXPECT_EQ(abandoned[0].handle.instance_id, "scenario-1");
  EXPECT_EQ(abandoned[0].attempts, 1);  // it had begun
  EXPECT_EQ(abandoned[1].handle.instance_id, "scenario-2");
  EXPECT_EQ(abandoned[1].attempts, 0);  // it had not
  for (const auto& a : abandoned) {
    auto info = o->Get(a.handle);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->state, kAbandoned);
    EXPECT_EQ(Kinds(*o, a.handle).back(), "Abandoned");
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(runs, 0);

  // The ids are free again; a later start of the same engine abandons nothing more.
  auto again = o->Create("scenario-1", "Send", "c");
  ASSERT_TRUE(again) << again.error().Text();
  ASSERT_TRUE(o->WaitSettled(*again, 5s));
  EXPECT_EQ(o->Get(*again)->state, kCompleted);
  EXPECT_EQ(runs, 1);
  o->Stop();
  bool called = false;
  auto o2 = OpenOrch(db_);
  ASSERT_TRUE(o2->RegisterActivity(
      "Send", [](std::stop_token, const std::string&) -> Result<int64_t> { return 0; }));
  ASSERT_TRUE(o2->Start([&](const std::vector<InstanceInfo>&) { called = true; }));
  EXPECT_FALSE(called);
  o2->Stop();
}

}  // namespace
}  // namespace vorn::workflow::durable
