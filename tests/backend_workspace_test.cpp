// The workspace routes of the running backend: the current user created at start-up, the
// hand-written user, favorites and parameter routes in place of the generated ones, the current
// user's id on every request, and the generated routes of the audit log, the database
// credentials, the SQL console and feedback over the composite handler.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

struct Backend {
  explicit Backend(const std::string& dir, const std::string& log_level = "info",
                   std::map<std::string, std::optional<std::string>> env = {})
      : port(FreePort()), proc(Start(dir, log_level, port, std::move(env))) {}
  static Process Start(const std::string& dir, const std::string& log_level, uint16_t port,
                       std::map<std::string, std::optional<std::string>> env) {
    env["SERVER.PORT"] = std::to_string(port);
    return Process::Start({VORN_BINARY, "-log-level", log_level}, dir, env);
  }
  ~Backend() {
    proc.Signal(SIGTERM);
    (void)proc.Wait(20s);
  }
  HttpAnswer Call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    return JsonCall(port, method, target, body);
  }
  // A multipart/form-data request of (name, file name, content) parts.
  HttpAnswer Form(const std::string& target,
                  const std::vector<std::array<std::string, 3>>& parts) {
    std::string body;
    for (const auto& [name, file, content] : parts) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"";
      if (!file.empty()) body += "; filename=\"" + file + "\"";
      body += "\r\n\r\n" + content + "\r\n";
    }
    body += "--XyZ--\r\n";
    auto a = HttpRequest(port, "POST", target, body,
                         {"Content-Type: multipart/form-data; boundary=XyZ"});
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

// The record's own "id": the one after a leading nested object (a credential's "author") when
// there is one, else the first.
int64_t IdOf(const std::string& body) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex(R"(^\{"[A-Za-z]+":\{[^{}]*\},"id":(\d+))")) ||
      std::regex_search(body, m, std::regex(R"("id":(\d+))"))) {
    return std::stoll(m[1]);
  }
  return -1;
}

TEST(BackendWorkspaceTest, CredentialsAndTheSqlConsoleOnASqliteFile) {
  std::string dir = TempDir();
  Backend b(dir);
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  const std::string secret = "pw-7f3a9c-never-shown";
  std::ofstream(dir + "/target.db").flush();  // user files are opened, never created

  auto created = b.Call("POST", "/core/credentials/db",
                        R"({"name":"local","properties":{"url":"jdbc:sqlite:)" + dir +
                            R"(/target.db","login":"me","password":")" + secret + R"("}})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_NE(created.body.find(R"("name":"local")"), std::string::npos) << created.body;
  EXPECT_EQ(created.body.find(secret), std::string::npos);
  const int64_t id = IdOf(created.body);
  ASSERT_GT(id, 0) << created.body;
  const std::string path = "/core/credentials/db/" + std::to_string(id);

  auto list = b.Call("GET", "/core/credentials/db?search=loc");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(R"("name":"local")"), std::string::npos) << list.body;
  EXPECT_EQ(list.body.find(secret), std::string::npos);
  auto one = b.Call("GET", path);
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(IdOf(one.body), id);
  EXPECT_EQ(one.body.find(secret), std::string::npos);
  auto renamed = b.Call("PUT", path,
                        R"({"name":"renamed","properties":{"url":"jdbc:sqlite:)" + dir +
                            R"(/target.db","login":"me"}})");
  EXPECT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_NE(renamed.body.find(R"("name":"renamed")"), std::string::npos) << renamed.body;
  EXPECT_EQ(b.Call("GET", "/core/credentials/db/verify/" + std::to_string(id)).status, 200);

  const std::string sql_target = "/core/sql?page=1&perPage=2";
  auto exec = [&](const std::string& sql) {
    return b.Call("POST", sql_target,
                  R"({"credentialId":)" + std::to_string(id) + R"(,"sql":")" + sql + "\"}");
  };
  EXPECT_EQ(exec("CREATE TABLE t(a INTEGER, b TEXT)").status, 200);
  EXPECT_EQ(exec("INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, 'z')").status, 200);
  auto rows = exec("SELECT a, b FROM t ORDER BY a");
  EXPECT_EQ(rows.status, 200);
  EXPECT_NE(rows.body.find(R"("rows":[{"a":1,"b":"x"},{"a":2,"b":"y"}])"), std::string::npos)
      << rows.body;
  EXPECT_NE(rows.body.find(R"("totalRows":3)"), std::string::npos) << rows.body;
  EXPECT_NE(rows.body.find(R"("pageCount":2)"), std::string::npos) << rows.body;
  // No row on the page: "rows" is null, as for a query without rows.
  auto beyond = b.Call("POST", "/core/sql?page=3&perPage=2",
                       R"({"credentialId":)" + std::to_string(id) + R"(,"sql":"SELECT a FROM t"})");
  EXPECT_NE(beyond.body.find(R"("pageCount":2,"rows":null,"totalRows":3)"), std::string::npos)
      << beyond.body;
  auto bad_sql = exec("SELECT nope FROM t");
  EXPECT_EQ(bad_sql.status, 200);  // a statement failure is in the answer's error member
  EXPECT_NE(bad_sql.body.find(R"("error":)"), std::string::npos) << bad_sql.body;

  struct Case {
    const char* method;
    std::string target, body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"POST", "/core/sql", R"({"sql":"SELECT 1"})", 400,
       R"({"message":"credentialId is required"})"},
      {"GET", "/core/credentials/db/abc", "", 400,
       R"({"message":"Invalid format for parameter credentialsId: error binding string parameter: )"
       R"(strconv.ParseInt: parsing \"abc\": invalid syntax"})"},
      {"GET", "/core/credentials/db/9999", "", 400, R"({"message":"credentials not found"})"},
      {"POST", "/core/credentials/db/share/" + std::to_string(id), "{}", 400,
       R"({"message":"userDtos required"})"},
      {"DELETE", path, "", 200, ""},
      {"GET", path, "", 400, R"({"message":"credentials not found"})"},
  };
  for (const auto& c : cases) {
    auto a = b.Call(c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " " << a.body;
    EXPECT_EQ(Strip(a.body), c.answer) << c.method << " " << c.target;
  }

  // The password is neither stored in clear nor logged (the name, stored in clear, shows that
  // the files hold the record).
  const std::string stored = ReadFile(dir + "/vorn.db") + ReadFile(dir + "/vorn.db-wal");
  EXPECT_NE(stored.find("renamed"), std::string::npos);
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_EQ(b.proc.Out().find(secret), std::string::npos);
  EXPECT_EQ(b.proc.Err().find(secret), std::string::npos);
}

// Credentials never reach the backend's own files (its databases, their journals, its key),
// by any spelling of the path, and never create a SQLite file.
TEST(BackendWorkspaceTest, CredentialsNeverOpenTheBackendsOwnFiles) {
  std::string dir = TempDir();
  Backend b(dir);
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  std::filesystem::create_directory(dir + "/sub");
  std::filesystem::create_symlink(dir + "/vorn.db", dir + "/alias.db");
  for (const std::string& file :
       {dir + "/vorn.db", dir + "/sub/../vorn.db", dir + "/alias.db", dir + "/vorn.db-wal",
        dir + "/vorn.db-shm", dir + "/workflow.db", dir + "/workflow.db-wal", dir + "/vorn.key"}) {
    auto created = b.Call("POST", "/core/credentials/db",
                          R"({"name":")" + file + R"(","properties":{"url":"jdbc:sqlite:)" + file +
                              R"("}})");
    ASSERT_EQ(created.status, 200) << created.body;
    const int64_t id = IdOf(created.body);
    auto verified = b.Call("GET", "/core/credentials/db/verify/" + std::to_string(id));
    EXPECT_NE(verified.body.find(R"("lastStatus":"ERROR")"), std::string::npos) << verified.body;
    EXPECT_NE(verified.body.find("is a file of the backend itself and cannot be opened"),
              std::string::npos)
        << file << ": " << verified.body;
    auto run = b.Call("POST", "/core/sql",
                      R"({"credentialId":)" + std::to_string(id) + R"(,"sql":"SELECT 1"})");
    EXPECT_EQ(run.status, 200);
    EXPECT_NE(run.body.find("is a file of the backend itself and cannot be opened"),
              std::string::npos)
        << file << ": " << run.body;
  }
  // A file that does not exist stays absent.
  const std::string missing = dir + "/missing.db";
  auto created = b.Call("POST", "/core/credentials/db",
                        R"({"name":"missing","properties":{"url":"jdbc:sqlite:)" + missing +
                            R"("}})");
  const int64_t id = IdOf(created.body);
  auto verified = b.Call("GET", "/core/credentials/db/verify/" + std::to_string(id));
  EXPECT_NE(verified.body.find(R"("lastErrorText":"unable to open database file")"),
            std::string::npos)
      << verified.body;
  auto run = b.Call("POST", "/core/sql",
                    R"({"credentialId":)" + std::to_string(id) + R"(,"sql":"CREATE TABLE x AS SELECT 1 AS a"})");
  EXPECT_EQ(Strip(run.body), R"({"error":"unable to open database file"})");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// Calls that wait on another server never take the workers of the requests served from the
// backend's own data: with 200 verifies of credentials whose server never answers in flight,
// the templates and parameters still answer at once.
TEST(BackendWorkspaceTest, LocalRoutesAnswerWhileVerifiesHang) {
  SilentServer silent;
  std::string dir = TempDir();
  Backend b(dir);
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  auto created = b.Call("POST", "/core/credentials/db",
                        R"({"name":"silent","properties":{"url":"postgres://127.0.0.1:)" +
                            std::to_string(silent.Port()) + R"(/db","login":"me"}})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string verify = "GET /core/credentials/db/verify/" +
                             std::to_string(IdOf(created.body)) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(b.port) + "\r\n\r\n";
  std::vector<int> hanging;
  for (int i = 0; i < 200; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(b.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(send(fd, verify.data(), verify.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(verify.size()));
    hanging.push_back(fd);
  }
  std::this_thread::sleep_for(1s);  // every worker the verifies can take is taken by now
  for (const char* target : {"/core/templates", "/core/parameters", "/core/templates"}) {
    auto start = std::chrono::steady_clock::now();
    auto a = b.Call("GET", target);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.status, 200) << target << ": " << a.body;
    EXPECT_LT(took, 2s) << target;
  }
  for (int fd : hanging) close(fd);
}

TEST(BackendWorkspaceTest, AuditLogPages) {
  std::string dir = TempDir();
  Backend b(dir);
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  auto none = b.Call("GET", "/core/actions");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(Strip(none.body), R"({"actions":[],"pageCount":0})");

  // Each created template leaves one audit record.
  for (const char* name : {"a", "b", "c"}) {
    auto t = b.Call(
        "POST", std::string("/core/templates/local/orders?brokerType=KAFKA&templateName=") + name);
    ASSERT_EQ(t.status, 200) << t.body;
  }
  auto page = b.Call("GET", "/core/actions?types=TEMPLATES&perPage=2&page=2");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.rfind(R"({"actions":[{)", 0), 0u) << page.body;
  EXPECT_NE(page.body.find(R"("pageCount":2})"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("},{"), std::string::npos) << page.body;  // one entry on page 2
  auto all = b.Call("POST", "/core/actions/all?perPage=10&oldestFirst=true", "[]");
  EXPECT_EQ(all.status, 200);
  EXPECT_NE(all.body.find(R"("pageCount":1})"), std::string::npos) << all.body;
  EXPECT_LT(all.body.find("templateName\":\"a"), all.body.find("templateName\":\"c"))
      << all.body;
  auto other = b.Call("GET", "/core/actions?types=REST");
  EXPECT_EQ(Strip(other.body), R"({"actions":[],"pageCount":0})");
  auto bad_page = b.Call("GET", "/core/actions?page=x");
  EXPECT_EQ(bad_page.status, 400);
  EXPECT_EQ(Strip(bad_page.body),
            R"({"message":"Invalid format for parameter page: error binding string parameter: )"
            R"(strconv.ParseInt: parsing \"x\": invalid syntax"})");
}

TEST(BackendWorkspaceTest, FeedbackForm) {
  std::string dir = TempDir();
  Backend b(dir, "info", {{"TELEGRAM.BOT.ENABLED", "false"}});
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();

  auto ok = b.Form("/core/reviews", {{"rate", "", " GOOD "},
                                     {"comment", "", "works <well>"},
                                     {"attachments", "notes.txt", "some notes"}});
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_NE(ok.body.find(R"("rate":"GOOD")"), std::string::npos) << ok.body;
  EXPECT_GT(IdOf(ok.body), 0) << ok.body;

  auto no_rate = b.Form("/core/reviews", {{"comment", "", "x"}});
  EXPECT_EQ(no_rate.status, 400);
  EXPECT_EQ(Strip(no_rate.body), R"({"message":"invalid rate"})");
  auto no_comment = b.Form("/core/reviews", {{"rate", "", "GOOD"}});
  EXPECT_EQ(Strip(no_comment.body), R"({"message":"comment is required"})");
  auto not_a_form = b.Call("POST", "/core/reviews", R"({"rate":"GOOD"})");
  EXPECT_EQ(not_a_form.status, 400);
  EXPECT_EQ(Strip(not_a_form.body),
            R"({"message":"request Content-Type isn't multipart/form-data"})");
}

// A bot API that reads each request whole, drops its body and answers 200: counts the calls and
// the body bytes that came.
class SinkBotAPI {
 public:
  SinkBotAPI() : fd_(ListenOnLoopback(port_)) {
    thread_ = std::thread([this] {
      while (true) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        Serve(c);
        close(c);
      }
    });
  }
  ~SinkBotAPI() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::atomic<int> calls{0};
  std::atomic<int64_t> body_bytes{0};

 private:
  void Serve(int c) {
    std::string head;
    char buf[1 << 16];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    size_t end = head.find("\r\n\r\n") + 4;
    std::smatch m;
    std::string header = head.substr(0, end);
    if (!std::regex_search(header, m, std::regex("Content-Length: (\\d+)", std::regex::icase))) {
      return;
    }
    int64_t want = std::stoll(m[1]), got = static_cast<int64_t>(head.size() - end);
    while (got < want) {
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got += n;
    }
    body_bytes += got;
    ++calls;
    std::string ok =
        "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}";
    (void)send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
  }

  uint16_t port_ = 0;
  int fd_;
  std::thread thread_;
};

// Attached files up to their total limit are taken (far past the server's usual body limit), go
// to temporary files while the form is read and are sent from there: the backend's peak memory
// stays near the upload's size. A body past the route's limit is refused in the API's shape.
// The peak a held form may add, in tenths of its size: AddressSanitizer's redzones and the
// quarantine of freed blocks add about half of it again, still short of a second copy.
constexpr int64_t kPeakTenths = kUnderAddressSanitizer ? 23 : 15;

TEST(BackendWorkspaceTest, FeedbackAttachmentsAreLargeAndNeverCopiedInMemory) {
  std::string dir = TempDir();
  std::string tmp = dir + "/tmp";
  std::filesystem::create_directories(tmp);
  SinkBotAPI bot;
  Backend b(dir, "info",
            {{"TELEGRAM.BOT.TOKEN", "1:t"},
             {"TELEGRAM.BOT.CHAT-ID", "42"},
             {"TELEGRAM.BOT.API-URL", bot.Base()},
             {"TMPDIR", tmp}});
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  auto warm = b.Form("/core/reviews", {{"rate", "", "GOOD"}, {"comment", "", "warm up"}});
  ASSERT_EQ(warm.status, 200) << warm.body;

  constexpr size_t kFile = 34u << 20;  // three of them: 102 MiB of documents
  std::string body;
  body.reserve(3 * kFile + 4096);
  body += "--XyZ\r\nContent-Disposition: form-data; name=\"rate\"\r\n\r\nFAIR\r\n";
  body += "--XyZ\r\nContent-Disposition: form-data; name=\"comment\"\r\n\r\nlogs\r\n";
  for (char c : {'a', 'b', 'c'}) {
    body += std::string("--XyZ\r\nContent-Disposition: form-data; name=\"attachments\"; ") +
            "filename=\"" + c + ".log\"\r\n\r\n";
    body.append(kFile, c);
    body += "\r\n";
  }
  body += "--XyZ--\r\n";
  const int64_t rss_before = ProcStatus(b.proc.pid, "VmRSS");
  auto big = HttpRequest(b.port, "POST", "/core/reviews", body,
                         {"Content-Type: multipart/form-data; boundary=XyZ"});
  const int64_t peak = ProcStatus(b.proc.pid, "VmHWM");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 200) << big->body.substr(0, 300);
  EXPECT_NE(big->body.find(R"("comment":"logs")"), std::string::npos) << big->body;
  EXPECT_EQ(bot.calls.load(), 4);  // the warm-up text, then the three files
  EXPECT_GT(bot.body_bytes.load(), static_cast<int64_t>(3 * kFile));
  // Held once while the form is read; a copy of the files (or of each file while it is sent)
  // would add their size again.
  EXPECT_LT(peak - rss_before, static_cast<int64_t>(body.size()) * kPeakTenths / 10)
      << "peak " << peak / (1 << 20) << " MiB, before " << rss_before / (1 << 20) << " MiB";
  body.clear();
  body.shrink_to_fit();
  for (const auto& e : std::filesystem::directory_iterator(tmp)) {
    ADD_FAILURE() << "left behind: " << e.path();
  }

  // Past the route's limit: refused as soon as the header shows it, as JSON.
  const uint64_t limit = 207360000ull + (8u << 20);
  RawConnection over(b.port);
  ASSERT_TRUE(over.Connected());
  over.Send("POST /core/reviews HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
            std::to_string(limit + 1) + "\r\n\r\n--XyZ\r\n");
  auto refused = over.ReadAnswer(10s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_NE(refused->headers.find("Content-Type: application/json"), std::string::npos)
      << refused->headers;
  EXPECT_EQ(Strip(refused->body),
            "{\"message\":\"request body must be at most " + std::to_string(limit) + " bytes\"}");
}

// A query without perPage holds no more than the console's bound on rows: a million rows answer
// the error after the first hundred thousand, the backend's peak memory stays near what those
// take, and it answers on.
TEST(BackendWorkspaceTest, SqlConsoleHoldsABoundedResult) {
  std::string dir = TempDir();
  Backend b(dir);
  ASSERT_TRUE(WaitHealthy(b.port, 10s)) << b.proc.Err();
  std::ofstream(dir + "/rows.db").flush();
  auto created =
      b.Call("POST", "/core/credentials/db",
             R"({"name":"rows","properties":{"url":"jdbc:sqlite:)" + dir + R"(/rows.db"}})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string query =
      "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < 1000000) "
      "SELECT x, 'row ' || x AS label FROM g";
  const int64_t rss_before = ProcStatus(b.proc.pid, "VmRSS");
  auto all = b.Call(
      "POST", "/core/sql",
      R"({"credentialId":)" + std::to_string(IdOf(created.body)) + R"(,"sql":")" + query + R"("})");
  const int64_t peak = ProcStatus(b.proc.pid, "VmHWM");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(Strip(all.body).substr(0, 300),
            R"({"error":"query result too large: more than 100000 rows to hold; ask for it by )"
            R"(pages (perPage) or narrow the query"})");
  EXPECT_LT(peak - rss_before, int64_t{160} << 20)
      << "peak " << peak / (1 << 20) << " MiB, before " << rss_before / (1 << 20) << " MiB";
  EXPECT_EQ(b.Call("GET", "/health").status, 200);
}

}  // namespace
}  // namespace vorn::testing
