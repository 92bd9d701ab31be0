// Connections, verification, the adapter's hand-over and cache, the review, the configuration and
// the statistics, against the tests' real Redis servers.
#include <chrono>
#include <thread>

#include "internal/core/brokers/redis/adapter.hpp"
#include "internal/core/brokers/redis/service/stream_service.hpp"
#include "tests/redis/redis_fixture.hpp"

namespace vorn::redis::testing {
namespace {

using namespace std::chrono_literals;

core::model::Broker Stored(const RedisBroker& b) {
  core::model::Broker s;
  s.id = b.id;
  s.name = b.name;
  s.type = b.type;
  s.enabled = true;
  s.properties = core::model::StringMap{};
  s.properties.Set("url", b.url);
  if (!b.username.empty()) s.properties.Set("username", b.username);
  if (!b.password.empty()) s.properties.Set("password", b.password);
  return s;
}

using BrokerTest = RedisTest;

TEST_F(BrokerTest, VerifiesWithAndWithoutPasswordAndRecordsFailures) {
  AdapterService adapter(brokers_, std::make_shared<GroupService>(brokers_), nullptr);
  struct Case {
    RedisBroker broker;
    bool verified;
    const char* error_part;
  };
  RedisBroker wrong = Broker("auth");
  wrong.password = "not-the-password";
  RedisBroker missing = Broker("auth");
  missing.password.clear();
  const Case cases[] = {
      {Broker("plain"), true, ""}, {Broker("auth"), true, ""},
      {Broker("user"), true, ""},  {wrong, false, "WRONGPASS"},
      {missing, false, "NOAUTH"},  {Broker("dead"), false, "Connection refused"},
  };
  for (const Case& c : cases) {
    core::model::Broker stored = Stored(c.broker);
    adapter.VerifyBroker({}, stored, false);
    EXPECT_EQ(stored.verified, c.verified) << c.broker.name;
    EXPECT_EQ(stored.enabled, c.verified) << c.broker.name;
    if (c.verified) {
      EXPECT_FALSE(stored.last_error) << *stored.last_error;
    } else {
      ASSERT_TRUE(stored.last_error);
      EXPECT_NE(stored.last_error->find(c.error_part), std::string::npos) << *stored.last_error;
      EXPECT_EQ(stored.last_error->find("not-the-password"), std::string::npos);
    }
  }
}

TEST_F(BrokerTest, AReadAfterASendEndsAtItsLimitOrAtTheStop) {
  client::Client c(ClientSettings(Broker("plain")));
  // The time limit: a blocking read that the server would hold for 30 s.
  auto start = std::chrono::steady_clock::now();
  auto r = c.Do({}, {"BLPOP", "nothing-here", "30"}, 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "redis: i/o timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The stop token: the caller gives up.
  std::stop_source stop;
  std::thread giver([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  start = std::chrono::steady_clock::now();
  r = c.Do(stop.get_token(), {"BLPOP", "nothing-here", "30"}, 20s);
  giver.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The client stays usable after both.
  auto pong = c.Do({}, {"PING"});
  ASSERT_TRUE(pong) << pong.error().Text();
  EXPECT_EQ(pong->str, "PONG");
  // Connecting to an address that never answers ends soon after the stop as well.
  client::Settings nowhere;
  nowhere.address = "10.255.255.1:6379";
  client::Client silent(nowhere);
  std::stop_source stop_connect;
  std::thread connect_giver([&] {
    std::this_thread::sleep_for(200ms);
    stop_connect.request_stop();
  });
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.Do(stop_connect.get_token(), {"PING"}));
  connect_giver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  c.Close();
  auto closed = c.Do({}, {"PING"});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().Text(), client::kClientClosed);
}

TEST_F(BrokerTest, ClientCacheFollowsTheSwitchAndClearsExactlyOneBroker) {
  RedisBroker a = Broker("plain");
  a.name = "A";
  RedisBroker ab = a;
  ab.name = "A:B";
  // Off: a client per call, nothing kept.
  EXPECT_NE(connections_->GetClient(a), connections_->GetClient(a));
  EXPECT_EQ(connections_->CachedCount(), 0u);
  // On: one client per name and address; the login is not part of the key.
  cache_on_ = true;
  auto first = connections_->GetClient(a);
  RedisBroker new_password = a;
  new_password.password = "changed";
  EXPECT_EQ(connections_->GetClient(new_password), first);
  RedisBroker moved = a;
  moved.url = "127.0.0.1:" + RedisServers::Get().auth_port;
  EXPECT_NE(connections_->GetClient(moved), first);
  auto other = connections_->GetClient(ab);
  EXPECT_EQ(connections_->CachedCount(), 3u);
  // Clearing "A" removes both of its entries and leaves "A:B" (whose key begins with "A:").
  connections_->ClearCacheForBrokerName("A");
  EXPECT_EQ(connections_->CachedCount(), 1u);
  EXPECT_EQ(connections_->GetClient(ab), other);
  EXPECT_FALSE(first->Do({}, {"PING"}));  // closed with its entry
}

TEST_F(BrokerTest, HandOverReplacesTheStoreAndReleasesDroppedBrokers) {
  cache_on_ = true;
  brokers_->storage().UpdateBrokers({});
  AdapterService adapter(brokers_, std::make_shared<GroupService>(brokers_), nullptr);
  adapter.UpdateBrokers({}, {Stored(Broker("plain")), Stored(Broker("auth"))});
  EXPECT_EQ(brokers_->storage().GetBrokers().size(), 2u);
  EXPECT_EQ(connections_->CachedCount(), 2u);  // both pinged and warmed
  adapter.UpdateBrokers({}, {Stored(Broker("plain"))});
  EXPECT_EQ(connections_->CachedCount(), 1u);
  EXPECT_FALSE(brokers_->GetStoredBrokerByName("auth"));
  core::model::Broker kafka;
  kafka.name = "k";
  kafka.type = "KAFKA";
  adapter.UpdateBrokers({}, {kafka});
  EXPECT_TRUE(brokers_->storage().GetBrokers().empty());
  EXPECT_EQ(connections_->CachedCount(), 0u);
}

TEST(RedisInfoTest, SectionsWithoutLineEndsAndTheReviewFields) {
  const std::string info =
      "# Server\r\nredis_version:7.0.15\r\nredis_mode:standalone\r\nuptime_in_seconds:12\r\n\r\n"
      "# Memory\r\nused_memory:2048\r\n\r\n# Cluster\r\ncluster_enabled:1\r\n"
      "# Errorstats\r\nerrorstat_ERR:count=5\r\n";
  const InfoSections s = ParseInfo(info);
  EXPECT_EQ(s.at("Server").at("redis_mode"), "standalone");
  EXPECT_EQ(s.at("Memory").at("used_memory"), "2048");
  const auto review = ReviewFromInfo("b", s);
  EXPECT_EQ(*review.redis_version, "7.0.15");
  EXPECT_EQ(*review.error_stat, "5");
  EXPECT_TRUE(*review.cluster_enabled);
  EXPECT_EQ(*review.connected_clients, "");
  EXPECT_FALSE(*ReviewFromInfo("b", ParseInfo("# Cluster\ncluster_enabled:0\n")).cluster_enabled);
  EXPECT_FALSE(*ReviewFromInfo("b", ParseInfo("# Server\n")).cluster_enabled);
  const auto config = ConfigFromInfo(s);
  EXPECT_EQ(config.base->at("errorstat_ERR"), "count=5");
  EXPECT_EQ(config.server->at("uptime_in_seconds"), "12");
  EXPECT_FALSE(config.clients);
  EXPECT_FALSE(config.key_space);
}

TEST_F(BrokerTest, ReviewConfigurationAndStatisticsOfARealServer) {
  auto review = brokers_->GetBrokerReview({}, "auth");
  ASSERT_TRUE(review) << review.error().Text();
  EXPECT_EQ(*review->name, "auth");
  EXPECT_EQ(*review->redis_mode, "standalone");
  EXPECT_EQ(review->redis_version->find('\r'), std::string::npos);
  auto config = brokers_->GetBrokerConfig({}, "plain");
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_TRUE(config->server && config->server->count("redis_version"));
  for (const auto& [k, v] : *config->base) EXPECT_EQ(v.find('\r'), std::string::npos) << k;

  StatisticBuilder stats(brokers_);
  core::model::Broker b = Stored(Broker("plain"));
  auto s = stats.BuildStatistic({}, b);
  EXPECT_EQ(s.status->str(), "RUNNING");
  EXPECT_TRUE(*s.running);
  EXPECT_GT(*s.mem_used, 0);
  b.name = "unknown";
  s = stats.BuildStatistic({}, b);
  EXPECT_EQ(s.status->str(), "ERROR");
  EXPECT_EQ(*s.error_message, "redis broker not found: unknown");
}

}  // namespace
}  // namespace vorn::redis::testing
