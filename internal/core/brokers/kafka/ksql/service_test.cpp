#include "internal/core/brokers/kafka/ksql/service.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "internal/core/brokers/kafka/ksql/fake_ksql_test_support.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "tests/support/gzip_bomb.hpp"
#include "tests/support/hostile_http.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::kafka::ksql {
namespace {

using namespace std::chrono_literals;
using vorn::testing::HostileHttpServer;
using vorn::testing::kMiB;

// A lookup with the broker "k" whose ksqlDB is at `url`.
std::shared_ptr<testing::FakeLookup> LookupAt(std::string url) {
  auto lookup = std::make_shared<testing::FakeLookup>();
  lookup->Put("k", [&](KafkaBroker& b) {
    KsqlDbProperties p;
    p.url = url;
    b.ksql_db_properties = p;
  });
  return lookup;
}

class KsqlServiceTest : public ::testing::Test {
 protected:
  testing::FakeKsql fake_;
  Service svc_{LookupAt(fake_.URL())};
  CallContext ctx_;
};

TEST_F(KsqlServiceTest, StatementsCreateThenListSearchAndSort) {
  auto results = svc_.ExecuteStatement(
      ctx_, "k",
      "CREATE STREAM PLAYLIST_EVENTS (id INT) WITH (kafka_topic='a;b');\nSHOW TOPICS;\n"
      "CREATE STREAM orders_raw (id INT); BAD;");
  ASSERT_TRUE(results) << results.error().Text();
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ(results->at(0).sql, "CREATE STREAM PLAYLIST_EVENTS (id INT) WITH (kafka_topic='a;b');");
  EXPECT_EQ(
      results->at(1).error,
      "unsupported command contains SHOW; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN");
  EXPECT_EQ(results->at(3).error, "ksqldb: line 1:1: mismatched input");
  // SHOW TOPICS was not sent.
  EXPECT_EQ(
      fake_.Statements(),
      (std::vector<std::string>{"CREATE STREAM PLAYLIST_EVENTS (id INT) WITH (kafka_topic='a;b');",
                                "CREATE STREAM orders_raw (id INT);", "BAD;"}));

  fake_.AddStream("b");
  fake_.AddStream("B");
  fake_.AddStream("a");
  auto all = svc_.ListStreams(ctx_, "k", "", "desc");  // lower case: ascending
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const auto& s : all->first) names.push_back(*s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "PLAYLIST_EVENTS", "a", "b", "orders_raw"}));
  auto desc = svc_.ListStreams(ctx_, "k", "", "DESC");
  EXPECT_EQ(*desc->first.front().name, "orders_raw");
  auto found = svc_.ListStreams(ctx_, "k", "ORDERS", std::nullopt);
  ASSERT_EQ(found->first.size(), 1u);
  EXPECT_EQ(found->first[0].name, "orders_raw");
  EXPECT_TRUE(svc_.ListStreams(ctx_, "k", " orders", std::nullopt)->first.empty());

  auto queries = svc_.ListQueries(ctx_, "k", "csas", "ASC");
  ASSERT_TRUE(queries);
  EXPECT_EQ(queries->first.front().id, "CSAS_A_2");

  EXPECT_TRUE(svc_.ExecuteStatement(ctx_, "k", " ; ; ")->empty());
}

TEST_F(KsqlServiceTest, ObjectStatementsQuoteTheirNames) {
  fake_.Fixture().Clear();
  EXPECT_TRUE(svc_.DeleteStream(ctx_, "k", "we`ird"));
  EXPECT_TRUE(svc_.DeleteTable(ctx_, "k", "t"));
  EXPECT_TRUE(svc_.DeleteQuery(ctx_, "k", "transient_x_1"));
  EXPECT_TRUE(svc_.PauseQuery(ctx_, "k", "Q"));
  EXPECT_TRUE(svc_.ResumeQuery(ctx_, "k", "Q"));
  auto missing = svc_.GetQuery(ctx_, "k", "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "ksqldb: Could not find query");
  EXPECT_FALSE(svc_.GetStream(ctx_, "k", "s"));
  EXPECT_EQ(fake_.Statements(),
            (std::vector<std::string>{"DROP STREAM `we``ird`;", "DROP TABLE `t`;",
                                      "TERMINATE `transient_x_1`;", "PAUSE `Q`;", "RESUME `Q`;",
                                      "EXPLAIN `nope`;", "DESCRIBE `s` EXTENDED;"}));
  auto seen = fake_.Fixture().Requests().at(0);
  EXPECT_EQ(seen.headers.Get("Content-Type"), "application/vnd.ksql.v1+json");
  EXPECT_EQ(seen.headers.Get("Accept"), "application/vnd.ksql.v1+json");
}

TEST_F(KsqlServiceTest, Queries) {
  EXPECT_EQ(svc_.ExecuteQuery(ctx_, "k", "  ").error().Text(), "empty ksql");
  fake_.SetQueryAnswer(400, R"({"message":"bad query"} )");
  auto refused = svc_.ExecuteQuery(ctx_, "k", "select 1;");
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused->error, R"({"message":"bad query"} )");
  fake_.SetQueryAnswer(
      200, "[{\"header\":{\"schema\":\"`ID` STRING\"}},\n{\"row\":{\"columns\":[\"1\"]}}]\n");
  auto ok = svc_.ExecuteQuery(ctx_, "k", "select * from s;");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*json::Encode(*ok), R"({"columns":[{"columnName":"ID"}],"rows":[{"values":["1"]}]})");
}

TEST_F(KsqlServiceTest, HugeQueryAnswerIsCutAndItsLastLineSkipped) {
  std::string row = "{\"row\":{\"columns\":[\"" + std::string(1 << 20, 'x') + "\"]}}\n";
  std::string body;
  while (body.size() < kMaxQueryBody + (4u << 20)) body += row;
  fake_.SetQueryAnswer(200, body);
  auto r = svc_.ExecuteQuery(ctx_, "k", "select * from s;");
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->rows);
  EXPECT_EQ(r->rows->size(), kMaxQueryBody / row.size());
}

// A push query's rows come in one answer; reading stops after the row cap.
TEST(KsqlPushQueryTest, EndsAtTheRowOrTimeCapAsASuccess) {
  testing::HttpFixture never([&](const testing::Seen&, http::Context& c) {
    std::string body = "[{\"header\":{\"schema\":\"`N` INT\"}},\n";
    for (int i = 0; i < 50; ++i) body += "{\"row\":{\"columns\":[" + std::to_string(i) + "]}},\n";
    return c.Blob(200, "application/vnd.ksql.v1+json", body + std::string(64 << 10, ' '));
  });
  Service svc(LookupAt(never.URL()));
  svc.SetPushLimits(10, 5s);
  auto r = svc.ExecuteQuery(CallContext(), "k", "SELECT * FROM s EMIT CHANGES;");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->error);
  ASSERT_TRUE(r->rows);
  EXPECT_EQ(r->rows->size(), 10u);
}

TEST(KsqlPushQueryTest, SilentServerEndsAtTheTimeCap) {
  vorn::testing::SilentServer silent;
  Service svc(LookupAt("http://127.0.0.1:" + std::to_string(silent.Port())));
  svc.SetPushLimits(10, 1s);
  auto start = std::chrono::steady_clock::now();
  auto r = svc.ExecuteQuery(CallContext(), "k", "SELECT * FROM s EMIT CHANGES;");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(r->rows);
}

// Against a server that answers badly (KsqlHostileTest): an answer that is no query result is an
// error that tells what came, and a result cut at its bounds says so, within the answer bounds.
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
