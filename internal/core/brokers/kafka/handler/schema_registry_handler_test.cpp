/*
 * Sends HTTP-style requests through the installed routes and checks the answers together with what
 * a fake registry received. Each test gets a fresh fixture in which a real service and handler sit
 * between the route table and that registry. A test seeds the registry or makes one of its paths
 * fail, sends a request through Do, then compares status and body and, where it matters, the
 * recorded requests or the log.
 */
#include "internal/core/brokers/kafka/handler/schema_registry_handler.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/handler/ecosystem_routes_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/service.hpp"
#include "internal/platform/log/logger.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/operations.gen.hpp"

namespace vorn::kafka::handler {
namespace {

using testing::FakeLookup;
using testing::FakeRegistry;

class SchemaRegistryRoutesTest : public ::testing::Test {
 protected:
  // Two brokers cover both setups: "k" points at the fake registry's URL, "bare" has no registry
  // settings. The routes are installed last, once the slot holds its handler.
  void SetUp() override {
    lookup_->Put("k", [&](KafkaBroker& b) {
      KafkaSchemaRegistryProperties p;
      p.url = reg_.URL();
      b.schema_registry_properties = p;
    });
    lookup_->Put("bare", [](KafkaBroker&) {});
    svc_ = std::make_shared<schemaregistry::Service>(lookup_, log_.Logger());
    // As start-up does: the handler in the composite's slot, behind the generated table.
    routes_.composite.schema_registry_handler =
        std::make_shared<SchemaRegistryHandler>(svc_, log_.Logger());
    routes_.Install();
  }

  testing::Reply Do(std::string method, std::string target, std::string body = {}) {
    return routes_.Do(std::move(method), std::move(target), std::move(body));
  }

  FakeRegistry reg_;
  std::shared_ptr<FakeLookup> lookup_ = std::make_shared<FakeLookup>();
  // Declared before the service and the routes because the handler keeps its logger by reference
  // and members are destroyed in reverse order.
  testing::CapturedLog log_;
  std::shared_ptr<schemaregistry::Service> svc_;
  testing::StrictRoutes routes_;
  api::ServedOperations served_;
};

TEST_F(SchemaRegistryRoutesTest, EveryOperationIsServedByTheSlot) {
  auto st = served_.Check([&](std::string_view op) { return routes_.composite.Supplies(op); });
  EXPECT_TRUE(st) << (st ? "" : st.error().Text());
  int supplied = 0;
  for (const api::OperationInfo& op : api::kOperations) {
    if (op.area != "Schema Registry") continue;
    EXPECT_TRUE(routes_.composite.Supplies(op.name)) << op.name;
    ++supplied;
  }
  // Eleven is the number of operations the handler declares. The count also keeps the loop from
  // passing when no area name matches.
  EXPECT_EQ(supplied, 11);
}

TEST_F(SchemaRegistryRoutesTest, CreateListReadDelete) {
  const std::string base = "/core/kafka/sr/k/subjects";
  // %2F keeps the slash inside one path segment, so the subject is "a/b"; the recorded request
  // below shows it escaped again on its way to the registry.
  auto created = Do("POST", base + "/a%2Fb/versions",
                    R"({"schema":"{\"type\":\"object\",\"title\":\"T\"}","schemaType":"JSON"})");
  EXPECT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.body, "");
  EXPECT_EQ(reg_.Fixture().Lines().back(), "POST /subjects/a%2Fb/versions");

  // An unreadable page and a perPage of 0 are no errors: the one subject still comes back on one
  // page.
  auto list = Do("GET", base + "?page=x&perPage=0");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body,
            R"({"pageCount":1,"subjects":[{"availableVersions":[1],"compatibility":"BACKWARD",)"
            R"("latestVersion":1,"schemaType":"JSON","subject":"a/b"}]})");
  auto one = Do("GET", base + "/a%2Fb/versions/-1");
  EXPECT_EQ(one.status, 200);
  EXPECT_NE(one.body.find(R"("schemaId":1)"), std::string::npos) << one.body;
  auto structure = Do("GET", base + "/a%2Fb/versions/1/structure");
  EXPECT_EQ(structure.body,
            R"({"objects":[{"fields":[],"name":"T","type":"object"}],"pageCount":1})");

  auto modes = Do("POST", base + "/a%2Fb/versions/1/compatibility",
                  R"({"schema":"{\"type\":\"object\"}","schemaType":"JSON"})");
  EXPECT_EQ(modes.status, 200);
  // The first 12 characters are the bracket, the quoted mode and a comma, so at least one more
  // mode follows.
  EXPECT_EQ(modes.body.substr(0, 12), R"(["BACKWARD",)");

  EXPECT_EQ(Do("DELETE", base + "/a%2Fb/versions/1").status, 200);
  auto put = Do("PUT", base + "/a%2Fb/config", R"({"compatibility":"FULL"})");
  EXPECT_EQ(put.body, R"({"compatibility":"FULL"})");
  EXPECT_EQ(Do("DELETE", base + "/a%2Fb/config").body, "");
  EXPECT_EQ(Do("DELETE", base + "/a%2Fb").status, 200);
}

TEST_F(SchemaRegistryRoutesTest, ErrorStatuses) {
  reg_.Add("s", "{}");
  struct Case {
    std::string method, target, body;
    int status;
    std::string error;
  } cases[] = {
      {"GET", "/core/kafka/sr/k/subjects/s/versions/latest", "", 400, "invalid version"},
      {"POST", "/core/kafka/sr/k/subjects/s/versions/x/compatibility", "{bad", 400,
       "invalid version"},
      {"POST", "/core/kafka/sr/k/subjects/s/versions/1/compatibility", "{bad", 400, "invalid body"},
      {"PUT", "/core/kafka/sr/k/subjects/s/config", "{}", 500, "compatibility is required"},
      {"GET", "/core/kafka/sr/k/subjects/zz/versions/1", "", 404, "Subject 'zz' not found."},
      {"GET", "/core/kafka/sr/nope/subjects", "", 500, "kafka cluster not found: nope"},
      {"GET", "/core/kafka/sr/bare/subjects", "", 400,
       "schema registry is not configured for broker bare"},
      {"GET", "/core/kafka/sr/k/subjects/zz/versions", "", 400, "subject zz does not exist"},
  };
  // The version is checked before the body: "x" with "{bad" answers "invalid version", while 1
  // with "{bad" answers "invalid body".
  for (const auto& c : cases) {
    // Forgets earlier requests, so the emptiness check below speaks of this case alone.
    reg_.Fixture().Clear();
    auto r = Do(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status) << c.target << " " << r.body;
    EXPECT_EQ(r.body, R"({"error":")" + c.error + "\"}") << c.target;
    if (c.error == "compatibility is required") {
      EXPECT_TRUE(reg_.Fixture().Requests().empty());
    }
  }
  // Set after the table so that its cases do not meet this failure. The client sees 502, while the
  // log keeps the registry's own 503.
  reg_.FailPath("GET", "/subjects", 503, R"({"message":"down"})");
  auto r = Do("GET", "/core/kafka/sr/k/subjects");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, R"({"error":"down"})");
  EXPECT_NE(log_.Text().find("srCode"), std::string::npos);
  EXPECT_NE(log_.Text().find("503"), std::string::npos);
}

TEST_F(SchemaRegistryRoutesTest, NoCompatibleModeAnswersNull) {
  reg_.Add("s", "{}");
  reg_.FailPath("POST", "/compatibility/", 422, R"({"message":"x"})");
  auto r = Do("POST", "/core/kafka/sr/k/subjects/s/versions/1/compatibility", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "null");
  // The compatibility check must leave no extra subject behind in the registry.
  EXPECT_EQ(reg_.SubjectNames(), std::vector<std::string>{"s"});
}

}  // namespace
}  // namespace vorn::kafka::handler
