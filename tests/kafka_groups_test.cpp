// The consumer-group service over librdkafka against the Kafka test broker, with real consumers
// that join, commit and leave.
#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>

#include <chrono>
#include <set>
#include <thread>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/core/brokers/kafka/groups/rdkafka_group_client.hpp"
#include "internal/core/brokers/kafka/groups/service.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/support/kafka_consumer.hpp"

namespace vorn::kafka::groups {
namespace {

namespace tk = vorn::testing::kafka;
using tk::Consumer;
using tk::ProduceTimed;
using namespace std::chrono_literals;

class KafkaGroupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tk::ClusterOptions o;
    o.brokers = 3;
    std::string error;
    cluster_ = tk::KafkaTestCluster::Start(o, &error).release();
    ASSERT_NE(cluster_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }

  KafkaGroupsTest() {
    auto store = std::make_shared<KafkaBrokerStorage>();
    KafkaBroker b;
    b.name = "local";
    b.enabled = b.verified = true;
    b.bootstrap_servers = cluster_->Bootstrap();
    store->AddBroker(b);
    brokers_ = std::make_shared<BrokerService>(store, &log_.Logger());
    svc_ = std::make_unique<ConsumerGroupService>(NewRdKafkaGroupClients(brokers_, 10s),
                                                  log_.Logger());
  }

  // A topic of its own per test, with `records` records in each partition at times 1000, 2000, ...
  std::string Topic(int partitions, int records) {
    std::string name =
        std::string("t-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    tk::TopicSpec spec;
    spec.name = name;
    spec.partitions = partitions;
    EXPECT_TRUE(cluster_->CreateTopic(spec));
    ProduceTimed(cluster_->Bootstrap(), name, partitions, records);
    for (int p = 0; p < partitions; ++p) EXPECT_EQ(cluster_->HighWatermark(name, p), records);
    return name;
  }

  std::string Group(std::string_view suffix) {
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::string(suffix);
  }

  // The coordinator of a group as the legacy listing of the one broker that holds it reports.
  int CoordinatorOf(const std::string& group) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    rd_kafka_conf_set(conf, "bootstrap.servers", cluster_->Bootstrap().c_str(), err, sizeof err);
    rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
    const rd_kafka_group_list* list = nullptr;
    int id = -1;
    if (rd_kafka_list_groups(rk, group.c_str(), &list, 10000) == RD_KAFKA_RESP_ERR_NO_ERROR &&
        list->group_cnt == 1) {
      id = list->groups[0].broker.id;
    }
    if (list != nullptr) rd_kafka_group_list_destroy(list);
    rd_kafka_destroy(rk);
    return id;
  }

  std::map<int64_t, int64_t> CommittedOf(const std::string& group) {
    auto d = svc_->GetConsumerGroupDetail(ctx_, "local", group);
    EXPECT_TRUE(d) << d.error().Text();
    std::map<int64_t, int64_t> out;
    if (!d) return out;
    for (const auto& l : *d->partitions) {
      if (l.current_offset) out[l.partition] = *l.current_offset;
    }
    return out;
  }

  // The group joins with one consumer of the topic, commits the offsets and leaves: Empty.
  void LeaveWithCommits(const std::string& group, const std::string& topic,
                        std::map<int32_t, int64_t> offsets) {
    {
      Consumer c(cluster_->Bootstrap(), group, topic);
      ASSERT_TRUE(c.WaitAssigned());
      c.Commit(topic, std::move(offsets));
    }
    ASSERT_TRUE(WaitState(group, "Empty"));
  }

  bool WaitState(const std::string& group, std::string_view state) {
    for (int i = 0; i < 100; ++i) {
      if (cluster_->GroupState(group) == state) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static tk::KafkaTestCluster* cluster_;
  kafka::testing::CapturedLog log_;
  std::shared_ptr<BrokerService> brokers_;
  std::unique_ptr<ConsumerGroupService> svc_;
  CallContext ctx_;
};

tk::KafkaTestCluster* KafkaGroupsTest::cluster_ = nullptr;

models::KafkaConsumerGroupOffsetsReset Reset(const std::string& topic, std::string type) {
  models::KafkaConsumerGroupOffsetsReset r;
  r.topic = topic;
  r.reset_type = std::move(type);
  return r;
}

TEST_F(KafkaGroupsTest, ActiveGroupListedWithLagMembersAndItsOwnCoordinator) {
  const std::string topic = Topic(2, 5);
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<Consumer>> consumers;
  for (auto s : {"a", "b", "c", "d"}) {
    ids.push_back(Group(s));
    consumers.push_back(std::make_unique<Consumer>(cluster_->Bootstrap(), ids.back(), topic));
  }
  for (auto& c : consumers) ASSERT_TRUE(c->WaitAssigned());
  consumers[0]->Commit(topic, {{0, 2}, {1, 4}});
  for (const auto& id : ids) ASSERT_TRUE(WaitState(id, "Stable")) << id;

  PageQuery q;
  q.search = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  auto page = svc_->GetConsumerGroupsPage(ctx_, "local", q);
  ASSERT_TRUE(page) << page.error().Text();
  ASSERT_EQ(page->consumer_groups->size(), 4u);
  std::set<int64_t> coordinators;
  for (const auto& g : *page->consumer_groups) {
    EXPECT_EQ(g.state->str(), "STABLE");
    EXPECT_EQ(g.members, 1);
    EXPECT_EQ(g.topics, 1);
    ASSERT_TRUE(g.coordinator) << g.group_id;
    EXPECT_EQ(g.coordinator->id, CoordinatorOf(g.group_id)) << g.group_id;
    EXPECT_EQ(g.coordinator->port, cluster_->Port(static_cast<int>(g.coordinator->id)));
    coordinators.insert(g.coordinator->id);
  }
  // The groups are spread over the brokers: one broker for all would not tell the coordinators
  // apart.
  EXPECT_GE(coordinators.size(), 2u);
  EXPECT_EQ((*page->consumer_groups)[0].messages_behind, (5 - 2) + (5 - 4));
  EXPECT_EQ((*page->consumer_groups)[1].messages_behind, 0);

  auto detail = svc_->GetConsumerGroupDetail(ctx_, "local", ids[0]);
  ASSERT_TRUE(detail) << detail.error().Text();
  ASSERT_EQ(detail->partitions->size(), 2u);
  const auto& line = (*detail->partitions)[0];
  EXPECT_EQ(line.current_offset, 2);
  EXPECT_EQ(line.end_offset, 5);
  EXPECT_EQ(line.messages_behind, 3);
  EXPECT_TRUE(line.consumer_id && !line.consumer_id->empty());
  EXPECT_TRUE(line.host && !line.host->empty());
  EXPECT_EQ(detail->messages_behind, 4);

  auto by_topic = svc_->GetConsumerGroupsForTopic(ctx_, "local", topic);
  ASSERT_TRUE(by_topic) << by_topic.error().Text();
  EXPECT_EQ(by_topic->size(), 4u);

  // An active group is never reset.
  auto refused = svc_->ResetOffsets(ctx_, "local", ids[0], Reset(topic, "EARLIEST"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "group's offsets can be reset only if group is inactive, but group is in Stable state");
  EXPECT_EQ(CommittedOf(ids[0]), (std::map<int64_t, int64_t>{{0, 2}, {1, 4}}));

  // Nor deleted while it has members.
  auto busy = svc_->DeleteConsumerGroup(ctx_, "local", ids[1]);
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.error().Text().find("failed to delete group " + ids[1] + ": [68] "),
            std::string::npos)
      << busy.error().Text();
}

TEST_F(KafkaGroupsTest, ResetsOfAGroupThatLeft) {
  const std::string topic = Topic(3, 4);
  const std::string group = Group("g");
  ASSERT_NO_FATAL_FAILURE(LeaveWithCommits(group, topic, {{0, 1}, {1, 1}, {2, 1}}));

  using M = std::map<int64_t, int64_t>;
  auto latest = Reset(topic, "LATEST");
  ASSERT_TRUE(svc_->ResetOffsets(ctx_, "local", group, latest));
  EXPECT_EQ(CommittedOf(group), (M{{0, 4}, {1, 4}, {2, 4}}));

  auto earliest = Reset(topic, "EARLIEST");
  earliest.partitions = std::vector<int64_t>{0, 2};
  ASSERT_TRUE(svc_->ResetOffsets(ctx_, "local", group, earliest));
  EXPECT_EQ(CommittedOf(group), (M{{0, 0}, {1, 4}, {2, 0}}));

  // Records at 1000, 2000, 3000, 4000: 2500 finds offset 2; after the newest, the latest.
  auto at = Reset(topic, "TIMESTAMP");
  at.reset_to_timestamp = 2500;
  ASSERT_TRUE(svc_->ResetOffsets(ctx_, "local", group, at));
  EXPECT_EQ(CommittedOf(group), (M{{0, 2}, {1, 2}, {2, 2}}));
  at.reset_to_timestamp = 99999;
  at.partitions = std::vector<int64_t>{1};
  ASSERT_TRUE(svc_->ResetOffsets(ctx_, "local", group, at));
  EXPECT_EQ(CommittedOf(group), (M{{0, 2}, {1, 4}, {2, 2}}));

  auto explicit_offsets = Reset(topic, "OFFSET");
  explicit_offsets.partitions_offsets =
      std::vector<models::KafkaPartitionOffset>{{3, 0}, {-7, 1}, {100, 2}};
  ASSERT_TRUE(svc_->ResetOffsets(ctx_, "local", group, explicit_offsets));
  EXPECT_EQ(CommittedOf(group), (M{{0, 3}, {1, 0}, {2, 4}}));

  auto wrong = svc_->ResetOffsets(ctx_, "local", group, Reset(topic, "latest"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Text(), "unknown resetType: latest");
  auto ghost = svc_->ResetOffsets(ctx_, "local", Group("ghost"), latest);
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error().Text(), "consumer group " + Group("ghost") + " not found");
}

TEST_F(KafkaGroupsTest, AResetNamingATopicTheClusterLacksIsRefusedAndCommitsNothing) {
  const std::string topic = Topic(2, 3);
  const std::string group = Group("g");
  ASSERT_NO_FATAL_FAILURE(LeaveWithCommits(group, topic, {{0, 1}, {1, 2}}));
  const std::map<int64_t, int64_t> before{{0, 1}, {1, 2}};
  auto with_partitions = Reset("absent", "EARLIEST");
  with_partitions.partitions = std::vector<int64_t>{0};
  auto at_time = Reset("absent", "TIMESTAMP");
  at_time.reset_to_timestamp = 1500;
  auto offsets = Reset("absent", "OFFSET");
  offsets.partitions_offsets = std::vector<models::KafkaPartitionOffset>{{1, 0}};
  for (const auto& reset : {Reset("absent", "LATEST"), with_partitions, at_time, offsets}) {
    auto refused = svc_->ResetOffsets(ctx_, "local", group, reset);
    ASSERT_FALSE(refused) << reset.reset_type.str();
    EXPECT_EQ(refused.error().Text(), "failed to resolve target offsets: topic absent not found");
  }
  EXPECT_EQ(CommittedOf(group), before);
}

TEST_F(KafkaGroupsTest, InjectedPartitionErrorsFailTheResetAndLeaveLagUnknown) {
  const std::string topic = Topic(2, 3);
  const std::string group = Group("g");
  ASSERT_NO_FATAL_FAILURE(LeaveWithCommits(group, topic, {{0, 1}, {1, 2}}));
  const std::map<int64_t, int64_t> before{{0, 1}, {1, 2}};

  // Offsets that cannot be read: no target, nothing committed, the partition named.
  // TOPIC_AUTHORIZATION_FAILED for the request of each leader and for partition 0 alone.
  cluster_->InjectError(tk::api::ListOffsets, 29, 3);
  auto unresolved = svc_->ResetOffsets(ctx_, "local", group, Reset(topic, "LATEST"));
  ASSERT_FALSE(unresolved);
  EXPECT_NE(unresolved.error().Text().find("failed to resolve target offsets: partition "),
            std::string::npos)
      << unresolved.error().Text();
  EXPECT_NE(unresolved.error().Text().find("of topic " + topic + ": [29] "), std::string::npos)
      << unresolved.error().Text();
  EXPECT_EQ(CommittedOf(group), before);

  // A commit the broker refuses is a failed reset naming the partition.
  cluster_->InjectError(tk::api::OffsetCommit, 12, 1);  // OFFSET_METADATA_TOO_LARGE
  auto refused = svc_->ResetOffsets(ctx_, "local", group, Reset(topic, "EARLIEST"));
  ASSERT_FALSE(refused);
  EXPECT_NE(
      refused.error().Text().find("failed to commit offsets for group " + group + ": partition "),
      std::string::npos)
      << refused.error().Text();
  EXPECT_NE(refused.error().Text().find("[12] "), std::string::npos) << refused.error().Text();
  EXPECT_EQ(CommittedOf(group), before);

  // End offsets that cannot be read: the lag is unknown, not 0. (The two partitions have two
  // leaders: one request each for the whole set, then one for each partition alone.)
  cluster_->InjectError(tk::api::ListOffsets, 29, 4);
  auto detail = svc_->GetConsumerGroupDetail(ctx_, "local", group);
  ASSERT_TRUE(detail) << detail.error().Text();
  EXPECT_FALSE(detail->messages_behind);
  for (const auto& l : *detail->partitions) {
    EXPECT_TRUE(l.current_offset);
    EXPECT_FALSE(l.end_offset);
    EXPECT_FALSE(l.messages_behind);
  }
  detail = svc_->GetConsumerGroupDetail(ctx_, "local", group);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->messages_behind, (3 - 1) + (3 - 2));
}

TEST_F(KafkaGroupsTest, DeletionOfAGroupThatLeft) {
  const std::string topic = Topic(1, 1);
  const std::string group = Group("g");
  ASSERT_NO_FATAL_FAILURE(LeaveWithCommits(group, topic, {{0, 1}}));
  ASSERT_TRUE(svc_->DeleteConsumerGroup(ctx_, "local", group));
  EXPECT_EQ(cluster_->GroupState(group), "Dead");
  PageQuery q;
  q.search = group;
  auto page = svc_->GetConsumerGroupsPage(ctx_, "local", q);
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_TRUE(page->consumer_groups->empty());
  auto again = svc_->DeleteConsumerGroup(ctx_, "local", group);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Text().find("failed to delete group " + group + ": "), std::string::npos);
}

}  // namespace
}  // namespace vorn::kafka::groups
