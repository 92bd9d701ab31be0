// The backend as a whole program: flags, configuration precedence, exit statuses, the endpoints of
// the frame, and a clean shutdown on SIGTERM.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/process.hpp"
#include "vorn/version.hpp"

namespace vorn::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kVorn = VORN_BINARY;

struct Finished {
  std::optional<int> status;
  std::string out, err;
};

// A run that gets as far as listening does so on a free port of its own unless the case names
// one: the default port may be taken on the machine, and a start-up failure after the listener
// would then be hidden behind "address already in use".
Finished RunToEnd(const std::vector<std::string>& args, const std::string& cwd,
                  std::map<std::string, std::optional<std::string>> env = {}) {
  std::vector<std::string> argv = {kVorn};
  argv.insert(argv.end(), args.begin(), args.end());
  env.try_emplace("SERVER.PORT", std::to_string(FreePort()));
  auto p = Process::Start(argv, cwd, env);
  Finished r;
  r.status = p.Wait(20s);
  r.out = p.Out();
  r.err = p.Err();
  return r;
}

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

TEST(BackendFlagsTest, ExitStatusesAndTexts) {
  std::string dir = TempDir();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_part;
  };
  for (const auto& tc : std::vector<Case>{
           {{"-h"}, 0, "-db-path string"},
           {{"-log-level", "verbose"}, 2, "invalid -log-level: unrecognized level: \"verbose\"\n"},
           {{"-bogus"}, 2, "flag provided but not defined: -bogus"},
           {{"-db-path"}, 2, "flag needs an argument: -db-path"},
       }) {
    Finished r = RunToEnd(tc.args, dir);
    ASSERT_TRUE(r.status) << tc.args[0];
    EXPECT_EQ(*r.status, tc.status) << tc.args[0];
    EXPECT_NE(r.err.find(tc.err_part), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir + "/vorn.db"));
}

TEST(BackendFlagsTest, StartupFailuresEndWithStatusOne) {
  std::string dir = TempDir();
  {
    Finished r = RunToEnd({}, dir, {{"DATABASE.DRIVER", "pgx-unknown"}});
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, 1);
    EXPECT_NE(r.err.find("error: failed to open database: sql: unknown driver \"pgx-unknown\""), std::string::npos)
        << r.err;
  }
  {
    WriteFile(dir + "/config.yaml", "log:\n  level: verbose\n");
    Finished r = RunToEnd({}, dir);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, 1);
    EXPECT_NE(r.err.find("error: failed to create logger: invalid log.level \"verbose\": unrecognized level: "
                         "\"verbose\""),
              std::string::npos)
        << r.err;
    fs::remove(dir + "/config.yaml");
  }
  {
    WriteFile(dir + "/blocker", "a file where a folder should be");
    Finished r = RunToEnd({"-db-path", dir + "/blocker/sub/x.db"}, dir);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(*r.status, 1);
    EXPECT_NE(r.err.find("error: prepare sqlite data directory: create directory \""), std::string::npos) << r.err;
  }
}

// Precedence of the log level: file < environment < flag, seen through which records appear.
TEST(BackendConfigTest, FileThenEnvironmentThenFlag) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  WriteFile(dir + "/configs/config.yml", "log:\n  level: error\nserver:\n  port: " + std::to_string(port) + "\n");
  WriteFile(dir + "/config.yaml", "log:\n  level: debug\n");  // "./configs" wins over "."
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> args;
    bool info_shown;
  };
  for (const auto& tc : std::vector<Case>{
           {{}, {}, false},
           {{{"LOG.LEVEL", "info"}}, {}, true},
           {{{"LOG.LEVEL", ""}}, {}, false},
           {{{"LOG.LEVEL", "info"}}, {"-log-level", " WARN "}, false},
       }) {
    std::vector<std::string> argv = {kVorn};
    argv.insert(argv.end(), tc.args.begin(), tc.args.end());
    auto p = Process::Start(argv, dir, tc.env);
    ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();
    p.Signal(SIGTERM);
    auto st = p.Wait(10s);
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, 0);
    EXPECT_EQ(p.Err().find("starting server") != std::string::npos, tc.info_shown) << p.Err();
  }
}

int CountRows(const std::string& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  int n = -1;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    n = sqlite3_column_int(s, 0);
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return n;
}

std::string IntegrityCheck(const std::string& db) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

TEST(BackendServeTest, DefaultsServeFrameEndpointsAndShutDownCleanly) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  auto p = Process::Start({kVorn}, dir, {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();
  EXPECT_TRUE(fs::exists(dir + "/vorn.db"));
  EXPECT_TRUE(fs::exists(dir + "/workflow.db"));

  auto health = HttpRequest(port, "GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->body, "OK");
  EXPECT_NE(health->headers.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);

  auto info1 = HttpRequest(port, "GET", "/core/info");
  auto info2 = HttpRequest(port, "GET", "/core/info");
  ASSERT_TRUE(info1 && info2);
  EXPECT_EQ(info1->status, 200);
  EXPECT_EQ(info1->body.rfind("{\"released\":\"", 0), 0u) << info1->body;
  EXPECT_NE(info1->body.find(",\"version\":\"" + std::string(vorn::kVersion) + "\"}\n"), std::string::npos)
      << info1->body;
  EXPECT_EQ(info1->body, info2->body);

  auto missing = HttpRequest(port, "GET", "/core/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "{\"message\":\"Not Found\"}\n");
  auto post_health = HttpRequest(port, "POST", "/health");
  ASSERT_TRUE(post_health);
  EXPECT_EQ(post_health->body, "{\"message\":\"Method Not Allowed\"}\n");
  auto rebound = HttpRequest(port, "GET", "/health", "", {"Host: attacker.example"});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 400);

  p.Signal(SIGTERM);
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0);
  std::string err = p.Err();
  for (auto text : {"database migration completed", "starting server", "shutting down server...", "server stopped"}) {
    EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
  }
  // The request log went to standard output, without the health probes.
  std::string out = p.Out();
  EXPECT_NE(out.find("\"uri\":\"/core/info\""), std::string::npos) << out;
  EXPECT_EQ(out.find("\"uri\":\"/health\""), std::string::npos) << out;

  EXPECT_EQ(IntegrityCheck(dir + "/vorn.db"), "ok");
  EXPECT_EQ(CountRows(dir + "/vorn.db", "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"), 20);
}

TEST(BackendServeTest, NestedDatabaseFoldersAreCreatedAndBusyPortFails) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  std::string db = dir + "/a/b/main.db";
  auto p = Process::Start({kVorn, "-db-path=" + db, "-workflow-db-path", dir + "/w/f/wf.db"}, dir,
                          {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();
  struct stat st {};
  ASSERT_EQ(stat((dir + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0022, 0750 & ~0022);
  EXPECT_TRUE(fs::exists(db));
  EXPECT_TRUE(fs::exists(dir + "/w/f/wf.db"));
  // The master key of the sealed properties lies beside the main database, owner-only.
  ASSERT_EQ(stat((dir + "/a/b/vorn.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);

  // A second backend on the same port: "starting server", then "server error", status 1; the
  // port is tried before anything else, so no database, folder or key is created or opened.
  std::string dir2 = TempDir();
  Finished r = RunToEnd({"-db-path", dir2 + "/data/main.db"}, dir2,
                        {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(r.status);
  EXPECT_EQ(*r.status, 1);
  const size_t starting = r.err.find("starting server");
  const size_t failed = r.err.find("server error");
  ASSERT_NE(failed, std::string::npos) << r.err;
  EXPECT_LT(starting, failed) << r.err;
  EXPECT_NE(r.err.find("error: listen tcp"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("database"), std::string::npos) << r.err;
  for (const char* made : {"/data", "/workflow.db", "/vorn.db", "/vorn.key"}) {
    EXPECT_FALSE(fs::exists(dir2 + made)) << made;
  }

  p.Signal(SIGINT);
  auto code = p.Wait(35s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

TEST(BackendServeTest, SqliteDriverNamesAllPrepareTheDataFolder) {
  // Every name that means SQLite gets the folder of its file and the tuning, not only "sqlite".
  for (const char* driver : {"sqlite", "sqlite3"}) {
    std::string dir = TempDir();
    uint16_t port = FreePort();
    std::string db = dir + "/nested/folder/main.db";
    auto p = Process::Start({kVorn, "-db-path", db}, dir,
                            {{"SERVER.PORT", std::to_string(port)}, {"DATABASE.DRIVER", driver}});
    ASSERT_TRUE(WaitHealthy(port, 10s)) << driver << ": " << p.Err();
    EXPECT_TRUE(fs::exists(db)) << driver;
    EXPECT_NE(p.Err().find("sqlite configured (WAL, busy_timeout, single connection pool)"),
              std::string::npos)
        << p.Err();
    p.Signal(SIGTERM);
    auto code = p.Wait(35s);
    ASSERT_TRUE(code) << driver;
    EXPECT_EQ(*code, 0) << driver;
  }
}

TEST(BackendServeTest, RouteTableAnswersThroughTheStrictLayer) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  auto p = Process::Start({kVorn}, dir, {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();

  const std::string unimplemented = "{\"message\":\"unimplemented\"}\n";
  struct Case {
    std::string method, target, body;
    std::vector<std::string> headers;
    std::string answer;
  };
  const std::vector<Case> cases = {
      // Placeholders, and the slots of areas that are not built yet.
      {"GET", "/core/features", "", {}, unimplemented},
      {"DELETE", "/core/avatar", "", {}, unimplemented},
      // A filled slot's error is answered with its text.
      {"GET", "/core/kafka/nodes/k1", "", {}, "{\"message\":\"kafka cluster not found: k1\"}\n"},
      {"GET", "/core/topics/k1/names", "", {}, unimplemented},
      // The binding and the body come first.
      {"GET", "/core/groups/abc", "", {},
       "{\"message\":\"Invalid format for parameter id: error binding string parameter: "
       "strconv.ParseInt: parsing \\\"abc\\\": invalid syntax\"}\n"},
      {"POST", "/core/avatar", "{}", {"Content-Type: application/json"},
       "{\"message\":\"request Content-Type isn't multipart/form-data\"}\n"},
      {"POST", "/core/groups", "{", {"Content-Type: application/json"},
       "{\"message\":\"unexpected EOF\"}\n"},
  };
  for (const Case& c : cases) {
    auto a = HttpRequest(port, c.method, c.target, c.body, c.headers);
    ASSERT_TRUE(a) << c.target;
    EXPECT_EQ(a->status, 400) << c.method << " " << c.target;
    EXPECT_EQ(a->body, c.answer) << c.method << " " << c.target;
  }

  // The core initializer filled the notification slot.
  auto read_all = HttpRequest(port, "PUT", "/core/notifications/read");
  ASSERT_TRUE(read_all);
  EXPECT_NE(read_all->body, unimplemented);
  // Many placeholder answers in a row: each a plain error, and the server goes on.
  for (int i = 0; i < 200; ++i) {
    auto a = HttpRequest(port, "GET", "/core/features");
    ASSERT_TRUE(a) << i;
    ASSERT_EQ(a->body, unimplemented) << i;
  }
  auto health = HttpRequest(port, "GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << "the server goes on after the placeholders";

  p.Signal(SIGTERM);
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0);
  // The request log holds one line per answer and no recovered failure with its stack.
  EXPECT_EQ(p.Out().find("[PANIC RECOVER]"), std::string::npos) << p.Out();
  EXPECT_NE(p.Out().find("/core/features"), std::string::npos) << p.Out();
}

}  // namespace
}  // namespace vorn::testing
