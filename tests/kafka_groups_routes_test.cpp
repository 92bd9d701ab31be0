// The consumer-group routes of the running backend against the Kafka test broker: a broker added
// through the management routes, groups of real consumers, and the routes' texts and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/kafka_backend.hpp"
#include "tests/support/kafka_consumer.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;
namespace tk = vorn::testing::kafka;

class KafkaGroupsRoutesTest : public KafkaBackendTest<KafkaGroupsRoutesTest> {
 protected:
  static void SetUpTestSuite() {
    StartKafkaBackend(VORN_BINARY, "routes", 2);
    ASSERT_NE(registered_.find(R"("verified":true)"), std::string::npos) << registered_;

    tk::TopicSpec spec;
    spec.name = "orders";
    spec.partitions = 2;
    ASSERT_TRUE(cluster_->CreateTopic(spec));
    spec.name = "quiet";
    ASSERT_TRUE(cluster_->CreateTopic(spec));
    tk::ProduceTimed(cluster_->Bootstrap(), "orders", 2, 4);
    // Two groups that committed and left, and one that stays.
    for (const char* g : {"billing", "Audit"}) {
      tk::Consumer c(cluster_->Bootstrap(), g, "orders");
      ASSERT_TRUE(c.WaitAssigned());
      c.Commit("orders", {{0, 1}, {1, 3}});
    }
    active_ = new tk::Consumer(cluster_->Bootstrap(), "orders-app", "orders");
    ASSERT_TRUE(active_->WaitAssigned());
    for (int i = 0; i < 100 && (cluster_->GroupState("orders-app") != "Stable" ||
                                cluster_->GroupState("billing") != "Empty" ||
                                cluster_->GroupState("Audit") != "Empty");
         ++i) {
      std::this_thread::sleep_for(100ms);
    }
  }
  static void TearDownTestSuite() {
    delete active_;
    KafkaBackendTest::TearDownTestSuite();
  }
  static std::string Ids(const std::string& body) {
    std::string out;
    for (size_t at = body.find(R"("groupId":")"); at != std::string::npos;
         at = body.find(R"("groupId":")", at + 1)) {
      size_t from = at + 11;
      out += body.substr(from, body.find('"', from) - from) + ",";
    }
    return out;
  }

  static inline tk::Consumer* active_ = nullptr;
};

const std::string kBase = "/core/kafka/consumer-groups/routes";

TEST_F(KafkaGroupsRoutesTest, PagedListingQueryReading) {
  struct Case {
    std::string query;
    std::string ids;
    std::string page_count;
  } cases[] = {
      {"", "Audit,billing,orders-app,", R"("pageCount":1)"},
      {"?page=0&perPage=-5", "Audit,billing,orders-app,", R"("pageCount":1)"},
      {"?page=abc", "Audit,billing,orders-app,", R"("pageCount":1)"},
      {"?states=STABLE,%20EMPTY,,", "Audit,billing,orders-app,", R"("pageCount":1)"},
      {"?states=EMPTY", "Audit,billing,", R"("pageCount":1)"},
      {"?states=stable", "", R"("pageCount":0)"},
      {"?search=ORD", "orders-app,", R"("pageCount":1)"},
      {"?orderBy=STATE", "orders-app,", R"("pageCount":1)"},
      {"?orderBy=MEMBERS&sortOrder=DESC", "orders-app,", R"("pageCount":1)"},
      {"?orderBy=NAME&sortOrder=DESC", "orders-app,billing,Audit,", R"("pageCount":1)"},
      {"?perPage=2&page=2", "orders-app,", R"("pageCount":2)"},
      {"?perPage=2&page=9", "", R"("pageCount":2)"},
  };
  for (const auto& c : cases) {
    auto a = Call("GET", kBase + "/paged" + c.query);
    ASSERT_EQ(a.status, 200) << c.query << ": " << a.body;
    // Groups with equal keys come in no defined order: the listed ones come first.
    const std::string ids = Ids(a.body);
    EXPECT_EQ(ids.substr(0, c.ids.size()), c.ids) << c.query << ": " << a.body;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), ','),
              c.query.find("orderBy") != std::string::npos
                  ? 3
                  : std::count(c.ids.begin(), c.ids.end(), ','))
        << c.query << ": " << a.body;
    EXPECT_NE(a.body.find(c.page_count), std::string::npos) << c.query << ": " << a.body;
  }
  auto a = Call("GET", kBase + "/paged?search=billing");
  EXPECT_NE(a.body.find(R"("messagesBehind":4)"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(R"("coordinator":{"host":"127.0.0.1","id":)"), std::string::npos) << a.body;
  EXPECT_NE(Call("GET", kBase + "/paged?states=stable").body.find(R"("consumerGroups":[])"),
            std::string::npos);
}

TEST_F(KafkaGroupsRoutesTest, DetailAndTopicView) {
  auto detail = Call("GET", kBase + "/billing");
  ASSERT_EQ(detail.status, 200) << detail.body;
  EXPECT_NE(
      detail.body.find(
          R"({"currentOffset":1,"endOffset":4,"messagesBehind":3,"partition":0,"topic":"orders"})"),
      std::string::npos)
      << detail.body;
  EXPECT_NE(detail.body.find(R"("state":"EMPTY")"), std::string::npos) << detail.body;

  auto topic = Call("GET", kBase + "/topics/orders");
  ASSERT_EQ(topic.status, 200) << topic.body;
  EXPECT_EQ(Ids(topic.body), "Audit,billing,orders-app,") << topic.body;
  auto quiet = Call("GET", kBase + "/topics/quiet");
  ASSERT_EQ(quiet.status, 200);
  EXPECT_EQ(quiet.body, "[]\n");
}

TEST_F(KafkaGroupsRoutesTest, ResetAndDeletion) {
  auto not_json = Call("POST", kBase + "/Audit/offsets", "{not json");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body, "{\"error\":\"invalid request body\"}\n");
  auto wrong_type = Call("POST", kBase + "/Audit/offsets", R"({"partitions":"x"})");
  EXPECT_EQ(wrong_type.status, 400);

  auto empty = Call("POST", kBase + "/Audit/offsets");
  EXPECT_EQ(empty.status, 500);
  EXPECT_EQ(empty.body, "{\"error\":\"unknown resetType: \"}\n");

  auto active =
      Call("POST", kBase + "/orders-app/offsets", R"({"topic":"orders","resetType":"EARLIEST"})");
  EXPECT_EQ(active.status, 500);
  EXPECT_EQ(active.body,
            "{\"error\":\"group's offsets can be reset only if group is inactive, but group is in "
            "Stable state\"}\n");

  auto reset = Call("POST", kBase + "/Audit/offsets",
                    R"({"topic":"orders","resetType":"TIMESTAMP","resetToTimestamp":2500})");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(reset.body, "");
  auto after = Call("GET", kBase + "/Audit");
  EXPECT_NE(after.body.find(R"("currentOffset":2,"endOffset":4,"messagesBehind":2,"partition":0)"),
            std::string::npos)
      << after.body;
  EXPECT_NE(after.body.find(R"("currentOffset":2,"endOffset":4,"messagesBehind":2,"partition":1)"),
            std::string::npos)
      << after.body;

  auto busy = Call("DELETE", kBase + "/orders-app");
  EXPECT_EQ(busy.status, 500);
  EXPECT_NE(busy.body.find("failed to delete group orders-app: [68] "), std::string::npos)
      << busy.body;
  auto deleted = Call("DELETE", kBase + "/Audit");
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(deleted.body, "");
  EXPECT_EQ(Ids(Call("GET", kBase + "/paged?search=audit").body), "");
}

// A reset naming a partition the topic lacks is refused as input, naming the topic and the
// partition, and commits nothing.
TEST_F(KafkaGroupsRoutesTest, AResetNamingAPartitionTheTopicLacksIsRefused) {
  const std::string before = Call("GET", kBase + "/billing").body;
  for (const char* body :
       {R"({"topic":"orders","resetType":"EARLIEST","partitions":[0,7]})",
        R"({"topic":"orders","resetType":"OFFSET","partitionsOffsets":[{"partition":7,"offset":1}]})"}) {
    auto a = Call("POST", kBase + "/billing/offsets", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.body,
              "{\"error\":\"failed to resolve target offsets: topic orders has no partition 7\"}\n")
        << body;
  }
  EXPECT_EQ(Call("GET", kBase + "/billing").body, before);
}

TEST_F(KafkaGroupsRoutesTest, UnknownBrokerIsTheStoresError) {
  for (auto [method, target] : std::initializer_list<std::pair<const char*, std::string>>{
           {"GET", "/core/kafka/consumer-groups/nope/paged"},
           {"GET", "/core/kafka/consumer-groups/nope/topics/orders"},
           {"GET", "/core/kafka/consumer-groups/nope/g"},
           {"DELETE", "/core/kafka/consumer-groups/nope/g"},
           {"POST", "/core/kafka/consumer-groups/nope/g/offsets"}}) {
    auto a = Call(method, target);
    EXPECT_EQ(a.status, 500) << target;
    EXPECT_EQ(a.body, "{\"error\":\"kafka cluster not found: nope\"}\n") << target;
  }
}

}  // namespace
}  // namespace vorn::testing
