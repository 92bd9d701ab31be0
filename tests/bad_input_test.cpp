// Malformed and hostile requests against the real backend: each is refused with a 4xx answer or a
// closed connection, nothing answers 5xx or brings the server down, and it keeps serving.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/backend.hpp"
#include "tests/support/raw_http.hpp"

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

}  // namespace
}  // namespace vorn::testing
