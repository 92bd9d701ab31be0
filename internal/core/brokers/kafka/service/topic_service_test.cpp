// The topic catalogue's rules against an in-memory fake of the client port: the cache serves only
// active brokers, is cleared for a broker and refreshed after its time-to-live (details too, and a
// topic forgotten after a change at once); the paged list's
// filters, sort keys and favorites; clone copying only the topic's own overrides; a recreate that
// fails after its delete.
#include "internal/core/brokers/kafka/service/topic_service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "pkg/models/common.gen.hpp"

namespace vorn::kafka {
namespace {

using namespace std::chrono_literals;
using namespace client;

// One cluster in memory: topics with their partition counts and configs.
struct FakeCluster {
  struct Topic {
    int32_t partitions = 1;
    int32_t rf = 1;
    bool internal = false;
    std::vector<ConfigEntry> configs;
  };
  std::map<std::string, Topic> topics;
  int metadata_calls = 0;
  int create_failures = 0;  // the next creates that fail
  std::vector<NewTopic> created;
};

class FakeClient : public KafkaClient {
 public:
  explicit FakeClient(FakeCluster* c) : c_(c) {}
  Result<ClusterMetadata> Metadata(const CallLimit&,
                                   const std::vector<std::string>& names) override {
    ++c_->metadata_calls;
    ClusterMetadata md;
    md.brokers = {{1, "h", 9092}};
    auto add = [&](const std::string& n) {
      TopicMetadata t;
      t.name = n;
      auto it = c_->topics.find(n);
      if (it == c_->topics.end()) {
        t.error.code = 3;
      } else {
        t.internal = it->second.internal;
        for (int32_t p = 0; p < it->second.partitions; ++p) {
          PartitionMetadata pm;
          pm.id = p;
          pm.leader = p == 1 ? -1 : 1;
          for (int32_t r = 1; r <= it->second.rf; ++r) pm.replicas.push_back(r);
          pm.in_sync_replicas = {1};
          t.partitions.push_back(pm);
        }
      }
      md.topics.push_back(t);
    };
    if (names.empty()) {
      for (const auto& [n, t] : c_->topics) add(n);
    } else {
      for (const auto& n : names) add(n);
    }
    return md;
  }
  Result<std::vector<Watermarks>> ListWatermarks(const CallLimit&,
                                                 const std::vector<TopicPartition>& ps) override {
    std::vector<Watermarks> out;
    for (const auto& tp : ps) out.push_back({tp, 2, 10, {}});
    return out;
  }
  Result<std::vector<TimeOffset>> OffsetsForTimes(const CallLimit&,
                                                  const std::vector<TimeQuery>&) override {
    return Fail("unused");
  }
  Result<std::vector<ConfigResourceResult>> DescribeConfigs(
      const CallLimit&, const std::vector<ConfigResource>& rs) override {
    std::vector<ConfigResourceResult> out;
    for (const auto& r : rs) {
      ConfigResourceResult res;
      res.resource = r;
      auto it = c_->topics.find(r.name);
      if (it == c_->topics.end()) {
        res.error.code = 3;
      } else {
        res.entries = it->second.configs;
      }
      out.push_back(res);
    }
    return out;
  }
  Result<KafkaError> IncrementalAlterConfigs(const CallLimit&, const ConfigResource&,
                                             const std::vector<ConfigChange>&) override {
    return KafkaError{};
  }
  Result<std::vector<ItemResult>> CreateTopics(const CallLimit&,
                                               const std::vector<NewTopic>& ts) override {
    std::vector<ItemResult> out;
    for (const auto& t : ts) {
      c_->created.push_back(t);
      ItemResult r{t.name, {}};
      if (c_->create_failures > 0) {
        --c_->create_failures;
        r.error = {41, "NOT_CONTROLLER", "not the controller"};
      } else {
        FakeCluster::Topic nt;
        nt.partitions = t.partitions;
        nt.rf = t.replication_factor;
        for (const auto& [k, v] : t.configs) nt.configs.push_back({k, v, false, false, false, 1});
        c_->topics[t.name] = nt;
      }
      out.push_back(r);
    }
    return out;
  }
  Result<std::vector<ItemResult>> DeleteTopics(const CallLimit&,
                                               const std::vector<std::string>& ts) override {
    std::vector<ItemResult> out;
    for (const auto& t : ts) {
      ItemResult r{t, {}};
      if (c_->topics.erase(t) == 0) r.error = {3, "UNKNOWN_TOPIC_OR_PARTITION", "unknown"};
      out.push_back(r);
    }
    return out;
  }
  Result<std::vector<ItemResult>> CreatePartitions(const CallLimit&, const std::string& t,
                                                   int32_t total) override {
    c_->topics[t].partitions = total;
    return std::vector<ItemResult>{{t, {}}};
  }
  Result<std::vector<ItemResult>> DeleteRecords(
      const CallLimit&, const std::vector<std::pair<TopicPartition, int64_t>>&) override {
    return Fail("unused");
  }
  Result<ProduceResult> Produce(const CallLimit&, const ProduceRecord&) override {
    return Fail("unused");
  }
  Result<ReadPage> Read(const CallLimit&, const std::vector<ReadWindow>&) override {
    return Fail("unused");
  }
  Result<std::unique_ptr<TailReader>> OpenTail(const CallLimit&,
                                               const std::vector<TailStart>&) override {
    return Fail("unused");
  }

 private:
  FakeCluster* c_;
};

class TopicServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<KafkaBrokerStorage>();
    KafkaBroker b;
    b.name = "k";
    store_->UpdateBrokers({b});
    brokers_ = std::make_shared<BrokerService>(store_, nullptr);
    brokers_->SetClientFactory([this](const KafkaBroker&) {
      return Result<std::unique_ptr<KafkaClient>>(std::make_unique<FakeClient>(&cluster_));
    });
    TopicService::Options o;
    o.list_ttl = 200ms;
    o.visibility_pause = 1ms;
    o.recreate_pause = 1ms;
    topics_ = std::make_unique<TopicService>(brokers_, nullptr, o);
  }
  std::vector<std::string> Names(const TopicListQuery& q) {
    auto r = topics_->GetTopicsPaged({}, "k", q);
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<std::string> out;
    if (r) {
      for (const auto& t : *r->topics) {
        out.push_back(t.name + (t.is_favorite.value_or(false) ? "*" : ""));
      }
    }
    return out;
  }

  FakeCluster cluster_;
  std::shared_ptr<KafkaBrokerStorage> store_;
  std::shared_ptr<BrokerService> brokers_;
  std::unique_ptr<TopicService> topics_;
};

TEST_F(TopicServiceTest, CacheServesActiveBrokersAndRefreshes) {
  cluster_.topics["a"] = {};
  ASSERT_TRUE(topics_->GetTopics({}, "k"));
  ASSERT_TRUE(topics_->GetTopics({}, "k"));
  EXPECT_EQ(cluster_.metadata_calls, 1);  // served from the cache

  // A topic made and one removed by another client show after the time-to-live.
  cluster_.topics["b"] = {};
  cluster_.topics.erase("a");
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(Names({}), std::vector<std::string>{"b"});

  // Cleared for the broker (a changed broker), loaded again.
  topics_->ClearBroker("k");
  ASSERT_TRUE(topics_->GetTopics({}, "k"));
  EXPECT_EQ(cluster_.metadata_calls, 3);

  // A broker no longer active gets nothing from the cache.
  store_->UpdateBrokers({});
  auto gone = topics_->GetTopics({}, "k");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "kafka cluster not found: k");
  EXPECT_FALSE(topics_->GetTopicDetails({}, "k", "b"));
}

// Details are served from the cache for the time-to-live at most; a topic changed through the
// backend is loaded again at once, and stays in the list.
TEST_F(TopicServiceTest, DetailsExpireAndAForgottenTopicIsLoadedAgain) {
  cluster_.topics["a"] = {};
  cluster_.topics["b"] = {};
  ASSERT_TRUE(topics_->GetTopics({}, "k"));
  cluster_.topics["a"].partitions = 3;  // another client raised it
  EXPECT_EQ((*topics_->GetTopicDetails({}, "k", "a"))->partition_count, 1);  // cached
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ((*topics_->GetTopicDetails({}, "k", "a"))->partition_count, 3);

  cluster_.topics["b"].partitions = 2;
  topics_->ForgetTopic("k", "b");
  EXPECT_EQ((*topics_->GetTopicDetails({}, "k", "b"))->partition_count, 2);
  cluster_.topics["a"].partitions = 4;
  topics_->ForgetTopic("k", "a");
  EXPECT_EQ(Names({}), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TopicServiceTest, PagedListFiltersSortsAndPutsFavoritesFirst) {
  cluster_.topics["alpha"] = {3, 1, false, {}};
  cluster_.topics["Beta"] = {1, 3, false, {}};
  cluster_.topics["gamma"] = {2, 2, false, {}};
  cluster_.topics["__consumer_offsets"] = {1, 1, true, {}};
  struct Case {
    TopicListQuery q;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, {"Beta", "alpha", "gamma"}},
      {{.show_internal = true}, {"Beta", "__consumer_offsets", "alpha", "gamma"}},
      {{.search = "A"}, {"Beta", "alpha", "gamma"}},
      {{.search = "PH"}, {"alpha"}},
      {{.order_by = "total_partitions", .sort_order = "desc"}, {"alpha", "gamma", "Beta"}},
      {{.order_by = "REPLICATION_FACTOR"}, {"alpha", "gamma", "Beta"}},
      {{.order_by = "OUT_OF_SYNC_REPLICAS", .sort_order = "DESC"}, {"gamma", "Beta", "alpha"}},
      {{.page = 2, .per_page = 2}, {"gamma"}},
      {{.page = 9, .per_page = 2}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(c.q), c.want) << c.q.search << " " << c.q.order_by << " " << c.q.page;
  }
  auto page = topics_->GetTopicsPaged({}, "k", {.page = 9, .per_page = 2});
  EXPECT_EQ(page->page_count, 2);

  // Favorites first in ascending order whatever order was asked; only favorites.
  topics_->SetFavorites([](const CallContext&) {
    models::Favorite f1, f2, other;
    f1.broker_name = "k";
    f1.resource_name = "gamma";
    f2.broker_name = "k";
    f2.resource_name = "alpha";
    other.broker_name = "elsewhere";
    other.resource_name = "Beta";
    return Result<std::vector<models::Favorite>>({f1, f2, other});
  });
  EXPECT_EQ(Names({.sort_order = "DESC"}), (std::vector<std::string>{"alpha*", "gamma*", "Beta"}));
  EXPECT_EQ(Names({.only_favorites = true}), (std::vector<std::string>{"alpha*", "gamma*"}));
  topics_->SetFavorites(
      [](const CallContext&) { return Result<std::vector<models::Favorite>>(Fail("db down")); });
  EXPECT_EQ(Names({.only_favorites = true}), (std::vector<std::string>{"Beta", "alpha", "gamma"}));
}

TEST_F(TopicServiceTest, DetailsOffsetsAndLeaderlessPartitions) {
  cluster_.topics["t"] = {2, 2, false, {}};
  auto d = topics_->GetTopicDetails({}, "k", "t");
  ASSERT_TRUE(d) << d.error().Text();
  auto details = TopicInfoToDetails(**d);
  ASSERT_EQ(details.partitions->size(), 2u);
  const auto& p0 = (*details.partitions)[0];
  const auto& p1 = (*details.partitions)[1];
  EXPECT_EQ(p0.leader, 1);
  EXPECT_EQ(p0.offset_min, 2);
  EXPECT_EQ(p0.offset_max, 10);
  EXPECT_FALSE(p1.leader);
  EXPECT_EQ(p1.offset_max, 0);  // not asked: it has no leader
  EXPECT_EQ(details.replication_factor, 2);
  EXPECT_EQ(details.in_sync_replicas, 2);
  auto missing = topics_->GetTopicDetails({}, "k", "nope");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrTopicNotFound));
}

// The list and the details carry the cleanup policy of the topic's configuration, and the list
// carries the partitions' offsets, from which the interface counts messages.
TEST_F(TopicServiceTest, ListAndDetailsCarryPolicyAndOffsets) {
  auto policy = [](const char* v) {
    return std::vector<ConfigEntry>{{"cleanup.policy", v, false, false, false, 1}};
  };
  cluster_.topics["d"] = {2, 1, false, policy("delete")};
  cluster_.topics["c"] = {1, 1, false, policy("compact")};
  cluster_.topics["cd"] = {1, 1, false, policy("compact, delete")};
  cluster_.topics["odd"] = {1, 1, false, policy("weird")};
  cluster_.topics["none"] = {1, 1, false, {}};
  auto page = topics_->GetTopicsPaged({}, "k", {});
  ASSERT_TRUE(page) << page.error().Text();
  std::map<std::string, std::string> got;
  for (const auto& t : *page->topics) {
    got[t.name] = t.clean_up_policy ? std::string(t.clean_up_policy->str()) : "-";
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"c", "COMPACT"},
                                                     {"cd", "COMPACT_DELETE"},
                                                     {"d", "DELETE"},
                                                     {"none", "-"},
                                                     {"odd", "UNKNOWN"}}));
  for (const auto& t : *page->topics) {
    if (t.name != "d") continue;
    ASSERT_TRUE(t.partitions);
    ASSERT_EQ(t.partitions->size(), 2u);
    EXPECT_EQ((*t.partitions)[0].offset_min, 2);
    EXPECT_EQ((*t.partitions)[0].offset_max, 10);
  }
  auto d = topics_->GetTopicDetails({}, "k", "c");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(TopicInfoToDetails(**d).clean_up_policy->str(), "COMPACT");
}

TEST_F(TopicServiceTest, CloneCopiesOnlyOwnOverrides) {
  cluster_.topics["src"] = {3,
                            1,
                            false,
                            {{"retention.ms", "1000", false, false, false, 1},
                             {"segment.bytes", "999", false, false, false, 4},
                             {"message.max.bytes", "5", false, false, false, 2},
                             {"cleanup.policy", "delete", false, false, true, 5},
                             {"fixed", "x", true, false, false, 1}}};
  auto r = topics_->CloneTopic({}, "k", "src", "copy");
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(cluster_.created.size(), 1u);
  EXPECT_EQ(cluster_.created[0].partitions, 3);
  EXPECT_EQ(cluster_.created[0].configs,
            (std::vector<std::pair<std::string, std::string>>{{"retention.ms", "1000"}}));
  EXPECT_EQ(topics_->CloneTopic({}, "k", "src", "").error().Text(), "invalid topic arguments");
  EXPECT_EQ(topics_->CloneTopic({}, "k", "nope", "x").error().Text(),
            "source topic not found: topic not found");
  auto inc = topics_->IncreasePartitions({}, "k", "src", 3);
  ASSERT_FALSE(inc);
  EXPECT_EQ(inc.error().Text(), "requested partition count 3 must be greater than current 3");
}

TEST_F(TopicServiceTest, RecreateThatFailsAfterItsDeleteSaysSo) {
  cluster_.topics["t"] = {2, 1, false, {{"retention.ms", "7", false, false, false, 1}}};
  cluster_.create_failures = 1;
  auto ok = topics_->RecreateTopic({}, "k", "t");
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ((*ok)->partition_count, 2);
  EXPECT_EQ(cluster_.created.back().configs.size(), 1u);

  cluster_.create_failures = 10;
  auto failed = topics_->RecreateTopic({}, "k", "t");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "topic t was deleted and could not be created again: failed to recreate topic t after "
            "retries: [41] NOT_CONTROLLER: not the controller");
  EXPECT_EQ(cluster_.topics.count("t"), 0u);
  EXPECT_FALSE(topics_->GetTopicDetails({}, "k", "t"));  // not left in the cache
}

}  // namespace
}  // namespace vorn::kafka
