#include "internal/core/brokers/kafka/groups/service.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/core/brokers/kafka/groups/fake_group_client_test_support.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::kafka::groups {
namespace {

using testing::FakeCluster;
using testing::FakeFactory;
using testing::FakeGroup;
using testing::FakePartition;

GroupMember Member(std::string id, std::string host, std::vector<MemberTopic> assignment) {
  return GroupMember{std::move(id), "client-" + id, std::move(host), std::move(assignment)};
}

class ConsumerGroupServiceTest : public ::testing::Test {
 protected:
  ConsumerGroupServiceTest() : svc_(std::make_shared<FakeFactory>(cluster_), log_.Logger()) {
    cluster_.topics["orders"] = {FakePartition{0, 100, {}}, FakePartition{5, 50, {}},
                                 FakePartition{0, 10, {}}};
  }

  std::vector<std::string> Ids(const models::KafkaConsumerGroupsPageResponse& r) {
    std::vector<std::string> ids;
    for (const auto& g : *r.consumer_groups) ids.push_back(g.group_id);
    return ids;
  }

  models::KafkaConsumerGroupsPageResponse Page(PageQuery q) {
    auto r = svc_.GetConsumerGroupsPage(ctx_, "local", q);
    EXPECT_TRUE(r) << r.error().Text();
    return r ? *r : models::KafkaConsumerGroupsPageResponse{};
  }

  FakeCluster cluster_;
  kafka::testing::CapturedLog log_;
  ConsumerGroupService svc_;
  CallContext ctx_;
};

TEST_F(ConsumerGroupServiceTest, EmptyClusterAndUnmatchedSearchNeedNoDescribe) {
  auto r = Page({});
  EXPECT_EQ(r.page_count, 0);
  EXPECT_EQ(json::Encode(r).value(), R"({"consumerGroups":[],"pageCount":0})");
  cluster_.groups["orders-app"] = {};
  PageQuery q;
  q.search = "nothing";
  EXPECT_TRUE(Page(q).consumer_groups->empty());
  EXPECT_EQ(cluster_.describe_calls, 0);
}

TEST_F(ConsumerGroupServiceTest, SearchProtocolStateFilterAndPaging) {
  cluster_.groups["orders-app"].state = "Stable";
  cluster_.groups["billing"].state = "Empty";
  cluster_.groups["connect-cluster"].protocol_type = "connect";
  cluster_.groups["simple"].protocol_type = "";
  cluster_.groups["audit"].state = "Empty";

  PageQuery q;
  EXPECT_EQ(Ids(Page(q)), (std::vector<std::string>{"audit", "billing", "orders-app", "simple"}));
  EXPECT_NE(log_.Text().find("skipping non-consumer group from consumer groups response"),
            std::string::npos);

  q.search = "ORD";
  EXPECT_EQ(Ids(Page(q)), std::vector<std::string>{"orders-app"});

  q = {};
  q.states = {"STABLE"};
  EXPECT_EQ(Ids(Page(q)), std::vector<std::string>{"orders-app"});
  q.states = {"stable"};
  EXPECT_TRUE(Page(q).consumer_groups->empty());

  q = {};
  q.per_page = 3;
  q.page = 2;
  auto r = Page(q);
  EXPECT_EQ(r.page_count, 2);
  EXPECT_EQ(Ids(r), std::vector<std::string>{"simple"});
  q.page = 5;
  r = Page(q);
  EXPECT_EQ(r.page_count, 2);
  EXPECT_TRUE(r.consumer_groups->empty());
}

TEST_F(ConsumerGroupServiceTest, RecordsCarryLagTopicsAndTheirOwnCoordinator) {
  auto& a = cluster_.groups["a"];
  a.committed = {{{"orders", 0}, 40}, {{"orders", 1}, 50}};
  a.members = {Member("m1", "/10.0.0.1", {{"orders", {0}}, {"payments", {0}}})};
  a.state = "Stable";
  a.coordinator = GroupNode{3, "broker-3", 9094};
  auto& b = cluster_.groups["b"];
  b.committed = {{{"orders", 2}, 12}};  // ahead of the end offset 10
  b.coordinator = GroupNode{1, "broker-1", 9092};

  auto r = Page({});
  ASSERT_EQ(r.consumer_groups->size(), 2u);
  const auto& ga = (*r.consumer_groups)[0];
  EXPECT_EQ(json::Encode(ga).value(),
            R"({"coordinator":{"host":"broker-3","id":3,"port":9094},"groupId":"a","members":1,)"
            R"("messagesBehind":60,"simple":false,"state":"STABLE","topics":2})");
  const auto& gb = (*r.consumer_groups)[1];
  EXPECT_EQ(gb.messages_behind, -2);
  EXPECT_EQ(gb.coordinator->id, 1);
  // One ListOffsets for the whole page.
  EXPECT_EQ(cluster_.list_offsets_calls, 1);
}

TEST_F(ConsumerGroupServiceTest, UnknownEndOffsetsLeaveTheLagUnknown) {
  cluster_.groups["a"].committed = {{{"orders", 0}, 40}};
  cluster_.groups["b"].committed = {{{"orders", 0}, 10}, {{"orders", 1}, 20}};
  cluster_.groups["c"].committed = {};
  cluster_.groups["d"].committed = {{{"orders", 0}, 1}};
  cluster_.groups["d"].coordinator.reset();
  cluster_.offsets_call_error.emplace("d", Error("broken"));
  cluster_.list_offsets_partition_error.emplace(TopicPartition{"orders", 1},
                                                Error("[6] NOT_LEADER_OR_FOLLOWER: not leader"));
  auto r = Page({});
  ASSERT_EQ(r.consumer_groups->size(), 4u);
  EXPECT_EQ((*r.consumer_groups)[0].messages_behind, 60);
  EXPECT_FALSE((*r.consumer_groups)[1].messages_behind) << "partition 1's end is unknown";
  EXPECT_EQ((*r.consumer_groups)[2].messages_behind, 0);
  EXPECT_FALSE((*r.consumer_groups)[3].messages_behind) << "offsets could not be read";
  EXPECT_FALSE((*r.consumer_groups)[3].coordinator);
  EXPECT_NE(log_.Text().find("failed to fetch offsets"), std::string::npos);

  cluster_.offsets_call_error.clear();
  cluster_.list_offsets_error = Error("timed out");
  r = Page({});
  for (const auto& g : *r.consumer_groups) {
    if (g.group_id != "c") {
      EXPECT_FALSE(g.messages_behind) << g.group_id;
    }
  }
  EXPECT_NE(log_.Text().find("failed to fetch end offsets for consumer groups"), std::string::npos);
}

TEST_F(ConsumerGroupServiceTest, PerGroupFallbackAfterABatchFailure) {
  for (auto id : {"g1", "g2", "g3"}) cluster_.groups[id] = {};
  cluster_.batch_describe_error = Error("batch timed out");
  cluster_.describe_group_error.emplace("g2", Error("[16] NOT_COORDINATOR: not coordinator"));
  auto r = Page({});
  std::vector<std::string> want{"g1", "g3"};
  EXPECT_EQ(Ids(r), want);
  const std::string log = log_.Text();
  EXPECT_NE(
      log.find("failed to describe consumer groups in batch, falling back to per-group describe"),
      std::string::npos);
  EXPECT_NE(log.find("describe consumer group returned group-level error, skipping it"),
            std::string::npos);
  EXPECT_NE(log.find("skipped consumer groups after per-group describe fallback"),
            std::string::npos);
  EXPECT_NE(log.find(R"("skippedGroups":1,"describedGroups":2)"), std::string::npos) << log;

  cluster_.describe_group_error.clear();
  cluster_.describe_no_data.insert("g1");
  cluster_.describe_call_error.emplace("g2", Error("down"));
  cluster_.describe_call_error.emplace("g3", Error("down"));
  auto failed = svc_.GetConsumerGroupsPage(ctx_, "local", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().Text(),
      "failed to describe consumer groups: batch describe failed (batch timed out), per-group "
      "fallback also failed");
}

TEST_F(ConsumerGroupServiceTest, FallbackKeepsAtMostEightInFlight) {
  for (int i = 0; i < 30; ++i) cluster_.groups["g" + std::to_string(100 + i)] = {};
  cluster_.batch_describe_error = Error("batch failed");
  cluster_.describe_delay = std::chrono::milliseconds(10);
  EXPECT_EQ(Page({}).consumer_groups->size(), 25u);
  EXPECT_LE(cluster_.max_in_flight.load(), 8);
  EXPECT_GE(cluster_.max_in_flight.load(), 2);
}

TEST_F(ConsumerGroupServiceTest, ListingFailures) {
  cluster_.groups["g"] = {};
  auto r = svc_.GetConsumerGroupsPage(ctx_, "nope", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "kafka cluster not found: nope");
  cluster_.list_groups_error = Error("[15] COORDINATOR_NOT_AVAILABLE: x");
  r = svc_.GetConsumerGroupsPage(ctx_, "local", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "failed to list consumer groups: [15] COORDINATOR_NOT_AVAILABLE: x");
}

TEST_F(ConsumerGroupServiceTest, DetailLines) {
  cluster_.topics["a-topic"].resize(11, FakePartition{0, 7, {}});
  cluster_.topics["b-topic"].resize(1, FakePartition{0, 3, {}});
  auto& g = cluster_.groups["g"];
  g.state = "Stable";
  g.committed = {
      {{"orders", 0}, 40}, {{"orders", 1}, 45}, {{"a-topic", 10}, 1}, {{"a-topic", 2}, 2}};
  g.members = {Member("m1", "/10.0.0.1", {{"orders", {1, 2}}}),
               Member("m2", "/10.0.0.2", {{"b-topic", {0}}})};

  auto r = svc_.GetConsumerGroupDetail(ctx_, "local", "g");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(
      json::Encode(*r).value(),
      R"({"coordinator":{"host":"127.0.0.1","id":1,"port":9092},"groupId":"g","members":2,)"
      R"("messagesBehind":76,"partitions":[)"
      R"({"currentOffset":2,"endOffset":7,"messagesBehind":5,"partition":2,"topic":"a-topic"},)"
      R"({"currentOffset":1,"endOffset":7,"messagesBehind":6,"partition":10,"topic":"a-topic"},)"
      R"({"consumerId":"m2","host":"/10.0.0.2","partition":0,"topic":"b-topic"},)"
      R"({"currentOffset":40,"endOffset":100,"messagesBehind":60,"partition":0,"topic":"orders"},)"
      R"({"consumerId":"m1","currentOffset":45,"endOffset":50,"host":"/10.0.0.1","messagesBehind":5,"partition":1,"topic":"orders"},)"
      R"({"consumerId":"m1","host":"/10.0.0.1","partition":2,"topic":"orders"}],)"
      R"("simple":false,"state":"STABLE","topics":3})");

  // A partition whose end offset cannot be read has no lag, and neither has the group.
  cluster_.list_offsets_partition_error.emplace(TopicPartition{"orders", 0}, Error("[6] x: y"));
  r = svc_.GetConsumerGroupDetail(ctx_, "local", "g");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->messages_behind);
  EXPECT_FALSE((*r->partitions)[3].end_offset);
  EXPECT_FALSE((*r->partitions)[3].messages_behind);
  EXPECT_EQ((*r->partitions)[3].current_offset, 40);

  cluster_.list_offsets_error = Error("timed out");
  r = svc_.GetConsumerGroupDetail(ctx_, "local", "g");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->messages_behind);
  EXPECT_EQ((*r->partitions)[4].current_offset, 45);
  EXPECT_FALSE((*r->partitions)[4].end_offset);
  EXPECT_NE(log_.Text().find("failed to fetch end offsets"), std::string::npos);
}

TEST_F(ConsumerGroupServiceTest, DetailOfAnEmptyGroupAndFailures) {
  cluster_.groups["idle"] = {};
  auto r = svc_.GetConsumerGroupDetail(ctx_, "local", "idle");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->partitions->empty());
  EXPECT_EQ(r->topics, 0);
  EXPECT_EQ(r->messages_behind, 0);

  struct Case {
    std::function<void(FakeCluster&)> fault;
    std::string text;
  } cases[] = {
      {[](FakeCluster& c) { c.describe_call_error.emplace("idle", Error("down")); },
       "failed to describe group idle: down"},
      {[](FakeCluster& c) { c.describe_no_data.insert("idle"); }, "consumer group idle not found"},
      {[](FakeCluster& c) {
         c.describe_group_error.emplace("idle", Error("[30] GROUP_AUTHORIZATION_FAILED: no"));
       },
       "error describing group idle: [30] GROUP_AUTHORIZATION_FAILED: no"},
      {[](FakeCluster& c) { c.offsets_call_error.emplace("idle", Error("down")); },
       "failed to fetch offsets for group idle: down"},
  };
  for (const auto& c : cases) {
    FakeCluster fresh;
    fresh.groups["idle"] = {};
    c.fault(fresh);
    ConsumerGroupService svc(std::make_shared<FakeFactory>(fresh), log_.Logger());
    auto failed = svc.GetConsumerGroupDetail(ctx_, "local", "idle");
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error().Text(), c.text);
  }
}

TEST_F(ConsumerGroupServiceTest, TopicView) {
  cluster_.groups["committed"].committed = {
      {{"orders", 0}, 40}, {{"orders", 1}, 50}, {{"other", 0}, 1}};
  cluster_.groups["assigned"].members = {Member("m", "/h", {{"orders", {0}}})};
  cluster_.groups["assigned"].state = "Stable";
  cluster_.groups["elsewhere"].committed = {{{"other", 0}, 1}};
  cluster_.groups["broken"].committed = {{{"orders", 0}, 1}};
  cluster_.offsets_call_error.emplace("broken", Error("down"));

  auto r = svc_.GetConsumerGroupsForTopic(ctx_, "local", "orders");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].group_id, "assigned");
  EXPECT_EQ((*r)[0].messages_behind, 0);
  EXPECT_EQ((*r)[0].topics, 1);
  EXPECT_EQ((*r)[1].group_id, "committed");
  EXPECT_EQ((*r)[1].messages_behind, 60 + 0);
  EXPECT_EQ((*r)[1].topics, 1);
  EXPECT_NE(log_.Text().find("failed to fetch offsets for group"), std::string::npos);

  cluster_.list_offsets_partition_error.emplace(TopicPartition{"orders", 1}, Error("[6] x: y"));
  r = svc_.GetConsumerGroupsForTopic(ctx_, "local", "orders");
  ASSERT_TRUE(r);
  EXPECT_FALSE((*r)[1].messages_behind);

  auto unknown = svc_.GetConsumerGroupsForTopic(ctx_, "local", "missing");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());

  cluster_.list_offsets_error = Error("timed out");
  auto failed = svc_.GetConsumerGroupsForTopic(ctx_, "local", "orders");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "failed to list end offsets for topic orders: timed out");
}

models::KafkaConsumerGroupOffsetsReset Reset(std::string type) {
  models::KafkaConsumerGroupOffsetsReset r;
  r.topic = "orders";
  r.reset_type = std::move(type);
  return r;
}

std::map<int32_t, int64_t> Committed(const std::vector<PartitionOffset>& commit) {
  std::map<int32_t, int64_t> out;
  for (const auto& p : commit) out[p.partition] = p.offset;
  return out;
}

TEST_F(ConsumerGroupServiceTest, ResetTargets) {
  cluster_.topics["orders"] = {FakePartition{0, 3, {100, 200, 300}},
                               FakePartition{5, 7, {150, 250}}, FakePartition{0, 0, {}}};
  cluster_.groups["g"] = {};
  using M = std::map<int32_t, int64_t>;
  auto with = [](std::string type, std::function<void(models::KafkaConsumerGroupOffsetsReset&)> f) {
    auto r = Reset(std::move(type));
    f(r);
    return r;
  };
  struct Case {
    std::string name;
    models::KafkaConsumerGroupOffsetsReset reset;
    M want;
  } cases[] = {
      {"earliest, all partitions", Reset("EARLIEST"), {{0, 0}, {1, 5}, {2, 0}}},
      {"earliest, chosen partitions",
       with("EARLIEST",
            [](auto& r) {
              r.partitions = std::vector<int64_t>{0, 2};
            }),
       {{0, 0}, {2, 0}}},
      {"latest", Reset("LATEST"), {{0, 3}, {1, 7}, {2, 0}}},
      {"timestamp in between",
       with("TIMESTAMP", [](auto& r) { r.reset_to_timestamp = 180; }),
       {{0, 1}, {1, 6}, {2, 0}}},
      {"timestamp after the newest",
       with("TIMESTAMP", [](auto& r) { r.reset_to_timestamp = 999; }),
       {{0, 3}, {1, 7}, {2, 0}}},
      {"timestamp before the oldest",
       with("TIMESTAMP", [](auto& r) { r.reset_to_timestamp = 1; }),
       {{0, 0}, {1, 5}, {2, 0}}},
      {"explicit offsets clamped, partitions ignored",
       with("OFFSET",
            [](auto& r) {
              r.partitions = std::vector<int64_t>{2};
              r.partitions_offsets =
                  std::vector<models::KafkaPartitionOffset>{{-4, 0}, {std::nullopt, 1}, {2, 0}};
            }),
       {{0, 2}, {1, 5}}},
      {"explicit above latest",
       with("OFFSET",
            [](auto& r) {
              r.partitions_offsets = std::vector<models::KafkaPartitionOffset>{{99, 1}};
            }),
       {{1, 7}}},
  };
  for (const auto& c : cases) {
    cluster_.commits.clear();
    auto s = svc_.ResetOffsets(ctx_, "local", "g", c.reset);
    ASSERT_TRUE(s) << c.name << ": " << s.error().Text();
    ASSERT_EQ(cluster_.commits.size(), 1u) << c.name;
    EXPECT_EQ(Committed(cluster_.commits[0]), c.want) << c.name;
  }
  const std::string log = log_.Text();
  EXPECT_NE(log.find("offset below earliest, resetting to earliest"), std::string::npos);
  EXPECT_NE(log.find("offset above latest, resetting to latest"), std::string::npos);
}

TEST_F(ConsumerGroupServiceTest, ResetRefusalsCommitNothing) {
  cluster_.groups["g"] = {};
  cluster_.groups["active"].state = "Stable";
  cluster_.groups["active"].members = {Member("m", "/h", {})};
  struct Case {
    std::string name;
    std::string group;
    models::KafkaConsumerGroupOffsetsReset reset;
    std::function<void(FakeCluster&)> fault;
    std::string text;
  } cases[] = {
      {"active group", "active", Reset("nonsense"), nullptr,
       "group's offsets can be reset only if group is inactive, but group is in Stable state"},
      {"unknown group", "ghost", Reset("LATEST"), nullptr, "consumer group ghost not found"},
      {"lower-case type", "g", Reset("latest"), nullptr, "unknown resetType: latest"},
      {"empty type", "g", Reset(""), nullptr, "unknown resetType: "},
      {"timestamp missing", "g", Reset("TIMESTAMP"), nullptr,
       "resetToTimestamp is required when TIMESTAMP reset type used"},
      {"offsets missing", "g", Reset("OFFSET"), nullptr,
       "partitionsOffsets is required when OFFSET reset type used"},
      {"metadata fails", "g", Reset("EARLIEST"),
       [](FakeCluster& c) { c.metadata_error = Error("down"); },
       "failed to resolve target offsets: failed to get metadata for topic orders: down"},
      {"partition without an offset", "g", Reset("LATEST"),
       [](FakeCluster& c) {
         c.list_offsets_partition_error.emplace(TopicPartition{"orders", 1},
                                                Error("[6] NOT_LEADER_OR_FOLLOWER: not leader"));
       },
       "failed to resolve target offsets: partition 1 of topic orders: [6] NOT_LEADER_OR_FOLLOWER: "
       "not leader"},
      {"partition the topic lacks", "g",
       [] {
         auto r = Reset("EARLIEST");
         r.partitions = std::vector<int64_t>{0, 9};
         return r;
       }(),
       nullptr,
       "failed to resolve target offsets: topic orders has no partition 9"},
      {"explicit offsets without bounds", "g",
       [] {
         auto r = Reset("OFFSET");
         r.partitions_offsets = std::vector<models::KafkaPartitionOffset>{{3, 2}};
         return r;
       }(),
       [](FakeCluster& c) {
         c.list_offsets_partition_error.emplace(TopicPartition{"orders", 2}, Error("[6] x: y"));
       },
       "failed to resolve target offsets: partition 2 of topic orders: [6] x: y"},
      {"commit refused for one partition", "g", Reset("EARLIEST"),
       [](FakeCluster& c) {
         c.commit_partition_error.emplace(TopicPartition{"orders", 2},
                                          Error("[25] UNKNOWN_MEMBER_ID: The coordinator is not "
                                                "aware of this member."));
       },
       "failed to commit offsets for group g: partition 2 of topic orders: [25] UNKNOWN_MEMBER_ID: "
       "The coordinator is not aware of this member."},
  };
  for (const auto& c : cases) {
    FakeCluster fresh;
    fresh.topics = cluster_.topics;
    fresh.groups = cluster_.groups;
    fresh.groups["g"].committed = {{{"orders", 0}, 17}};
    if (c.fault) c.fault(fresh);
    ConsumerGroupService svc(std::make_shared<FakeFactory>(fresh), log_.Logger());
    auto s = svc.ResetOffsets(ctx_, "local", c.group, c.reset);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Text(), c.text) << c.name;
    EXPECT_EQ(fresh.groups["g"].committed, (std::map<TopicPartition, int64_t>{{{"orders", 0}, 17}}))
        << c.name;
    if (!c.fault || fresh.commit_partition_error.empty()) {
      EXPECT_EQ(fresh.commit_calls, 0) << c.name;
    }
  }
}

TEST_F(ConsumerGroupServiceTest, ResetOfAnUnknownTopicIsRefusedAndCommitsNothing) {
  cluster_.groups["g"] = {};
  auto r = Reset("LATEST");
  r.topic = "missing";
  auto refused = svc_.ResetOffsets(ctx_, "local", "g", r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "failed to resolve target offsets: topic missing not found");
  EXPECT_EQ(cluster_.commit_calls, 0);
}

TEST_F(ConsumerGroupServiceTest, Delete) {
  cluster_.groups["idle"] = {};
  cluster_.groups["busy"].members = {Member("m", "/h", {})};
  EXPECT_TRUE(svc_.DeleteConsumerGroup(ctx_, "local", "idle"));
  EXPECT_FALSE(cluster_.groups.count("idle"));
  auto s = svc_.DeleteConsumerGroup(ctx_, "local", "busy");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "failed to delete group busy: [68] NON_EMPTY_GROUP: The group is not empty.");
  s = svc_.DeleteConsumerGroup(ctx_, "nope", "busy");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "kafka cluster not found: nope");
}

}  // namespace
}  // namespace vorn::kafka::groups
