// The Artemis client's reading of a Jolokia endpoint that answers badly, over the HTTP client it
// is given: an answer of a huge count of values fails its decoder before they are built, a cut or
// deeply nested answer is a decoding error, and a drip or silence ends at the call's time limit.
// Every call fails with a text naming what went wrong, taking no more memory than the bounds allow.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "internal/core/brokers/artemis/client/api_client.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::artemis::client {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

// Reads the connections list at `url` within `limit`, as the broker's client reads a Jolokia body.
Status ReadConnections(const std::string& url, std::chrono::milliseconds limit) {
  auto http = httpclient::Client::New(httpclient::ServiceOptions());
  httpclient::Request req;
  req.url = url + "/x";
  req.timeout = limit;
  VORN_ASSIGN_OR_RETURN(auto resp, httpclient::Answered(req, http->Do(req)));
  VORN_TRY(DecodeConnections(resp.body));
  return {};
}

TEST(ArtemisHostileTest, BadAnswersFailWithinTheirBounds) {
  for (const auto& c : vorn::testing::UndecodableShapes()) {
    auto o = vorn::testing::CallAgainst(
        c.shape, [&](const std::string& url) { return ReadConnections(url, 30s); });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
    EXPECT_LT(o.took, 20s) << c.name;
    EXPECT_LE(o.heap_growth, vorn::testing::kHostileAnswerHeapBound) << c.name;
    std::cout << c.name << ": peak heap growth " << o.heap_growth / kMiB << " MiB\n";
  }
}

TEST(ArtemisHostileTest, SlowAnswersEndAtTheCallsTimeLimit) {
  for (const auto& c : vorn::testing::SlowShapes("[]")) {
    auto o = vorn::testing::CallAgainst(
        c.shape, [&](const std::string& url) { return ReadConnections(url, 1000ms); });
    ASSERT_FALSE(o.ok) << c.name;
    EXPECT_NE(o.error.find("context deadline exceeded"), std::string::npos)
        << c.name << ": " << o.error;
    EXPECT_GE(o.took, 900ms) << c.name;
    EXPECT_LT(o.took, 5s) << c.name;
    EXPECT_LE(o.heap_growth, vorn::testing::kSlowAnswerHeapBound) << c.name;
  }
}

}  // namespace
}  // namespace vorn::artemis::client
