// The clients that read a Kafka cluster's companion services over the shared HTTP transport
// (Schema Registry, Kafka Connect, ksqlDB, the nodes' Prometheus metrics) against a server that
// answers badly: a body without end or over the answer bound ends the transfer there, an answer of
// a huge count of values fails its decoder before they are built, a cut or deeply nested answer is
// a decoding error, and a drip or silence ends at the call's time limit. Every call fails with a
// text naming what went wrong, taking no more memory than the bounds allow.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>

#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/brokers/kafka/connect/client.hpp"
#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/core/brokers/kafka/ksql/decode.hpp"
#include "internal/core/brokers/kafka/schemaregistry/client.hpp"
#include "internal/core/brokers/kafka/service/cluster_service.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::kafka::ecosystem {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

// One client: its name and one call of it against a server at `url` within `limit`.
struct Reader {
  std::string name;
  std::function<Status(const std::string& url, std::chrono::milliseconds limit)> call;
};

// Fetches `url` over the transport and reads the body with `decode`.
template <class Decode>
Status Fetch(const std::string& url, std::chrono::milliseconds limit, Decode decode) {
  VORN_ASSIGN_OR_RETURN(auto client, HttpClient::New(url, std::nullopt, limit));
  HttpRequest req;
  req.url = url + "/x";
  VORN_ASSIGN_OR_RETURN(auto resp, client->Do(CallContext(), req));
  return decode(resp.body);
}

std::vector<Reader> Readers() {
  auto status = [](const auto& r) -> Status {
    if (!r) return Fail(r.error());
    return {};
  };
  return {
      {"schema registry",
       [](const std::string& url, std::chrono::milliseconds limit) -> Status {
         KafkaSchemaRegistryProperties p;
         p.url = url;
         VORN_ASSIGN_OR_RETURN(auto c, schemaregistry::Client::New(p));
         c->Http().SetTimeout(limit);
         VORN_TRY(c->GetAllSubjects(CallContext(), std::nullopt));
         return {};
       }},
      {"kafka connect",
       [=](const std::string& url, std::chrono::milliseconds limit) {
         return Fetch(url, limit,
                      [&](const std::string& b) { return status(connect::ParseStringConfig(b)); });
       }},
      {"kafka connect names",
       [](const std::string& url, std::chrono::milliseconds limit) -> Status {
         KafkaConnectProperties p;
         p.url = url;
         VORN_ASSIGN_OR_RETURN(auto c, connect::Client::New(p));
         c->Http().SetTimeout(limit);
         VORN_TRY(c->ListConnectorNames(CallContext()));
         return {};
       }},
      {"ksqldb",
       [=](const std::string& url, std::chrono::milliseconds limit) {
         return Fetch(url, limit,
                      [&](const std::string& b) { return status(ksql::ParseQueriesResponse(b)); });
       }},
  };
}

TEST(EcosystemHostileTest, BadAnswersFailWithinTheirBounds) {
  struct Case {
    std::string name;
    HostileHttpServer::Shape shape;
    std::string error;       // the error holds this
    bool transport = false;  // ended by the transport all readers share: tried with the first
  };
  const std::string too_large = fmt::format("answer larger than {} bytes", limits::kMaxAnswerBytes);
  std::vector<Case> cases = {
      {"endless chunked body", HostileHttpServer::EndlessChunks(), too_large, true},
      {"a body over the bound", HostileHttpServer::ArrayOf("\"abcdefgh\"", 7 << 20), too_large,
       true},
  };
  for (auto& u : vorn::testing::UndecodableShapes()) {
    cases.push_back({std::move(u.name), std::move(u.shape), std::move(u.error)});
  }
  const std::vector<Reader> readers = Readers();
  for (const Reader& reader : readers) {
    for (const auto& c : cases) {
      if (c.transport && &reader != &readers.front()) continue;
      auto o = vorn::testing::CallAgainst(
          c.shape, [&](const std::string& url) { return reader.call(url, 30s); });
      std::string where = reader.name + ", " + c.name;
      ASSERT_FALSE(o.ok) << where;
      EXPECT_NE(o.error.find(c.error), std::string::npos) << where << ": " << o.error;
      EXPECT_LT(o.took, 20s) << where;
      EXPECT_LE(o.heap_growth, vorn::testing::kHostileAnswerHeapBound) << where;
      std::cout << where << ": peak heap growth " << o.heap_growth / kMiB << " MiB\n";
    }
  }
}

TEST(EcosystemHostileTest, SlowAnswersEndAtTheCallsTimeLimit) {
  for (const Reader& reader : Readers()) {
    for (const auto& c : vorn::testing::SlowShapes("[]")) {
      auto o = vorn::testing::CallAgainst(
          c.shape, [&](const std::string& url) { return reader.call(url, 1000ms); });
      std::string where = reader.name + ", " + c.name;
      ASSERT_FALSE(o.ok) << where;
      EXPECT_NE(o.error.find("context deadline exceeded"), std::string::npos)
          << where << ": " << o.error;
      EXPECT_GE(o.took, 900ms) << where;
      EXPECT_LT(o.took, 5s) << where;
      EXPECT_LE(o.heap_growth, vorn::testing::kSlowAnswerHeapBound) << where;
    }
  }
}

// The metrics of a node are read as far as the bounds allow, and no further.
TEST(EcosystemHostileTest, MetricsPastTheBoundsAreNotRead) {
  std::string name(200, 'm');
  std::string text;
  text.reserve(60 * kMiB);
  while (text.size() < 60 * kMiB) text += name + "{a=\"b\"} 1\n";
  std::vector<RawMetric> samples;
  size_t grew = vorn::testing::PeakHeapGrowth([&] { samples = ParsePrometheusText(text); });
  EXPECT_GT(samples.size(), 0u);
  EXPECT_LT(samples.size(), text.size() / (name.size() + 10));
  EXPECT_LE(grew, vorn::testing::kHostileAnswerHeapBound);
  std::cout << "60 MiB of metrics: " << samples.size() << " samples, peak heap growth "
            << grew / kMiB << " MiB\n";
}

}  // namespace
}  // namespace vorn::kafka::ecosystem
