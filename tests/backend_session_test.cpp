// A backend started with a session secret (as the desktop shell starts it) serves only requests
// that present it: another account on the machine, which can reach the loopback port and read the
// backend's command line, gets 401 for every request and for the WebSocket upgrade.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "internal/platform/http/session.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/process.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

const std::string kVorn = VORN_BINARY;
const std::string kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kCookie = std::string(http::kSessionCookie) + "=" + kSecret;

struct Answer {
  int status = 0;
  std::string body;
};

// curl as the other account ("nobody", when the test runs as root; else the test's own account,
// for which the rule is the same). The status is the answer's, 0 when none came.
Answer CurlAsOther(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> argv;
  if (geteuid() == 0)
    argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  argv.insert(argv.end(), {"/usr/bin/curl", "-s", "-m", "3", "-w", "\n%{http_code}"});
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = Process::Start(argv, dir);
  (void)p.Wait(10s);
  std::string out = p.Out();
  Answer a;
  auto nl = out.rfind('\n');
  if (nl == std::string::npos) return a;
  a.status = std::atoi(out.c_str() + nl + 1);
  a.body = out.substr(0, nl);
  return a;
}

std::optional<HttpAnswer> OwnerCall(uint16_t port, const std::string& method,
                                    const std::string& target, const std::string& body = "") {
  std::vector<std::string> headers = {"Cookie: " + kCookie};
  if (!body.empty()) headers.push_back("Content-Type: application/json");
  return HttpRequest(port, method, target, body, headers);
}

TEST(BackendSessionTest, AnotherAccountWithoutTheSecretReachesNothing) {
  const std::string dir = TempDir();
  const uint16_t port = FreePort();
  auto backend = Process::Start(
      {kVorn, "-db-path", dir + "/vorn.db", "-workflow-db-path", dir + "/workflow.db", "-log-level",
       "debug"},
      dir, {{"SERVER.PORT", std::to_string(port)}, {http::kSessionSecretEnv, kSecret}});
  struct Stop {
    Process& p;
    ~Stop() {
      p.Signal(SIGTERM);
      (void)p.Wait(30s);
    }
  } stop{backend};
  bool up = false;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !up && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    auto a = OwnerCall(port, "GET", "/health");
    up = a && a->status == 200;
  }
  ASSERT_TRUE(up) << backend.Err();

  // The owner keeps an SQLite credential, as the desktop user keeps a PostgreSQL one.
  std::ofstream(dir + "/target.db").flush();
  auto created =
      OwnerCall(port, "POST", "/core/credentials/db",
                R"({"name":"local","properties":{"url":"jdbc:sqlite:)" + dir + R"(/target.db"}})");
  ASSERT_TRUE(created && created->status == 200) << (created ? created->body : "no answer");
  const std::string id =
      created->body.substr(created->body.find("\"id\":") + 5,
                           created->body.find_first_of(",}", created->body.find("\"id\":")) -
                               created->body.find("\"id\":") - 5);
  const std::string sql = R"({"credentialId":)" + id + R"j(,"sql":"CREATE TABLE taken(a)"})j";
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::vector<std::string> upgrade = {
      "-H", "Connection: Upgrade",       "-H", "Upgrade: websocket",
      "-H", "Sec-WebSocket-Version: 13", "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="};

  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  std::vector<Case> cases = {
      {"health", {base + "/health"}},
      {"version", {base + "/core/info"}},
      {"credentials", {base + "/core/credentials/db"}},
      {"SQL",
       {"-X", "POST", "-H", "Content-Type: application/json", "--data", sql, base + "/core/sql"}},
      {"no route", {base + "/nowhere"}},
      {"OPTIONS without Origin", {"-X", "OPTIONS", base + "/core/info"}},
      {"another cookie value",
       {"-b", std::string(http::kSessionCookie) + "=" + std::string(64, 'a'),
        base + "/core/credentials/db"}},
      {"the secret in another cookie", {"-b", "other=" + kSecret, base + "/core/credentials/db"}},
      {"the secret as a bearer token",
       {"-H", "Authorization: Bearer " + kSecret, base + "/core/credentials/db"}},
  };
  Case ws{"WebSocket upgrade", upgrade};
  ws.args.push_back(base + "/streams");
  cases.push_back(ws);
  for (const auto& tc : cases) {
    Answer a = CurlAsOther(dir, tc.args);
    EXPECT_EQ(a.status, 401) << tc.what << ": " << a.body;
    EXPECT_EQ(a.body, "{\"message\":\"Unauthorized\"}\n") << tc.what;
  }
  EXPECT_EQ(Sql(dir + "/target.db", "SELECT count(*) FROM sqlite_master WHERE name = 'taken'"),
            "0");

  // What every account can read of the process does not tell the secret; its own environment
  // no longer holds it, and it never reaches the log.
  auto cmdline = ReadFile("/proc/" + std::to_string(backend.pid) + "/cmdline");
  EXPECT_NE(cmdline.find("-db-path"), std::string::npos);
  EXPECT_EQ(cmdline.find(kSecret), std::string::npos);
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(backend.pid) + "/environ").find(kSecret),
            std::string::npos);

  // The secret is the one key: with it the same account is served, the upgrade included.
  Answer listed = CurlAsOther(dir, {"-b", kCookie, base + "/core/credentials/db"});
  EXPECT_EQ(listed.status, 200) << listed.body;
  Answer ran =
      CurlAsOther(dir, {"-b", "x=1; " + kCookie, "-X", "POST", "-H",
                        "Content-Type: application/json", "--data", sql, base + "/core/sql"});
  EXPECT_EQ(ran.status, 200) << ran.body;
  std::vector<std::string> with_secret = upgrade;
  with_secret.insert(with_secret.end(), {"-b", kCookie, base + "/streams"});
  EXPECT_EQ(CurlAsOther(dir, with_secret).status, 101);
  EXPECT_EQ(Sql(dir + "/target.db", "SELECT count(*) FROM sqlite_master WHERE name = 'taken'"),
            "1");

  EXPECT_EQ(backend.Out().find(kSecret), std::string::npos);
  EXPECT_EQ(backend.Err().find(kSecret), std::string::npos);
  EXPECT_NE(backend.Out().find("\"status\":401"), std::string::npos);  // refusals are logged
}

TEST(BackendSessionTest, AnUnusableSecretEndsStartUp) {
  const std::string dir = TempDir();
  for (const std::string& secret : {std::string(), std::string(31, 'a'), std::string(257, 'a'),
                                    std::string(40, 'a') + ";b", std::string(40, 'a') + " "}) {
    auto p = Process::Start(
        {kVorn}, dir,
        {{"SERVER.PORT", std::to_string(FreePort())}, {http::kSessionSecretEnv, secret}});
    EXPECT_EQ(p.Wait(10s), 2) << secret;
    EXPECT_NE(p.Err().find("invalid VORN_SESSION_SECRET"), std::string::npos) << p.Err();
    EXPECT_EQ(p.Err().find(secret.empty() ? "\x01" : secret), std::string::npos);
  }
}

}  // namespace
}  // namespace vorn::testing
