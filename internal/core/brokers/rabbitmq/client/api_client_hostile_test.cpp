// The management client against a server that answers badly: a body without end, an answer far
// larger than any real one, members of the wrong type, a cut or deeply nested answer, a drip, a
// length claimed and never sent. Each call fails with an error that names what went wrong, within
// the client's time limit, and takes no more memory than the answer bound allows.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "internal/core/brokers/rabbitmq/client/api_client.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::rabbitmq::client {
namespace {

using namespace std::chrono_literals;
using testing::HostileHttpServer;
using testing::kMiB;

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RabbitApiClientHostileTest, BadAnswersFailWithinTheirBounds) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
    std::string error;  // the error begins so
  };
  const std::string too_large =
      fmt::format("request failed: answer larger than {} bytes", limits::kMaxAnswerBytes);
  const std::vector<Case> cases = {
      {"endless chunked body", HostileHttpServer::EndlessChunks(), too_large},
      {"60 MiB array", HostileHttpServer::ArrayOf("null", 12 << 20),
       fmt::format("decode queues: answer takes more than {} bytes of values",
                   limits::kMaxAnswerBytes)},
      {"an error answer of a 60 MiB array", HostileHttpServer::ArrayOf("null", 12 << 20, 500),
       "unexpected status: 500"},
      {"a body over the bound", HostileHttpServer::ArrayOf("\"abcdefgh\"", 7 << 20), too_large},
      {"a member of the wrong type", HostileHttpServer::Answer(200, R"([{"name":5}])"),
       "decode queues: json: cannot unmarshal number into field \"name\" of type string"},
      {"an item that is no record", HostileHttpServer::Answer(200, R"([7])"),
       "decode queues: json: cannot unmarshal number into field \"queue\" of type object"},
      {"a record where a list belongs", HostileHttpServer::Answer(200, R"({"name":"q"})"),
       "decode queues: json: cannot unmarshal object into field \"list\" of type array"},
      {"a cut answer", HostileHttpServer::Answer(200, R"([{"name":"q","vhost":)"),
       "decode queues: unexpected end of JSON input"},
      {"deep nesting", HostileHttpServer::Answer(200, Repeat("[", 100000)),
       "decode queues: answer nested deeper than 512 levels"},
  };
  ApiClient api;
  for (const auto& c : cases) {
    auto o = testing::CallAgainst(
        c.shape, [&](const std::string& url) { return api.GetAllQueues({}, url, "/", "u", "p"); });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error.rfind(c.error, 0), 0u) << c.name << ": " << o.error;
    EXPECT_LT(o.took, 20s) << c.name;
    EXPECT_LE(o.heap_growth, testing::kHostileAnswerHeapBound) << c.name;
    std::cout << c.name << ": peak heap growth " << o.heap_growth / kMiB << " MiB, "
              << o.body_bytes_sent / kMiB << " MiB sent\n";
  }
}

TEST(RabbitApiClientHostileTest, SlowAnswersEndAtTheCallsTimeLimit) {
  ApiClient api(ApiClient::Limits{1000ms, 1000ms});
  for (const auto& c : testing::SlowShapes("[]")) {
    auto o = testing::CallAgainst(
        c.shape, [&](const std::string& url) { return api.GetAllQueues({}, url, "/", "u", "p"); });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error.rfind("request failed: ", 0), 0u) << c.name << ": " << o.error;
    EXPECT_NE(o.error.find("timed out"), std::string::npos) << c.name << ": " << o.error;
    EXPECT_GE(o.took, 900ms) << c.name;
    EXPECT_LT(o.took, 5s) << c.name;
    EXPECT_LE(o.heap_growth, testing::kSlowAnswerHeapBound) << c.name;
  }
}

TEST(RabbitApiClientHostileTest, APurgeAnswerOfTheWrongShapeIsAnError) {
  struct Case {
    std::string body;
    std::string error;  // empty: the count is read
    int64_t purged = 0;
  };
  const std::vector<Case> cases = {
      {R"({"purged":3})", "", 3},
      {"", "", 0},
      {R"({"purged":"3"})",
       "decode purge: json: cannot unmarshal string into field \"purged\" of type int64"},
      {R"([1])", "decode purge: json: cannot unmarshal array into field \"purge\" of type object"},
      {"<html>", "decode purge: invalid character '<' looking for beginning of value"},
  };
  ApiClient api;
  for (const auto& c : cases) {
    HostileHttpServer server(HostileHttpServer::Answer(200, c.body));
    auto n = api.PurgeQueue({}, server.URL(), "/", "q", "u", "p");
    if (c.error.empty()) {
      ASSERT_TRUE(n) << c.body << ": " << n.error().Text();
      EXPECT_EQ(*n, c.purged) << c.body;
      continue;
    }
    ASSERT_FALSE(n) << c.body;
    EXPECT_EQ(n.error().Text(), c.error) << c.body;
  }
}

}  // namespace
}  // namespace vorn::rabbitmq::client
