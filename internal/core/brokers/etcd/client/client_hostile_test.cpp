// The etcd gateway client against a server that answers badly: an answer far larger than any
// real one, a body without end, entries of the wrong type, a cut or deeply nested answer, a drip
// and silence. Each call fails with an error that names the request and what went wrong, within
// its time limit, and takes no more memory than the answer bound allows.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::etcd::client {
namespace {

using namespace std::chrono_literals;
using testing::HostileHttpServer;
using testing::kMiB;

TEST(EtcdClientHostileTest, BadAnswersAreErrorsWithinTheirBounds) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
    std::string error;  // the error begins so
  };
  const std::string bytes_of_values = fmt::format(
      "etcd request /v3/kv/range: status 200: unreadable reply: answer takes more "
      "than {} bytes of values",
      limits::kMaxAnswerBytes);
  const std::vector<Case> cases = {
      {"60 MiB array", HostileHttpServer::ArrayOf("null", 12 << 20), bytes_of_values},
      {"endless chunked body", HostileHttpServer::EndlessChunks(),
       fmt::format("etcd request /v3/kv/range: answer larger than {} bytes",
                   limits::kMaxAnswerBytes)},
      {"an array for the reply", HostileHttpServer::Answer(200, R"([{"kvs":[]}])"),
       "etcd request /v3/kv/range: status 200: reply is array, not an object"},
      {"kvs of the wrong type", HostileHttpServer::Answer(200, R"({"kvs":"a2V5"})"),
       "etcd range: kvs is string, not an array"},
      {"an entry of the wrong type", HostileHttpServer::Answer(200, R"({"kvs":[1]})"),
       "etcd range: an entry of kvs is number, not an object"},
      {"an entry without a key", HostileHttpServer::Answer(200, R"({"kvs":[{"value":"dg=="}]})"),
       "etcd range: an entry of kvs has no base64 key"},
      {"a cut answer", HostileHttpServer::Answer(200, R"({"kvs":[{"key":)"),
       "etcd request /v3/kv/range: status 200: unreadable reply: unexpected end of JSON input"},
      {"deep nesting", HostileHttpServer::Answer(200, std::string(100000, '[')),
       "etcd request /v3/kv/range: status 200: unreadable reply: answer nested deeper than 512 "
       "levels"},
  };
  for (const auto& c : cases) {
    HostileHttpServer server(c.shape);
    auto client = Client::New(Config{.endpoint = server.URL()});
    Result<RangeReply> r;
    auto t0 = std::chrono::steady_clock::now();
    size_t grew = testing::PeakHeapGrowth([&] { r = client->Range("k", "", {}); });
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Text().rfind(c.error, 0), 0u) << c.name << ": " << r.error().Text();
    EXPECT_LT(took, 20s) << c.name;
    EXPECT_LE(grew, vorn::testing::kHostileAnswerHeapBound) << c.name;
    std::cout << c.name << ": peak heap growth " << grew / kMiB << " MiB\n";
  }

  // What a gateway answers for keys it has not (no kvs, or none) is an empty range.
  for (std::string body : {R"({"header":{},"count":"0"})", R"({"kvs":null})"}) {
    HostileHttpServer server(HostileHttpServer::Answer(200, body));
    auto r = Client::New(Config{.endpoint = server.URL()})->Range("k", "", {});
    ASSERT_TRUE(r) << body << ": " << r.error().Text();
    EXPECT_TRUE(r->kvs.empty()) << body;
  }
}

TEST(EtcdClientHostileTest, SlowAnswersEndAtTheCallsTimeLimit) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
  };
  const std::vector<Case> cases = {
      {"a byte every 200 ms",
       HostileHttpServer::Drip("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200ms)},
      {"a length claimed and never sent", HostileHttpServer::ClaimedLength(256 << 20, "{")},
      {"silence", HostileHttpServer::Silence()},
  };
  for (const auto& c : cases) {
    HostileHttpServer server(c.shape);
    auto client = Client::New(Config{.endpoint = server.URL()});
    Status st;
    auto t0 = std::chrono::steady_clock::now();
    size_t grew = testing::PeakHeapGrowth([&] { st = client->CheckStatus(1000ms, {}); });
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), "context deadline exceeded") << c.name;
    EXPECT_GE(took, 900ms) << c.name;
    EXPECT_LT(took, 5s) << c.name;
    EXPECT_LE(grew, vorn::testing::kSlowAnswerHeapBound) << c.name;
  }
}

}  // namespace
}  // namespace vorn::etcd::client
