/*
 * Tests the readiness probe against a real SQLite file in a temporary directory. Ask builds a
 * request, runs the handler and returns the status, the body and the time it took. One test
 * occupies the database in several ways from a second thread while the probe asks, another mixes
 * probes with inserts, and the last closes the database under the handler. Times are checked as
 * well as answers, since a probe that waits where it shouldn't is also a failure.
 */
#include "internal/health/health.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "internal/platform/http/http.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::health {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Probe {
  int status = 0;
  std::string body;
  Clock::duration took{};
};

Probe Ask(Handler& h) {
  http::Request r;
  r.method = "GET";
  r.target = r.path = "/health";
  // The clock starts before the Context is built, so the measured time covers the whole request.
  auto t0 = Clock::now();
  http::Context c(std::move(r));
  (void)h.Ready(c);
  return {c.Resp().status, c.Resp().body, Clock::now() - t0};
}

class HealthProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-health-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so tmpl holds the real directory name afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "main.db").string();
    auto db = sql::Database::Open("sqlite", path_);
    ASSERT_TRUE(db);
    db_ = *db;
    // A rollback journal, so that another connection can take the file's exclusive lock.
    ASSERT_TRUE(db_->Exec("CREATE TABLE t (x INTEGER)"));
  }
  void TearDown() override {
    db_->Close();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string path_;
  std::shared_ptr<sql::Database> db_;
};

// What holds the database while the probe asks, and what the probe must answer: statements on
// the main connection are no reason to wait, a lock on the file that keeps every reader out is.
TEST_F(HealthProbe, AnswersByWhetherTheFileCanBeRead) {
  struct Case {
    const char* name;
    // Runs `hold` on a thread of its own: it holds the database until `release` is set.
    std::function<void(const std::atomic<bool>& release, std::atomic<bool>& holding)> hold;
    int status;
    const char* body;
    Clock::duration at_least, at_most;
  };
  const std::vector<Case> cases = {
      {"nothing holds it",
       [](const std::atomic<bool>&, std::atomic<bool>& holding) { holding = true; }, 200, "OK",
       0ms, 1500ms},
      {"a slow statement holds the main connection",
       [this](const std::atomic<bool>& release, std::atomic<bool>& holding) {
         (void)db_->WithConn([&](sql::Conn&) -> Status {
           // Set inside the callback, so the probe starts only once the connection is in use.
           holding = true;
           while (!release) std::this_thread::sleep_for(1ms);
           return {};
         });
       },
       200, "OK", 0ms, 1500ms},
      {"a write transaction is open on the main connection",
       [this](const std::atomic<bool>& release, std::atomic<bool>& holding) {
         (void)db_->Transaction([&](sql::Conn& conn) -> Status {
           // The insert makes this a real write transaction before the probe begins; in
           // rollback-journal mode a reader can still get in until the commit.
           VORN_TRY(conn.Exec("INSERT INTO t VALUES (1)"));
           holding = true;
           while (!release) std::this_thread::sleep_for(1ms);
           return {};
         });
       },
       200, "OK", 0ms, 1500ms},
      {"another process holds the file exclusively",
       [this](const std::atomic<bool>& release, std::atomic<bool>& holding) {
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
         // In this journal mode an exclusive transaction shuts out readers on other connections,
         // so the probe has to run into its 2000 ms limit; the range of 1500 to 4000 ms leaves
         // room on both sides.
         ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         holding = true;
         while (!release) std::this_thread::sleep_for(1ms);
         sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
         sqlite3_close(other);
       },
       503, "unavailable", 1500ms, 4000ms},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Handler h(db_);
    std::atomic<bool> release{false}, holding{false};
    std::thread holder([&] { tc.hold(release, holding); });
    while (!holding) std::this_thread::sleep_for(1ms);
    Probe p = Ask(h);
    release = true;
    holder.join();
    EXPECT_EQ(p.status, tc.status);
    EXPECT_EQ(p.body, tc.body);
    EXPECT_GE(p.took, tc.at_least);
    EXPECT_LE(p.took, tc.at_most);
    // Once released, the database answers again.
    EXPECT_EQ(Ask(h).status, 200);
  }
}

TEST_F(HealthProbe, ProbesTogetherWithStatementsAllAnswer) {
  // The backend's own settings: readers never keep a writer out.
  ASSERT_TRUE(db_->Exec("PRAGMA journal_mode = WAL"));
  // Lets a statement wait up to 10 seconds for a lock instead of failing at once as busy.
  ASSERT_TRUE(db_->Exec("PRAGMA busy_timeout = 10000"));
  Handler h(db_);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 200; ++n) {
        if (Ask(h).status == 200) ++ok;
      }
    });
  }
  threads.emplace_back([&] {
    for (int n = 0; n < 200; ++n) ASSERT_TRUE(db_->Exec("INSERT INTO t VALUES (?)", {int64_t{n}}));
  });
  for (auto& t : threads) t.join();
  // Eight threads with 200 probes each must give 1600 good answers, none lost to the 200 inserts
  // running beside them.
  EXPECT_EQ(ok.load(), 8 * 200);
}

TEST_F(HealthProbe, ClosedOrInMemoryDatabases) {
  auto memory = sql::Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(memory);
  Handler in_memory(*memory);
  EXPECT_EQ(Ask(in_memory).status, 200);
  (*memory)->Close();
  EXPECT_EQ(Ask(in_memory).status, 503);

  Handler h(db_);
  EXPECT_EQ(Ask(h).status, 200);
  // TearDown closes this database again, so Close has to accept a second call.
  db_->Close();
  Probe p = Ask(h);
  EXPECT_EQ(p.status, 503);
  // Well below the 2000 ms limit: a closed database has to be reported at once, not after waiting
  // the limit out.
  EXPECT_LE(p.took, 500ms);
}

}  // namespace
}  // namespace vorn::health
