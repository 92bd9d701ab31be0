// The Kafka adapter against the Kafka test broker: verification of the cluster and of its
// services with and without force, the hand-over dropping the cached topics of changed and
// removed brokers, topics as queues, and the statistics probe.
#include "internal/core/brokers/kafka/adapter.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::kafka {
namespace {

namespace tk = vorn::testing::kafka;

core::model::Broker Record(const std::string& name, const std::string& bootstrap) {
  core::model::Broker b;
  b.name = name;
  b.type = std::string(kType);
  b.enabled = true;
  b.verified = true;
  b.properties = core::model::StringMap{{"bootstrap.servers", bootstrap}};
  return b;
}

class KafkaAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_ = tk::KafkaTestCluster::Start({});
    ASSERT_TRUE(cluster_);
    ASSERT_TRUE(cluster_->CreateTopic({.name = "a"}));
    ASSERT_TRUE(cluster_->CreateTopic({.name = "b"}));
    auto brokers = std::make_shared<BrokerService>(std::make_shared<KafkaBrokerStorage>(), nullptr);
    adapter_ = std::make_shared<AdapterService>(brokers, nullptr);
  }
  std::unique_ptr<tk::KafkaTestCluster> cluster_;
  std::shared_ptr<AdapterService> adapter_;
};

TEST_F(KafkaAdapterTest, VerificationForceRuleAndWarnings) {
  // A Schema Registry and a Kafka Connect service that are not there.
  core::model::Broker rec = Record("k", cluster_->Bootstrap());
  rec.properties.Set("schemaregistry.address", "http://127.0.0.1:1");
  rec.properties.Set("kafkaconnect.address", "http://127.0.0.1:1");
  rec.properties.Set("ksqldb.address", "");

  core::model::Broker strict = rec;
  adapter_->VerifyBroker({}, strict, false);
  EXPECT_FALSE(strict.verified);
  EXPECT_FALSE(strict.enabled);
  ASSERT_TRUE(strict.last_error);
  EXPECT_TRUE(strict.warnings.Absent());

  core::model::Broker forced = rec;
  adapter_->VerifyBroker({}, forced, true);
  EXPECT_TRUE(forced.verified) << forced.last_error.value_or("");
  EXPECT_TRUE(forced.enabled);
  EXPECT_FALSE(forced.last_error);
  ASSERT_FALSE(forced.warnings.Absent());
  const auto& w = forced.warnings.Get();
  EXPECT_EQ(w.size(), 2u);
  EXPECT_EQ(w.count("Schema Registry"), 1u);
  EXPECT_EQ(w.count("Kafka Connect"), 1u);
  EXPECT_EQ(w.at("Schema Registry").front(), *strict.last_error);

  // A cluster that cannot be reached fails with and without force, as one not connected to.
  for (bool force : {false, true}) {
    core::model::Broker down = Record("d", "127.0.0.1:1");
    adapter_->VerifyBroker({}, down, force);
    EXPECT_FALSE(down.verified);
    EXPECT_EQ(down.last_error.value_or("").rfind("failed to connect to Kafka broker: ", 0), 0u)
        << down.last_error.value_or("");
  }
}

// A Schema Registry whose refusal quotes the password it was sent: the warning the forced
// verification keeps (and the registration answer and the broker list show) has it masked.
TEST_F(KafkaAdapterTest, AServicesRefusalQuotingItsPasswordIsMaskedInTheWarning) {
  const std::string password = "Sch3maS3cret";
  vorn::testing::HostileHttpServer registry(vorn::testing::HostileHttpServer::Answer(
      401, R"({"error_code":40101,"message":"user reg with password )" + password +
               R"( is not allowed"})"));
  core::model::Broker rec = Record("k", cluster_->Bootstrap());
  rec.properties.Set("schemaregistry.address", registry.URL());
  rec.properties.Set("schemaregistry.securityType", "BASIC");
  rec.properties.Set("schemaregistry.username", "reg");
  rec.properties.Set("schemaregistry.password", password);
  adapter_->VerifyBroker({}, rec, true);
  EXPECT_TRUE(rec.verified) << rec.last_error.value_or("");
  ASSERT_FALSE(rec.warnings.Absent());
  const auto& w = rec.warnings.Get();
  ASSERT_EQ(w.count("Schema Registry"), 1u);
  const std::string& text = w.at("Schema Registry").front();
  EXPECT_NE(text.find("user reg with password ******** is not allowed"), std::string::npos)
      << text;
  EXPECT_EQ(text.find(password), std::string::npos) << text;
}

// Clusters that take the connection but never answer within the verification's limit, or refuse
// the login: not connected to either.
TEST(KafkaVerificationTest, ClustersThatNeverAnswerOrRefuseTheLoginWereNotConnectedTo) {
  tk::ClusterOptions o;
  o.listeners = {tk::Security::Plaintext, tk::Security::SaslPlaintext};
  o.sasl_users = {{"PLAIN", {{"alice", "secret"}}}};
  auto cluster = tk::KafkaTestCluster::Start(o);
  ASSERT_TRUE(cluster);
  auto brokers = std::make_shared<BrokerService>(std::make_shared<KafkaBrokerStorage>(), nullptr);
  AdapterService adapter(brokers, nullptr);
  auto login = [&](const std::string& password) {
    core::model::Broker rec = Record("sasl", cluster->Bootstrap(1));
    rec.properties.Set("security.protocol", "SASL_PLAINTEXT");
    rec.properties.Set("sasl.mechanism", "PLAIN");
    rec.properties.Set("sasl.jaas.config",
                       "org.apache.kafka.common.security.plain.PlainLoginModule required "
                       "username=\"alice\" password=\"" +
                           password + "\";");
    return rec;
  };
  struct Case {
    std::string name;
    core::model::Broker record;
    std::chrono::milliseconds metadata_delay;
    bool verified;
  } cases[] = {
      {"the right login", login("secret"), std::chrono::milliseconds(0), true},
      {"a refused login", login("wrong"), std::chrono::milliseconds(0), false},
      {"silence", Record("silent", cluster->Bootstrap()), std::chrono::seconds(11), false},
  };
  for (auto& c : cases) {
    cluster->SetDelay(tk::api::Metadata, c.metadata_delay);
    adapter.VerifyBroker({}, c.record, false);
    EXPECT_EQ(c.record.verified, c.verified) << c.name << ": " << c.record.last_error.value_or("");
    if (!c.verified) {
      EXPECT_EQ(c.record.last_error.value_or("").rfind("failed to connect to Kafka broker: ", 0),
                0u)
          << c.name << ": " << c.record.last_error.value_or("");
    }
  }
  cluster->SetDelay(tk::api::Metadata, std::chrono::milliseconds(0));
}

// On a cluster whose metadata settles, a topic created or rebuilt is found once the cluster
// knows it: the catalogue's own retries carry it through, no fault injected.
TEST(KafkaTopicCatalogueTest, CreateAndRecreateWaitForSettlingMetadata) {
  tk::ClusterOptions o;
  o.brokers = 2;
  o.metadata_settle = std::chrono::milliseconds(1200);
  auto cluster = tk::KafkaTestCluster::Start(o);
  ASSERT_TRUE(cluster);
  auto brokers = std::make_shared<BrokerService>(std::make_shared<KafkaBrokerStorage>(), nullptr);
  auto adapter = std::make_shared<AdapterService>(brokers, nullptr);
  adapter->UpdateBrokers({}, {Record("k", cluster->Bootstrap())});
  auto& topics = *adapter->GetTopicService();
  models::TopicCreation creation;
  creation.name = "settling";
  creation.partitions = 3;
  auto created = topics.CreateTopic({}, "k", creation);
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ((*created)->partition_count, 3);
  cluster->ClearRequests();
  auto recreated = topics.RecreateTopic({}, "k", "settling");
  ASSERT_TRUE(recreated) << recreated.error().Text();
  EXPECT_EQ((*recreated)->partition_count, 3);
  // The first create after the delete met the name still marked for deletion.
  EXPECT_GE(cluster->Requests(tk::api::CreateTopics).size(), 2u);
}

// Replicas on a lagging broker fall out of the ISR: the catalogue shows the topic under-replicated.
TEST(KafkaTopicCatalogueTest, ReplicasOfALaggingBrokerAreOutOfSync) {
  tk::ClusterOptions o;
  o.brokers = 2;
  auto cluster = tk::KafkaTestCluster::Start(o);
  ASSERT_TRUE(cluster);
  ASSERT_TRUE(cluster->CreateTopic({.name = "pair", .partitions = 2, .replication_factor = 2}));
  auto brokers = std::make_shared<BrokerService>(std::make_shared<KafkaBrokerStorage>(), nullptr);
  auto adapter = std::make_shared<AdapterService>(brokers, nullptr);
  adapter->UpdateBrokers({}, {Record("k", cluster->Bootstrap())});
  auto& topics = *adapter->GetTopicService();
  for (bool lagging : {true, false}) {
    for (int node : cluster->NodeIds()) cluster->SetBrokerLagging(node, lagging);
    topics.ClearBroker("k");
    auto details = topics.GetTopicDetails({}, "k", "pair");
    ASSERT_TRUE(details) << details.error().Text();
    int64_t in_sync = 0, out_of_sync = 0;
    for (const auto& [id, p] : (*details)->partitions) {
      in_sync += p.in_sync_replicas;
      for (const auto& r : p.replicas) out_of_sync += r.in_sync ? 0 : 1;
      for (const auto& r : p.replicas) {
        if (r.leader) EXPECT_TRUE(r.in_sync) << "the leader is in sync with itself";
      }
    }
    EXPECT_EQ(in_sync, lagging ? 2 : 4);
    EXPECT_EQ(out_of_sync, lagging ? 2 : 0);
  }
}

TEST_F(KafkaAdapterTest, HandOverQueuesAndProbe) {
  core::model::Broker rec = Record("k", cluster_->Bootstrap());
  StatisticBuilder probe(adapter_->GetBrokerService());
  auto before = probe.BuildStatistic({}, rec);
  EXPECT_EQ(before.status->str(), "ERROR");
  EXPECT_EQ(before.error_message, "Broker not found in storage");

  adapter_->UpdateBrokers({}, {rec});
  auto stat = probe.BuildStatistic({}, rec);
  EXPECT_EQ(stat.status->str(), "RUNNING");
  EXPECT_EQ(stat.running, true);
  auto queues = adapter_->GetAllQueues({}, rec);
  ASSERT_TRUE(queues) << queues.error().Text();
  ASSERT_EQ(queues->size(), 2u);
  EXPECT_EQ((*queues)[0].type->str(), "TOPIC");
  EXPECT_EQ((*queues)[0].broker_type->str(), "KAFKA");

  // Cached topics stay for an unchanged broker and go for a changed one.
  auto& topics = *adapter_->GetTopicService();
  ASSERT_TRUE(topics.GetTopics({}, "k"));
  ASSERT_TRUE(cluster_->CreateTopic({.name = "c"}));
  adapter_->UpdateBrokers({}, {rec});
  EXPECT_EQ(topics.GetTopics({}, "k")->size(), 2u);
  core::model::Broker changed = rec;
  changed.properties.Set("schemaregistry.address", "http://127.0.0.1:1");
  adapter_->UpdateBrokers({}, {changed});
  EXPECT_EQ(topics.GetTopics({}, "k")->size(), 3u);

  // Removed: nothing is served for it any more.
  adapter_->UpdateBrokers({}, {});
  auto gone = topics.GetTopics({}, "k");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "kafka cluster not found: k");
  EXPECT_EQ(adapter_->GetAllQueues({}, rec).error().Text(), "kafka cluster not found: k");
}

}  // namespace
}  // namespace vorn::kafka
