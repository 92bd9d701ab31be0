/*
 * Drives KsqlHandler through the generated routes with a real ksql::Service and a fake ksqlDB
 * server behind it. The first test covers paging, statements, queries and commands that succeed,
 * and the second compares failure answers word for word.
 */
#include "internal/core/brokers/kafka/handler/ksql_handler.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/handler/ecosystem_routes_test_support.hpp"
#include "internal/core/brokers/kafka/ksql/fake_ksql_test_support.hpp"
#include "internal/core/brokers/kafka/ksql/service.hpp"

namespace vorn::kafka::handler {
namespace {

// As in the Connect tests, "k" is a configured broker, "bare" has no ksqlDB properties, and "nope"
// is never registered.
class KsqlOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lookup_->Put("k", [&](KafkaBroker& b) {
      KsqlDbProperties p;
      p.url = fake_.URL();
      b.ksql_db_properties = p;
    });
    lookup_->Put("bare", [](KafkaBroker&) {});
    routes_.composite.ksql_handler =
        std::make_shared<KsqlHandler>(std::make_shared<ksql::Service>(lookup_));
    // Has to follow the slot assignment, since the routes are built over the composite at this
    // point.
    routes_.Install();
  }
  testing::FakeKsql fake_;
  std::shared_ptr<testing::FakeLookup> lookup_ = std::make_shared<testing::FakeLookup>();
  testing::StrictRoutes routes_;
};

TEST_F(KsqlOperationsTest, ListPagesAndRunOperations) {
  // Creates s100 to s122. At 10 per page that makes 3 pages, with s122 on the last one.
  for (int i = 0; i < 23; ++i) fake_.AddStream("s" + std::to_string(100 + i));
  auto p3 = routes_.Do("GET", "/core/ksqldb/streams/k?page=3&perPage=10");
  EXPECT_EQ(p3.status, 200);
  EXPECT_EQ(p3.body.find("warnings"), std::string::npos);
  EXPECT_NE(p3.body.find(R"("pageCount":3)"), std::string::npos) << p3.body;
  EXPECT_NE(p3.body.find("s122"), std::string::npos);
  // A page past the end is no error: the items are empty and the page count remains 3.
  auto p5 = routes_.Do("GET", "/core/ksqldb/streams/k?page=5&perPage=10");
  EXPECT_EQ(p5.body, R"({"items":[],"pageCount":3})");

  // Each statement gets its own entry, so the refused LIST does not undo the first one or change
  // the 200 status.
  auto created = routes_.Do("POST", "/core/ksqldb/k/statement",
                            R"({"ksql":"CREATE STREAM x (id INT); LIST STREAMS;"})");
  EXPECT_EQ(created.status, 200);
  EXPECT_EQ(
      created.body,
      R"([{"sql":"CREATE STREAM x (id INT);"},{"error":"unsupported command contains LIST; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN"}])");
  // Blank text yields an empty list for a statement, whereas the query operation refuses it with
  // "empty ksql".
  EXPECT_EQ(routes_.Do("POST", "/core/ksqldb/k/statement", R"({"ksql":"   "})").body, "[]");

  fake_.SetQueryAnswer(200, "{\"row\":{\"columns\":[1]}}\n");
  auto q = routes_.Do("POST", "/core/ksqldb/k/query", R"({"ksql":"select 1;"})");
  // The column value 1 is a number in the fake's answer and a string in ours.
  EXPECT_EQ(q.body, R"({"rows":[{"values":["1"]}]})");
  EXPECT_EQ(routes_.Do("PATCH", "/core/ksqldb/queries/k/Q1/pause").status, 200);
  EXPECT_EQ(routes_.Do("DELETE", "/core/ksqldb/tables/k/t").status, 200);
}

TEST_F(KsqlOperationsTest, FailuresAnswer400WithTheMessage) {
  // The empty string is caught by the handler's own check, while the blank text gets past it and
  // is refused further down with a different message.
  struct Case {
    std::string method, target, body, message;
  } cases[] = {
      {"POST", "/core/ksqldb/k/query", R"({"ksql":""})", "request body ksql is required"},
      {"POST", "/core/ksqldb/k/query", R"({"ksql":"  "})", "empty ksql"},
      {"POST", "/core/ksqldb/k/statement", "{}", "request body ksql is required"},
      {"GET", "/core/ksqldb/queries/k/nope", "", "ksqldb: Could not find query"},
      {"GET", "/core/ksqldb/tables/bare", "", "ksqldb is not configured for broker bare"},
      {"GET", "/core/ksqldb/streams/nope/s", "", "kafka cluster not found: nope"},
  };
  for (const auto& c : cases) {
    auto r = routes_.Do(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.target;
    EXPECT_EQ(r.body, R"({"message":")" + c.message + "\"}") << c.target;
  }
}

}  // namespace
}  // namespace vorn::kafka::handler
