/*
 * Runs the Connect handler end to end: requests go through the generated routes into
 * ConnectHandler and a real connect::Service, which talks to a fake Kafka Connect server. One test
 * walks a connector from creation to deletion, and its steps depend on the state left by earlier
 * ones. The other checks the status and exact body of failures.
 */
#include "internal/core/brokers/kafka/handler/connect_handler.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/connect/fake_connect_test_support.hpp"
#include "internal/core/brokers/kafka/connect/service.hpp"
#include "internal/core/brokers/kafka/handler/ecosystem_routes_test_support.hpp"

namespace vorn::kafka::handler {
namespace {

// Broker "k" points at the fake server and "bare" exists without Connect properties. A name that
// was never put, such as "nope", exercises the unknown cluster case.
class ConnectOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lookup_->Put("k", [&](KafkaBroker& b) {
      KafkaConnectProperties p;
      p.url = fake_.URL();
      b.kafka_connect_properties = p;
    });
    lookup_->Put("bare", [](KafkaBroker&) {});
    // The slot is filled before Install, because Install builds the strict handler from the
    // composite.
    routes_.composite.connect_handler =
        std::make_shared<ConnectHandler>(std::make_shared<connect::Service>(lookup_));
    routes_.Install();
  }
  // Declared first and therefore destroyed last, so the fake server outlives the routes and the
  // service that call it.
  testing::FakeConnect fake_;
  std::shared_ptr<testing::FakeLookup> lookup_ = std::make_shared<testing::FakeLookup>();
  testing::StrictRoutes routes_;
};

TEST_F(ConnectOperationsTest, CreateThenListAndTheOwnAnswers) {
  const std::string base = "/core/kafka/connect/k";
  auto empty = routes_.Do("GET", base + "/connectors");
  EXPECT_EQ(empty.status, 200);
  // An empty list still counts as one page.
  EXPECT_EQ(empty.body, R"({"connectors":[],"pageCount":1})");
  auto defs = routes_.Do("GET", base + "/connector-plugins/demo.FileSink/config");
  EXPECT_EQ(defs.body, "null");

  // The number 1 sent for tasks.max comes back as the string "1".
  auto created = routes_.Do("POST", base + "/connectors/orders",
                            R"({"connector.class":"demo.FileSink","tasks.max":1})");
  EXPECT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(
      created.body,
      R"({"name":"orders","config":{"connector.class":"demo.FileSink","tasks.max":"1"},"type":"SINK"})");
  // With "orders" this makes 12 connectors. perPage=0 is not taken literally: a page size of 10
  // gives the expected 2 pages.
  for (int i = 0; i < 11; ++i) fake_.Put("c" + std::to_string(i), {});
  auto first = routes_.Do("GET", base + "/connectors?perPage=0");
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find(R"("pageCount":2)"), std::string::npos) << first.body;
  auto cfg = routes_.Do("GET", base + "/connectors/orders/config");
  EXPECT_EQ(cfg.body, R"({"connector.class":"demo.FileSink","tasks.max":"1"})");
  // The update replaces the whole configuration, so the earlier entries are gone, and the angle
  // brackets come back as JSON escapes.
  auto put = routes_.Do("PUT", base + "/connectors/orders/config", R"({"a":"<b>"})");
  EXPECT_EQ(
      put.body,
      R"({"name":"orders","config":{"a":"\u003cb\u003e"},"tasks":[{"connector":"orders","task":0}],"type":"SOURCE"})");
  EXPECT_EQ(routes_.Do("GET", base + "/connectors/orders").body,
            R"({"name":"orders","status":"RUNNING"})");

  // Clearing the recorded requests lets the check below prove that the GET route causes exactly
  // one POST to Connect.
  fake_.Fixture().Clear();
  auto restart = routes_.Do("GET", base + "/connectors/orders/tasks/3/restart");
  EXPECT_EQ(restart.status, 200);
  EXPECT_EQ(restart.body, "");
  EXPECT_EQ(fake_.Fixture().Lines(),
            std::vector<std::string>{"POST /connectors/orders/tasks/3/restart"});
  EXPECT_EQ(routes_.Do("GET", base + "/connectors/orders/tasks/x/restart").status, 400);
  // The request names the action PAUSE, whereas the fake then holds the resulting state PAUSED.
  EXPECT_EQ(routes_.Do("PUT", base + "/connectors/orders/state", R"({"state":"PAUSE"})").status,
            200);
  EXPECT_EQ(fake_.StateOf("orders"), "PAUSED");
  EXPECT_EQ(routes_.Do("DELETE", base + "/connectors/orders/offsets/reset").status, 200);
  EXPECT_EQ(routes_.Do("DELETE", base + "/connectors/orders").status, 200);
  // After the deletion the fake has no state for the name and reports an empty string.
  EXPECT_EQ(fake_.StateOf("orders"), "");
}

TEST_F(ConnectOperationsTest, FailuresAnswer400WithTheMessage) {
  // The cases cover a broker without Connect, an unknown cluster, an error passed on from Connect,
  // a missing state, and a lower-case state, which is refused because matching respects case.
  struct Case {
    std::string method, target, body, message;
  } cases[] = {
      {"POST", "/core/kafka/connect/bare/connectors/x", "{}",
       "kafka connect is not configured for broker bare"},
      {"GET", "/core/kafka/connect/nope/connectors", "", "kafka cluster not found: nope"},
      {"GET", "/core/kafka/connect/k/connectors/zz", "", "kafka connect: Connector zz not found"},
      {"PUT", "/core/kafka/connect/k/connectors/zz/state", "", "connector state is required"},
      {"PUT", "/core/kafka/connect/k/connectors/zz/state", R"({"state":"pause"})",
       "unsupported connector state"},
  };
  for (const auto& c : cases) {
    auto r = routes_.Do(c.method, c.target, c.body);
    EXPECT_EQ(r.status, 400) << c.target;
    EXPECT_EQ(r.body, R"({"message":")" + c.message + "\"}") << c.target;
  }
}

}  // namespace
}  // namespace vorn::kafka::handler
