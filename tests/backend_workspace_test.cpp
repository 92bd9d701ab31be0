// The workspace routes of the running backend: the current user created at start-up, the
// hand-written user, favorites and parameter routes in place of the generated ones, and the
// current user's id on every request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include "tests/support/process.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

struct Backend {
  explicit Backend(const std::string& dir, const std::string& log_level = "info")
      : port(FreePort()),
        proc(Process::Start({VORN_BINARY, "-log-level", log_level}, dir,
                            {{"SERVER.PORT", std::to_string(port)}})) {}
  ~Backend() {
    proc.Signal(SIGTERM);
    (void)proc.Wait(20s);
  }
  HttpAnswer Call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    auto a = HttpRequest(port, method, target, body,
                         body.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  }
  uint16_t port;
  Process proc;
};

std::string Strip(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int64_t CountUsers(const std::string& db) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM users WHERE login = 'vorn-user'", -1, &st, nullptr);
  int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(h);
  return n;
}

TEST(BackendWorkspaceTest, CurrentUserAndHandWrittenRoutes) {
  std::string dir = TempDir();
  {
    Backend b(dir, "debug");
    ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
    EXPECT_NE(b.proc.Err().find("new user created"), std::string::npos);

    auto me = b.Call("GET", "/core/user");
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(Strip(me.body), R"({"id":1,"login":"vorn-user"})");

    auto theme = b.Call("PUT", "/core/user/settings", R"({"theme":"DARK"})");
    EXPECT_EQ(theme.status, 200);
    EXPECT_EQ(Strip(b.Call("GET", "/core/user/settings/theme").body), R"({"theme":"DARK"})");

    auto fav = b.Call(
        "POST", "/core/favorites?resourceName=orders&type=TOPIC&brokerName=k&brokerType=KAFKA");
    EXPECT_EQ(fav.status, 200);
    EXPECT_EQ(b.Call("POST",
                     "/core/favorites?resourceName=orders&type=TOPIC&brokerName=k&brokerType=KAFKA")
                  .status,
              409);

    EXPECT_EQ(Strip(b.Call("GET", "/core/parameters").body), "[]");
    auto saved = b.Call("POST", "/core/parameters",
                        R"([{"key":"a","value":{"type":"STRING","value":"x"}}])");
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(Strip(saved.body), R"([{"key":"a","value":{"type":"STRING","value":"x"}}])");
    auto dup = b.Call("POST", "/core/parameters", R"([{"key":"a"},{"key":"A"}])");
    EXPECT_EQ(dup.status, 400);
    EXPECT_EQ(Strip(dup.body), R"({"error":"duplicate parameter key: A"})");
  }
  EXPECT_EQ(CountUsers(dir + "/vorn.db"), 1);
  {
    // A second start finds the user and its settings.
    Backend b(dir, "debug");
    ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
    EXPECT_EQ(b.proc.Err().find("new user created"), std::string::npos);
    EXPECT_EQ(Strip(b.Call("GET", "/core/user/settings/theme").body), R"({"theme":"DARK"})");
    EXPECT_EQ(Strip(b.Call("GET", "/core/parameters").body),
              R"([{"key":"a","value":{"type":"STRING","value":"x"}}])");
  }
  EXPECT_EQ(CountUsers(dir + "/vorn.db"), 1);
}

}  // namespace
}  // namespace vorn::testing
