// Malformed and hostile requests against the real backend: each is refused with a 4xx answer or a
// closed connection, nothing answers 5xx or brings the server down, and it keeps serving.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/backend.hpp"
#include "tests/support/raw_http.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

// ThreadSanitizer keeps a stack of its own for the calls of each thread, 65536 entries deep: reading
// JSON nested 10000 deep goes past it (the sanitizer itself crashes), so the deep cases run in the
// other builds only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_UNDER_TSAN 1
#endif
#endif
#ifndef VORN_UNDER_TSAN
#define VORN_UNDER_TSAN 0
#endif

// The limits the backend's server is built with.
constexpr size_t kHeaderLimit = 1 << 20;
constexpr size_t kBodyLimit = 64u << 20;
constexpr auto kReadTimeout = 15s;
// An endpoint that decodes a JSON body before it looks anything up: sharing a template.
constexpr const char* kJsonEndpoint = "/core/templates/share/1";

class HttpBadInputTest : public ::testing::Test {
 protected:
  // One backend for the suite. A failure to start is reported by each test (a fatal failure in
  // SetUpTestSuite would show the tests as skipped).
  static void SetUpTestSuite() {
    backend_ = new Backend(VORN_BINARY);
    started_ = backend_->Start();
  }
  void SetUp() override { ASSERT_TRUE(started_) << backend_->Err().substr(0, 8000); }
  static void TearDownTestSuite() {
    auto st = backend_->Stop();
    EXPECT_EQ(st, std::optional<int>(0)) << backend_->Err();
    EXPECT_EQ(backend_->SanitizerReport(), "");
    // Every request log line is valid UTF-8, whatever bytes the requests carried.
    std::string out = backend_->Out();
    EXPECT_TRUE(IsValidUtf8(out));
    delete backend_;
    backend_ = nullptr;
  }
  void TearDown() override {
    if (!started_) return;
    // The server goes on serving after every case.
    auto health = HttpRequest(backend_->Port(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(backend_->SanitizerReport(), "");
  }

  static uint16_t Port() { return backend_->Port(); }
  static std::string Host() { return "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n"; }

  static Backend* backend_;
  static bool started_;
};

Backend* HttpBadInputTest::backend_ = nullptr;
bool HttpBadInputTest::started_ = false;

std::string Chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

TEST_F(HttpBadInputTest, MalformedRequestsAreRefused) {
  std::string mib(1 << 20, 'x');
  std::string many_headers;
  for (size_t i = 0; many_headers.size() <= 2 * kHeaderLimit; ++i) many_headers += "X-H" + std::to_string(i) + ": v\r\n";
  std::string chunked_past_limit;
  for (size_t sent = 0; sent <= kBodyLimit; sent += mib.size()) chunked_past_limit += Chunk(mib);

  struct Case {
    const char* name;
    std::string request;
    bool close_write;  // end the stream after sending
    int status;        // the answer when one comes (0: any 4xx)
  };
  const std::string post = std::string("POST ") + kJsonEndpoint + " HTTP/1.1\r\n" + Host();
  const std::vector<Case> cases = {
      {"one header past the header limit",
       "GET /health HTTP/1.1\r\n" + Host() + "X-Big: " + std::string(2 * kHeaderLimit, 'b') + "\r\n\r\n", false, 431},
      {"many headers past the header limit", "GET /health HTTP/1.1\r\n" + Host() + many_headers + "\r\n", false, 431},
      {"target past the header limit", "GET /" + std::string(kHeaderLimit + 10, 'p') + " HTTP/1.1\r\n" + Host() + "\r\n",
       false, 431},
      {"Content-Length past the body limit",
       post + "Content-Length: " + std::to_string(kBodyLimit + 1) + "\r\n\r\n" + mib, false, 413},
      {"chunked body past the body limit", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked_past_limit, false,
       413},
      {"truncated chunked body", post + "Transfer-Encoding: chunked\r\n\r\n10\r\nabc", true, 400},
      {"truncated chunk trailer", post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n", true, 400},
      {"body shorter than its Content-Length", post + "Content-Length: 100\r\n\r\nshort", true, 400},
      {"chunk size that is no number", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false, 400},
      {"chunk size past 64 bits",
       post + "Transfer-Encoding: chunked\r\n\r\n1ffffffffffffffffff\r\nabc\r\n0\r\n\r\n", false, 0},
      {"Content-Length and chunked together",
       post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", false, 400},
      {"Content-Length that is no number", post + "Content-Length: abc\r\n\r\n", false, 400},
      {"negative Content-Length", post + "Content-Length: -1\r\n\r\n", false, 400},
      {"two different Content-Lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, 400},
      {"invalid UTF-8 in the path", "GET /core/\xff\xfe/%ff%c3%28 HTTP/1.1\r\n" + Host() + "\r\n", false, 0},
      {"invalid UTF-8 in the query", "GET /core/nothing?x=\xc3\x28&%ff=%fe\xed\xa0\x80 HTTP/1.1\r\n" + Host() + "\r\n",
       false, 0},
      {"control bytes in the path", std::string("GET /core/\x01\x7f HTTP/1.1\r\n") + Host() + "\r\n", false, 400},
      {"NUL in a header value", std::string("GET /health HTTP/1.1\r\n") + Host() + std::string("X-A: a\0b\r\n\r\n", 13),
       false, 400},
      {"header without a colon", "GET /health HTTP/1.1\r\n" + Host() + "NoColonHere\r\n\r\n", false, 400},
      {"header name with a blank", "GET /health HTTP/1.1\r\n" + Host() + "Bad Name: v\r\n\r\n", false, 400},
      {"no request line", "\r\n\r\n\r\n\r\n", true, 400},
      {"TLS handshake on the plain port", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), true, 400},
      {"unknown protocol version", "GET /health HTTP/3.7\r\n" + Host() + "\r\n", false, 400},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", true, 0},
      {"request line with no target", "GET HTTP/1.1\r\n" + Host() + "\r\n", false, 400},
      {"foreign Host", "GET /health HTTP/1.1\r\nHost: attacker.example\r\n\r\n", false, 400},
#if !VORN_UNDER_TSAN
      {"deep JSON nesting", post + "Content-Type: application/json\r\nContent-Length: 200000\r\n\r\n" +
                                std::string(100000, '[') + std::string(100000, ']'),
       false, 400},
      {"JSON nested as deep as the reader allows",
       post + "Content-Type: application/json\r\nContent-Length: 20000\r\n\r\n" + std::string(10000, '[') +
           std::string(10000, ']'),
       false, 400},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(Port());
    ASSERT_TRUE(conn.Connected());
    bool sent = conn.Send(c.request);  // may fail part-way once the server has refused
    if (c.close_write && sent) conn.ShutdownWrite();
    auto answer = conn.ReadAnswer(10s);
    if (answer) {
      EXPECT_GE(answer->status, 400) << answer->headers;
      EXPECT_LT(answer->status, 500) << answer->headers;
      if (c.status != 0) {
        EXPECT_EQ(answer->status, c.status) << answer->headers;
      }
      EXPECT_TRUE(IsValidUtf8(answer->body)) << answer->body;
    }
    // A refused request leaves no half-read connection behind: the server closes it or waits for
    // a next request that is well-formed.
    auto health = HttpRequest(Port(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
  }
}

TEST_F(HttpBadInputTest, PipelinedRequestsAreAnsweredInOrder) {
  RawConnection conn(Port());
  ASSERT_TRUE(conn.Connected());
  std::string batch;
  constexpr int kRequests = 500;
  for (int i = 0; i < kRequests; ++i) {
    batch += (i % 2 ? "GET /core/info" : "GET /health") + std::string(" HTTP/1.1\r\n") + Host() + "\r\n";
  }
  // A malformed request at the end: everything before it is answered, then it is refused.
  batch += "GET /health HTTP/1.1\r\n" + Host() + "Bad Name: v\r\n\r\n";
  ASSERT_TRUE(conn.Send(batch));
  for (int i = 0; i < kRequests; ++i) {
    auto a = conn.ReadAnswer(10s);
    ASSERT_TRUE(a) << "answer " << i;
    ASSERT_EQ(a->status, 200) << "answer " << i;
    ASSERT_EQ(a->body == "OK", i % 2 == 0) << "answer " << i << ": " << a->body;
  }
  auto refused = conn.ReadAnswer(10s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_TRUE(conn.WaitClosed(5s));
}

// Clients that hold connections open and trickle their request a byte at a time get no more than
// the read limit for the whole request, and meanwhile everyone else is served.
TEST_F(HttpBadInputTest, SlowAndIdleClientsDoNotStopServing) {
  constexpr int kSlow = 64;
  constexpr int kIdle = 200;
  std::vector<std::unique_ptr<RawConnection>> slow, idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawConnection>(Port()));
    ASSERT_TRUE(idle.back()->Connected());
  }
  const std::string head = "GET /health HTTP/1.1\r\n" + Host() + "X-Slow: ";
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(Port()));
    ASSERT_TRUE(slow.back()->Connected());
    ASSERT_TRUE(slow.back()->Send(head));
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<bool> closed(kSlow, false);
  int open = kSlow;
  int served = 0;
  while (open > 0 && std::chrono::steady_clock::now() - start < kReadTimeout + 10s) {
    for (int i = 0; i < kSlow; ++i) {
      if (closed[i]) continue;
      if (!slow[i]->Send("a") || slow[i]->WaitClosed(1ms)) {
        closed[i] = true;
        --open;
      }
    }
    auto t0 = std::chrono::steady_clock::now();
    auto health = HttpRequest(Port(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Well below the read limit that a server busy with the slow clients would make it wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    ++served;
    std::this_thread::sleep_for(500ms);
  }
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(open, 0) << "slow clients still connected after "
                     << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  EXPECT_GE(took, kReadTimeout - 1s);
  EXPECT_GT(served, 10);
}

// Requests the server refuses with a definite answer before reading them whole: fields too long
// for its fields container (in the header or the chunked trailer), chunk framing that never ends,
// and framing it cannot read unambiguously.
TEST_F(HttpBadInputTest, OversizedFieldsAndAmbiguousFramingAreAnswered) {
  const std::string post = std::string("POST ") + kJsonEndpoint + " HTTP/1.1\r\n" + Host();
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string field_value(65534, 'a');
  std::string trailer_lines;
  while (trailer_lines.size() <= 2 * kHeaderLimit) trailer_lines += "X-T: v\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"header value of 65534 bytes", "GET /health HTTP/1.1\r\n" + Host() + "X-A: " + field_value + "\r\n\r\n", 431},
      {"header name of 65534 bytes", "GET /health HTTP/1.1\r\n" + Host() + field_value + ": v\r\n\r\n", 431},
      {"header value of 65533 bytes", "GET /core/info HTTP/1.1\r\n" + Host() + "X-A: " +
                                          std::string(65533, 'a') + "\r\nConnection: close\r\n\r\n", 200},
      {"trailer value of 65534 bytes", chunked + "3\r\nabc\r\n0\r\nX-T: " + field_value + "\r\n\r\n", 431},
      {"trailer name of 65534 bytes", chunked + "3\r\nabc\r\n0\r\n" + field_value + ": v\r\n\r\n", 431},
      {"unterminated chunk-size line", chunked + std::string(3 * kHeaderLimit, '1'), 413},
      {"endless chunk extension", chunked + "3;" + std::string(3 * kHeaderLimit, 'e'), 413},
      {"endless trailer section", chunked + "3\r\nabc\r\n0\r\n" + trailer_lines, 413},
      {"chunked then identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"unknown coding xchunked", post + "Transfer-Encoding: xchunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
      {"two Host headers, loopback first",
       "GET /health HTTP/1.1\r\n" + Host() + "Host: attacker.example\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(Port());
    ASSERT_TRUE(conn.Connected());
    (void)conn.Send(c.request);  // may fail part-way once the server has refused
    auto answer = conn.ReadAnswer(10s);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, c.status) << answer->headers;
    auto health = HttpRequest(Port(), "GET", "/health");
    ASSERT_TRUE(health) << "the backend stopped serving";
    EXPECT_EQ(health->status, 200);
  }
}

// JSON bodies are bounded in values and bytes whatever content type they claim, and the bodies of
// all requests in flight together: past either bound the request is refused 413.
TEST_F(HttpBadInputTest, BodyMemoryIsBounded) {
  std::string many = "[";
  while (many.size() < (10u << 20)) many += "{},";
  many.back() = ']';
  const std::string long_text = R"({"a":")" + std::string(17u << 20, 'x') + R"("})";
  struct Case {
    const char* name;
    std::string content_type;
    const std::string& body;
  };
  const std::vector<Case> cases = {
      {"10 MB of empty objects as text", "text/plain", many},
      {"10 MB of empty objects as JSON", "application/json", many},
      {"17 MiB JSON string", "application/json", long_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = HttpRequest(Port(), "POST", "/core/parameters", c.body, {"Content-Type: " + c.content_type});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 413) << a->body.substr(0, 200);
  }

  // Five bodies of 60 MiB at once go past the 256 MiB held for requests in flight.
  constexpr size_t kEach = 60u << 20;
  const std::string part(1u << 20, 'b');
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < 5; ++i) {
    conns.push_back(std::make_unique<RawConnection>(Port()));
    ASSERT_TRUE(conns.back()->Connected());
    ASSERT_TRUE(conns.back()->Send(std::string("POST /core/nothing HTTP/1.1\r\n") + Host() +
                                   "Content-Type: application/octet-stream\r\nContent-Length: " +
                                   std::to_string(kEach) + "\r\n\r\n"));
  }
  int refused = 0;
  for (size_t sent = 0; sent + part.size() < kEach; sent += part.size()) {
    for (auto& c : conns) (void)c->Send(part);
  }
  for (auto& c : conns) {
    (void)c->Send(part.substr(0, part.size() - 1));
    (void)c->Send("b");
    auto a = c->ReadAnswer(10s);
    if (a && a->status == 413) ++refused;
  }
  EXPECT_GE(refused, 1);
  EXPECT_LT(refused, 5);
}

// A web page on another site cannot act through the backend: requests of any method that carry a
// foreign Origin, and requests the browser marks as cross-site or same-site without an allowed
// Origin, are refused before any handler runs; others pass.
TEST_F(HttpBadInputTest, ForeignPagesCannotAct) {
  const std::string refused = R"({"message":"Origin not allowed"})";
  struct Case {
    const char* name;
    std::string method, target, body;
    std::vector<std::string> headers;
    bool refused;
  };
  const std::string form_boundary = "Content-Type: multipart/form-data; boundary=XyZ";
  const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"rate\"\r\n\r\n5\r\n--XyZ--\r\n";
  const std::vector<Case> cases = {
      {"text/plain POST from a foreign origin", "POST", "/core/parameters", R"([{"key":"evil","value":"x"}])",
       {"Origin: http://evil.example", "Content-Type: text/plain"}, true},
      {"form POST from a foreign origin", "POST", "/core/templates/copy/1", "a=b",
       {"Origin: http://evil.example", "Content-Type: application/x-www-form-urlencoded"}, true},
      {"multipart POST from a foreign origin", "POST", "/core/reviews", form,
       {"Origin: http://evil.example", form_boundary}, true},
      {"DELETE with Origin null", "DELETE", "/core/notifications/1", "", {"Origin: null"}, true},
      {"cross-site GET without Origin (an image tag)", "GET", "/core/credentials/db/verify/1", "",
       {"Sec-Fetch-Site: cross-site"}, true},
      {"same-site GET from another local port", "GET", "/core/info", "",
       {"Sec-Fetch-Site: same-site", "Origin: http://localhost:3000"}, true},
      {"cross-site GET from the interface's origin", "GET", "/core/info", "",
       {"Sec-Fetch-Site: cross-site", "Origin: vorn://localhost"}, false},
      {"same-origin POST", "POST", "/core/parameters", "[]",
       {"Sec-Fetch-Site: same-origin", "Content-Type: application/json"}, false},
      {"GET that acts, with a foreign Origin and no fetch metadata", "GET",
       "/core/credentials/db/verify/1", "", {"Origin: http://evil.example"}, true},
      {"GET with a foreign Origin and no fetch metadata", "GET", "/core/info", "",
       {"Origin: http://evil.example"}, true},
      {"POST from the backend's own origin", "POST", "/core/parameters", "[]",
       {"Origin: http://127.0.0.1:" + std::to_string(Port()), "Content-Type: application/json"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = HttpRequest(Port(), c.method, c.target, c.body, c.headers);
    ASSERT_TRUE(a);
    if (c.refused) {
      EXPECT_EQ(a->status, 400);
      EXPECT_EQ(a->body, refused + "\n");
    } else {
      EXPECT_EQ(a->body.find(refused), std::string::npos) << a->body;
    }
  }
  // The refused text/plain POST changed nothing.
  auto params = HttpRequest(Port(), "GET", "/core/parameters");
  ASSERT_TRUE(params);
  EXPECT_EQ(params->body.find("evil"), std::string::npos) << params->body;
}

// While a write holds the backend's connection, waiting for a lock another program holds,
// /health still answers at once: its check reads the file on a connection of its own, and no
// lookup of the current user runs before it.
TEST_F(HttpBadInputTest, HealthAnswersWithinItsLimitWhileTheDatabaseIsBusy) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(backend_->DbPath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // A write that waits for the lock while it holds the backend's connection.
  auto writer = std::async(std::launch::async, [] {
    return HttpRequest(Port(), "PUT", "/core/user/settings", R"({"theme":"DARK"})",
                       {"Content-Type: application/json"});
  });
  std::this_thread::sleep_for(500ms);
  auto t0 = std::chrono::steady_clock::now();
  auto health = HttpRequest(Port(), "GET", "/health");
  auto took = std::chrono::steady_clock::now() - t0;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  writer.wait();
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "OK");
  EXPECT_LT(took, 1500ms);
}

int64_t CreateSilentCredential(uint16_t port, uint16_t silent_port) {
  auto created = HttpRequest(port, "POST", "/core/credentials/db",
                             R"({"name":"silent )" + std::to_string(silent_port) +
                                 R"(","properties":{"url":"postgres://u:p@127.0.0.1:)" +
                                 std::to_string(silent_port) + R"(/db?sslmode=disable"}})",
                             {"Content-Type: application/json"});
  if (!created || created->status != 200) return -1;
  std::smatch m;
  if (!std::regex_search(created->body, m, std::regex(R"("id":(\d+))"))) return -1;
  return std::stoll(m[1]);
}

// Slow handlers (verifying credentials of a server that never answers) do not hold up the cheap
// endpoints, and a client that hangs up stops its request: the verify ends long before its own
// 15 s limit.
TEST_F(HttpBadInputTest, SlowRequestsDoNotHoldUpCheapOnesAndHangUpsCancel) {
  SilentServer silent;
  const int64_t id = CreateSilentCredential(Port(), silent.Port());
  ASSERT_GT(id, 0);
  const std::string verify = "GET /core/credentials/db/verify/" + std::to_string(id) + " HTTP/1.1\r\n" + Host() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(Port()));
    ASSERT_TRUE(slow.back()->Connected());
    ASSERT_TRUE(slow.back()->Send(verify));
  }
  std::this_thread::sleep_for(500ms);
  for (const char* path : {"/health", "/core/info", "/health", "/core/info"}) {
    auto t0 = std::chrono::steady_clock::now();
    auto a = HttpRequest(Port(), "GET", path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->status, 200) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s) << path;
  }
  // Every slow client hangs up: their verifies stop, and the worker pool is free again well
  // before the 15 s the verifies would have waited.
  auto t0 = std::chrono::steady_clock::now();
  slow.clear();
  std::optional<HttpAnswer> after;
  while (std::chrono::steady_clock::now() - t0 < 10s) {
    after = HttpRequest(Port(), "GET", "/core/credentials/db/" + std::to_string(id));
    if (after && after->body.find("context canceled") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(after);
  EXPECT_NE(after->body.find("context canceled"), std::string::npos) << after->body;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

// CPU seconds a process has used (user and system).
double CpuSeconds(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The soft descriptor limit is raised to the hard one at start-up; at the limit, accepting backs
// off instead of spinning, and serving resumes once connections close.
TEST(HttpDescriptorLimitTest, RaisedAtStartAndAcceptBacksOffAtTheLimit) {
  {
    Backend raised(VORN_BINARY);
    raised.SetLauncher({"/usr/bin/prlimit", "--nofile=128:4096"});
    ASSERT_TRUE(raised.Start()) << raised.Err();
    std::string limits = ReadFile("/proc/" + std::to_string(raised.Pid()) + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max open files\s+4096\s+4096)"))) << limits;
    EXPECT_EQ(raised.Stop(), std::optional<int>(0));
  }
  Backend b(VORN_BINARY);
  b.SetLauncher({"/usr/bin/prlimit", "--nofile=64:64"});
  ASSERT_TRUE(b.Start()) << b.Err();
  std::vector<std::unique_ptr<RawConnection>> conns;
  for (int i = 0; i < 100; ++i) conns.push_back(std::make_unique<RawConnection>(b.Port()));
  std::this_thread::sleep_for(300ms);
  double before = CpuSeconds(b.Pid());
  std::this_thread::sleep_for(2s);
  double used = CpuSeconds(b.Pid()) - before;
  EXPECT_LT(used, 0.5) << "CPU seconds in 2 s at the descriptor limit";
  conns.clear();
  EXPECT_TRUE(WaitHealthy(b.Port(), 5s));
  EXPECT_EQ(b.Stop(), std::optional<int>(0)) << b.Err();
  EXPECT_EQ(b.SanitizerReport(), "");
}

}  // namespace
}  // namespace vorn::testing
