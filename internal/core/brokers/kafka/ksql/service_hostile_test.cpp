// ksqlDB queries against a server that answers badly: an answer that is no query result is an
// error that tells what came, and a result cut at its bounds says so, within the answer bounds.
#include <gtest/gtest.h>

#include <iostream>

#include "internal/core/brokers/kafka/ksql/decode.hpp"
#include "internal/core/brokers/kafka/ksql/fake_ksql_test_support.hpp"
#include "internal/core/brokers/kafka/ksql/service.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "tests/support/gzip_bomb.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::kafka::ksql {
namespace {

using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

std::shared_ptr<testing::FakeLookup> LookupAt(std::string url) {
  auto lookup = std::make_shared<testing::FakeLookup>();
  lookup->Put("k", [&](KafkaBroker& b) {
    KsqlDbProperties p;
    p.url = url;
    b.ksql_db_properties = p;
  });
  return lookup;
}

// The query's answer as the API writes it, and what the call took.
struct Queried {
  std::string answer;
  std::string error;  // the result's error
  size_t heap_growth = 0;
};
Queried Query(HostileHttpServer::Shape shape) {
  HostileHttpServer server(std::move(shape));
  Service svc(LookupAt(server.URL()));
  Queried out;
  out.heap_growth = vorn::testing::PeakHeapGrowth([&] {
    auto r = svc.ExecuteQuery(CallContext(), "k", "SELECT * FROM t WHERE id = 1;");
    out.answer = r ? *json::Encode(*r) : "failed: " + r.error().Text();
    if (r && r->error) out.error = *r->error;
  });
  return out;
}

TEST(KsqlHostileTest, AnAnswerThatIsNoQueryResultIsAnErrorTellingWhatCame) {
  const std::string gzip = vorn::testing::GzipOfZeros(1000);
  const struct {
    std::string name, body, error;
  } cases[] = {
      {"gzip bytes", gzip, std::to_string(gzip.size()) + " bytes of binary data"},
      {"an HTML page", "<html><body>Bad gateway</body></html>\n",
       "<html><body>Bad gateway</body></html>"},
      {"an object of other members", R"({"a":1})", R"({"a":1})"},
      {"nothing", "", "an empty answer"},
  };
  for (const auto& c : cases) {
    auto q = Query(HostileHttpServer::Answer(200, c.body));
    EXPECT_EQ(q.error, "the answer holds no query result: " + c.error)
        << c.name << ": " << q.answer;
    EXPECT_EQ(q.answer.find("\"rows\""), std::string::npos) << c.name;
    EXPECT_LE(q.heap_growth, vorn::testing::kSlowAnswerHeapBound) << c.name;
  }
}

TEST(KsqlHostileTest, AResultCutAtItsBoundsIsMarked) {
  const std::string header = R"([{"header":{"schema":"`ID` STRING"}},)"
                             "\n";
  const std::string row = R"({"row":{"columns":[")" + std::string(200, 'x') + R"("]}},)" + "\n";
  // Without end: cut at kMaxQueryBody. 6000 rows: cut at kMaxQueryRows.
  HostileHttpServer::Shape endless = HostileHttpServer::EndlessChunks(row);
  endless.first = header;
  std::string rows = header;
  for (int i = 0; i < 6000; ++i) rows += row;
  rows += "]";
  for (auto& shape : {endless, HostileHttpServer::Answer(200, rows)}) {
    auto q = Query(shape);
    EXPECT_EQ(q.answer.rfind(R"({"columns":[{"columnName":"ID"}],"rows":[{"values":["xx)", 0), 0u)
        << q.answer.substr(0, 200);
    EXPECT_NE(q.answer.find(R"(]}],"truncated":true})"), std::string::npos)
        << q.answer.substr(q.answer.size() - 100);
    EXPECT_LE(q.heap_growth, vorn::testing::kHostileAnswerHeapBound);
    std::cout << "a cut result: peak heap growth " << q.heap_growth / kMiB << " MiB\n";
  }
}

}  // namespace
}  // namespace vorn::kafka::ksql
