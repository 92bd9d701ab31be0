// The Kafka topic routes of the running backend against the Kafka test broker: a broker
// registered (and so verified and handed over), the list, creation, details, configs, a config
// change, clone, recreate, deletion and the refusals of missing names; administration and details
// that follow the cluster's current topic, changed by another client or by the backend's sends.
#include <gtest/gtest.h>

#include <tuple>

#include <string>

#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/kafka_backend.hpp"

namespace vorn::testing {
namespace {

TEST(BackendKafkaTopicsTest, TopicRoutes) {
  kafka::ClusterOptions o;
  auto cluster = kafka::KafkaTestCluster::Start(o);
  ASSERT_TRUE(cluster);
  ASSERT_TRUE(cluster->CreateTopic(
      {.name = "orders", .partitions = 2, .configs = {{"retention.ms", "1000"}}}));
  Backend b(VORN_BINARY);
  ASSERT_TRUE(b.Start()) << b.Err();
  auto call = [&](const std::string& method, const std::string& target,
                  const std::string& body = "") {
    auto a = HttpRequest(b.Port(), method, target, body, {"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  };
  HttpAnswer added =
      call("POST", "/core/brokers/management",
           R"({"type":"KAFKA","name":"k","bootstrapServers":")" + cluster->Bootstrap() + R"("})");
  ASSERT_EQ(added.status, 201) << added.body;
  ASSERT_NE(added.body.find(R"("verified":true)"), std::string::npos) << added.body;

  HttpAnswer list = call("GET", "/core/topics/k");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find(R"("name":"orders")"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(R"("pageCount":1)"), std::string::npos) << list.body;

  HttpAnswer created = call("POST", "/core/topics/k", R"({"name":"made","partitions":0})");
  EXPECT_EQ(created.status, 201) << created.body;
  EXPECT_NE(created.body.find(R"("partitionCount":1)"), std::string::npos) << created.body;

  HttpAnswer changed =
      call("PATCH", "/core/topics/k/orders", R"({"configs":{"cleanup.policy":"compact"}})");
  EXPECT_EQ(changed.status, 200) << changed.body;
  HttpAnswer configs = call("GET", "/core/topics/k/orders/config");
  EXPECT_EQ(configs.status, 200);
  // The change kept the other override.
  EXPECT_NE(
      configs.body.find(R"("name":"retention.ms","source":"DYNAMIC_TOPIC_CONFIG","value":"1000")"),
      std::string::npos)
      << configs.body;

  // Values a cluster refuses come back refused, with the cluster's reason.
  for (auto [method, target, body] :
       std::initializer_list<std::tuple<const char*, const char*, const char*>>{
           {"POST", "/core/topics/k", R"({"name":"bad","configs":{"cleanup.policy":"nonsense"}})"},
           {"PATCH", "/core/topics/k/orders", R"({"configs":{"min.insync.replicas":"-5"}})"}}) {
    HttpAnswer refused = call(method, target, body);
    EXPECT_GE(refused.status, 400) << body;
    EXPECT_NE(refused.body.find("Invalid value"), std::string::npos) << refused.body;
  }
  EXPECT_EQ(cluster->HighWatermark("bad", 0), std::nullopt);  // nothing was created

  HttpAnswer cloned = call("POST", "/core/topics/k/orders/clone?newTopicName=copy");
  EXPECT_EQ(cloned.status, 201) << cloned.body;
  HttpAnswer noname = call("POST", "/core/topics/k/orders/clone");
  EXPECT_EQ(noname.status, 400);
  EXPECT_EQ(noname.body, R"({"error":"brokerName, topicName, and newTopicName are required"})"
                         "\n");

  HttpAnswer recreated = call("POST", "/core/topics/k/copy");
  EXPECT_EQ(recreated.status, 200) << recreated.body;
  EXPECT_NE(recreated.body.find(R"("partitionCount":2)"), std::string::npos) << recreated.body;

  HttpAnswer grown = call("PUT", "/core/topics/k/copy/partitions", R"({"totalPartitionsCount":5})");
  EXPECT_EQ(grown.status, 200) << grown.body;
  EXPECT_EQ(grown.body, R"({"topicName":"copy","totalPartitionsCount":5})"
                        "\n");
  HttpAnswer same = call("PUT", "/core/topics/k/copy/partitions", R"({"totalPartitionsCount":5})");
  EXPECT_EQ(same.status, 500) << same.body;
  EXPECT_EQ(same.body, R"({"error":"requested partition count 5 must be greater than current 5"})"
                       "\n");

  // The cluster views.
  HttpAnswer overview = call("GET", "/core/kafka/brokers");
  EXPECT_EQ(overview.status, 200);
  EXPECT_NE(overview.body.find(R"("features":["TOPIC_DELETION"])"), std::string::npos)
      << overview.body;
  HttpAnswer stats = call("GET", "/core/kafka/k/stats");
  EXPECT_EQ(stats.status, 200);
  EXPECT_NE(stats.body.find(R"("brokerCount":1)"), std::string::npos) << stats.body;
  HttpAnswer badid = call("GET", "/core/kafka/configs/k/abc");
  EXPECT_EQ(badid.status, 400);
  EXPECT_EQ(badid.body, R"({"error":"invalid broker id"})"
                        "\n");
  HttpAnswer node_cfg = call("GET", "/core/kafka/configs/k/1");
  EXPECT_EQ(node_cfg.status, 200);
  EXPECT_NE(node_cfg.body.find(R"("source":"STATIC_BROKER_CONFIG")"), std::string::npos);
  HttpAnswer nodes = call("GET", "/core/kafka/nodes/k");
  EXPECT_EQ(nodes.status, 200);
  EXPECT_NE(nodes.body.find(R"("id":1)"), std::string::npos) << nodes.body;
  HttpAnswer novalue = call("PUT", "/core/kafka/nodes/k/1/configs/message.max.bytes", "{}");
  EXPECT_EQ(novalue.status, 400);
  EXPECT_NE(novalue.body.find("config value is required"), std::string::npos) << novalue.body;

  HttpAnswer missing = call("GET", "/core/topics/k/nope");
  EXPECT_EQ(missing.status, 404) << missing.body;
  HttpAnswer deleted = call("DELETE", "/core/topics/k/made");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"message":"topic deleted","topicName":"made"})"
                          "\n");
  HttpAnswer unknown = call("GET", "/core/topics/other");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, R"({"error":"kafka cluster not found: other"})"
                          "\n");
  EXPECT_EQ(b.Stop(), 0);
}

class KafkaTopicsFollowTheClusterTest : public KafkaBackendTest<KafkaTopicsFollowTheClusterTest> {
 protected:
  static void SetUpTestSuite() { StartKafkaBackend(VORN_BINARY, "k1"); }
};

// Another client raises a topic's partitions; sends and purges through the backend move its
// offsets. Details, recreate and partition increase follow the cluster, not a copy of it.
TEST_F(KafkaTopicsFollowTheClusterTest, AdministrationActsOnTheClustersCurrentTopic) {
  ASSERT_EQ(Call("POST", "/core/topics/k1", R"({"name":"rc","partitions":1})").status, 201);
  HttpAnswer first = Call("GET", "/core/topics/k1/rc");
  ASSERT_NE(first.body.find(R"("partitionCount":1)"), std::string::npos) << first.body;

  ASSERT_TRUE(cluster_->CreatePartitions("rc", 4));
  HttpAnswer sent = Call("POST", "/core/kafka/messages/k1/rc", R"({"partition":3,"content":"x"})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  HttpAnswer after_send = Call("GET", "/core/topics/k1/rc");
  EXPECT_NE(after_send.body.find(R"("partitionCount":4)"), std::string::npos) << after_send.body;
  EXPECT_NE(after_send.body.find(R"("offsetMax":1,"offsetMin":0,"partition":3)"), std::string::npos)
      << after_send.body;
  HttpAnswer purged = Call("DELETE", "/core/kafka/messages/k1/rc?partitions=3");
  ASSERT_EQ(purged.status, 200) << purged.body;
  HttpAnswer after_purge = Call("GET", "/core/topics/k1/rc");
  EXPECT_NE(after_purge.body.find(R"("offsetMax":1,"offsetMin":1,"partition":3)"),
            std::string::npos)
      << after_purge.body;

  // The cached details say 4; the cluster has 6 when the topic is rebuilt.
  ASSERT_TRUE(cluster_->CreatePartitions("rc", 6));
  HttpAnswer recreated = Call("POST", "/core/topics/k1/rc");
  EXPECT_EQ(recreated.status, 200) << recreated.body;
  EXPECT_NE(recreated.body.find(R"("partitionCount":6)"), std::string::npos) << recreated.body;
  EXPECT_EQ(cluster_->HighWatermark("rc", 5), 0);

  ASSERT_TRUE(cluster_->CreatePartitions("rc", 7));
  HttpAnswer same = Call("PUT", "/core/topics/k1/rc/partitions", R"({"totalPartitionsCount":7})");
  EXPECT_EQ(same.body, R"({"error":"requested partition count 7 must be greater than current 7"})"
                       "\n");
  ASSERT_TRUE(cluster_->CreatePartitions("rc", 8));
  HttpAnswer cloned = Call("POST", "/core/topics/k1/rc/clone?newTopicName=rc2");
  EXPECT_EQ(cloned.status, 201) << cloned.body;
  EXPECT_NE(cloned.body.find(R"("partitionCount":8)"), std::string::npos) << cloned.body;
}

}  // namespace
}  // namespace vorn::testing
