// The HTTP client against a server whose answer body passes the bound: the transfer stops at the
// bound, the body is kept up to there, and the client's memory peaks at the bound and a little,
// however the body comes (chunks without end, or a length over the bound).
#include <gtest/gtest.h>

#include <iostream>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::httpclient {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

// What a body at its bound may take above the bound itself.
constexpr size_t kOverBound = 8 * kMiB;

TEST(HttpClientHostileTest, ABodyPastTheBoundStopsThereWithinTheBoundsMemory) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
    size_t max_body;
  };
  const std::vector<Case> cases = {
      {"endless chunked body", HostileHttpServer::EndlessChunks(), limits::kMaxAnswerBytes},
      {"a length over the bound", HostileHttpServer::ArrayOf("\"abcdefgh\"", 7 << 20),
       limits::kMaxAnswerBytes},
      {"endless chunked body, a bound of 5 MiB", HostileHttpServer::EndlessChunks(), 5 * kMiB},
  };
  auto client = Client::New();
  for (const auto& c : cases) {
    Response got;
    auto o = vorn::testing::CallAgainst(c.shape, [&](const std::string& url) -> Status {
      Request req;
      req.url = url + "/x";
      req.timeout = 30s;
      req.max_body = c.max_body;
      VORN_ASSIGN_OR_RETURN(got, client->Do(req));
      return {};
    });
    ASSERT_TRUE(o.ok) << c.name << ": " << o.error;
    EXPECT_EQ(got.end, End::kTooLarge) << c.name;
    EXPECT_EQ(got.body.size(), c.max_body) << c.name;
    EXPECT_LT(o.took, 20s) << c.name;
    EXPECT_LE(o.heap_growth, c.max_body + kOverBound) << c.name;
    std::cout << c.name << ": peak heap growth " << o.heap_growth / kMiB << " MiB\n";
  }
}

// A server that takes the connection and never starts the TLS handshake: the exchange ends at the
// handshake's limit (10 s unless the request says otherwise), not at the whole call's.
TEST(HttpClientHostileTest, ATlsHandshakeThatNeverStartsEndsAtItsLimit) {
  EXPECT_EQ(Request().tls_handshake_timeout, 10s);
  auto client = Client::New();
  for (const char* scheme : {"https", "HTTPS"}) {
    vorn::testing::SilentServer silent;
    Request req;
    req.url = std::string(scheme) + "://127.0.0.1:" + std::to_string(silent.Port()) + "/x";
    req.timeout = 30s;
    req.tls_handshake_timeout = 1s;
    Result<Response> got = Fail("not sent");
    const auto cost = vorn::testing::CostOf([&] { got = Answered(req, client->Do(req)); });
    ASSERT_FALSE(got) << scheme;
    EXPECT_NE(got.error().Text().find("context deadline exceeded (TLS handshake timed out after "
                                      "1000 ms)"),
              std::string::npos)
        << got.error().Text();
    EXPECT_GE(cost.took, 1s);
    EXPECT_LT(cost.took, 4s) << scheme;
    EXPECT_LE(cost.heap_growth, vorn::testing::kSlowAnswerHeapBound);
  }
}

// An answer whose header never ends (512 MiB of one header line): the exchange fails saying the
// header was too large, within a little memory.
TEST(HttpClientHostileTest, AHeaderWithoutEndFailsAsTooLarge) {
  HostileHttpServer::Shape shape;
  shape.head = "HTTP/1.1 200 OK\r\nX-Big: ";
  shape.piece = std::string(64 << 10, 'h');
  shape.times = 8192;
  auto client = Client::New();
  auto o = vorn::testing::CallAgainst(shape, [&](const std::string& url) {
    Request req;
    req.url = url + "/x";
    req.timeout = 30s;
    return Answered(req, client->Do(req));
  });
  ASSERT_FALSE(o.ok);
  EXPECT_NE(o.error.find(": the answer's header is too large ("), std::string::npos) << o.error;
  EXPECT_LT(o.took, 10s);
  EXPECT_LE(o.heap_growth, vorn::testing::kSlowAnswerHeapBound);
}

}  // namespace
}  // namespace vorn::httpclient
