// The cluster views against the Kafka test broker, with a Prometheus endpoint fixture for the
// nodes' metrics; the exposition-format line parser and the choice of traffic rates as tables.
#include "internal/core/brokers/kafka/service/cluster_service.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/core/brokers/kafka/service/topic_service.hpp"
#include "pkg/models/common.gen.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"

namespace vorn::kafka {
namespace {

namespace tk = vorn::testing::kafka;

TEST(PrometheusLineTest, ParsesSamplesAndSkipsTheRest) {
  struct Case {
    std::string line;
    std::optional<std::string> name;
    float value = 0;
    std::map<std::string, std::string> labels = {};
  };
  const Case cases[] = {
      {"# HELP x y", std::nullopt},
      {"   ", std::nullopt},
      {"up 1", "up", 1},
      {"  up   2.5  ", "up", 2.5f},
      {R"(m{a="1",b="x y"} 3)", "m", 3, {{"a", "1"}, {"b", "x y"}}},
      {R"(m{a="1",a="2"} 3)", "m", 3, {{"a", "2"}}},
      {R"(m{a="<&>"} 1e3)", "m", 1000, {{"a", "<&>"}}},
      {"m 1 1700000000", std::nullopt},  // a timestamp
      {"ns:m 1", std::nullopt},          // a colon in the name
      {"m abc", std::nullopt},
      {"m NaN", std::nullopt},
      {"m +Inf", std::nullopt},
      {"m -Inf", std::nullopt},
      {"m{} 1", "m", 1},
      {R"(m{x} {y="2"} 3)", "m", 3, {{"y", "2"}}},
      {R"(m{a="1"}3)", std::nullopt},
      {R"(m{a="1 2"})", std::nullopt},
      {"m{a=\"1\"\r} 2", std::nullopt},
      {"m\t\v4", "m", 4},
      {R"(m{1a="x",-b="y",c=d,e="z} 5)", "m", 5, {{"a", "x"}, {"b", "y"}}},
      {R"(m{a="1"} {b 6)", std::nullopt},
      {"9m 7", "9m", 7},
      // Long lines are read in one pass (a backtracking matcher recursed per character).
      {"m{" + std::string(1 << 20, 'a') + "} 8", "m", 8},
      {"m{a=\"" + std::string(1 << 20, 'v') + "\"}" + std::string(1 << 20, ' ') + "9", "m", 9,
       {{"a", std::string(1 << 20, 'v')}}},
      {std::string(1 << 20, 'n') + " 1", std::string(1 << 20, 'n'), 1},
  };
  for (const Case& c : cases) {
    const std::string shown = c.line.substr(0, 60);
    auto m = ParsePrometheusLine(c.line);
    ASSERT_EQ(m.has_value(), c.name.has_value()) << shown;
    if (!m) continue;
    EXPECT_EQ(m->name, *c.name) << shown;
    EXPECT_FLOAT_EQ(m->value, c.value) << shown;
    EXPECT_EQ(m->labels, c.labels) << shown;
  }
}

TEST(PrometheusLineTest, TrafficRatesPreferTheFifteenMinuteBrokerWideSample) {
  auto samples = ParsePrometheusText(
      "kafka_server_BrokerTopicMetrics_FiveMinuteRate{name=\"BytesInPerSec\"} 5\n"
      "kafka_server_BrokerTopicMetrics_FifteenMinuteRate{name=\"BytesInPerSec\"} 15\n"
      "kafka_server_BrokerTopicMetrics_FifteenMinuteRate{name=\"BytesInPerSec\",topic=\"t\"} 99\n"
      "kafka_server_BrokerTopicMetrics_FiveMinuteRate{name=\"bytesoutpersec\"} 7\n"
      "kafka_server_BrokerTopicMetrics_MeanRate{name=\"BytesOutPerSec\"} 70\n");
  auto r = BrokerTrafficRates(samples);
  EXPECT_EQ(r.bytes_in, 15.0f);
  EXPECT_EQ(r.bytes_out, 7.0f);
  EXPECT_FALSE(BrokerTrafficRates({}).bytes_in);
}

class ClusterServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::ClusterOptions o;
    o.brokers = 2;
    cluster_ = tk::KafkaTestCluster::Start(o);
    ASSERT_TRUE(cluster_);
    metrics_ = std::make_unique<kafka::testing::HttpFixture>(
        [this](const kafka::testing::Seen&, http::Context& c) -> Status {
          if (missing_) return c.String(404, "no");
          return c.String(
              200,
              "# TYPE x gauge\n"
              "kafka_server_BrokerTopicMetrics_FifteenMinuteRate{name=\"BytesInPerSec\"} 12\n"
              "x{b=\"2\",a=\"<&>\"} 4\n"
              "y 1\n");
        });
    KafkaBroker b;
    b.name = "k";
    b.bootstrap_servers = cluster_->Bootstrap();
    KafkaMetricsConfig m;
    m.type = " prometheus ";
    const std::string url = metrics_->URL();
    m.port = std::stoi(url.substr(url.rfind(':') + 1));
    b.metrics_config = m;
    b.ksql_db_properties = KsqlDbProperties{"http://ksql", std::nullopt, {}};
    b.kafka_connect_properties = KafkaConnectProperties{"http://connect", std::nullopt, {}};
    store_ = std::make_shared<KafkaBrokerStorage>();
    store_->UpdateBrokers({b});
    brokers_ = std::make_shared<BrokerService>(store_, nullptr);
    topics_ = std::make_shared<TopicService>(brokers_, nullptr);
    svc_ = std::make_unique<ClusterService>(brokers_, topics_, nullptr);
  }
  std::unique_ptr<tk::KafkaTestCluster> cluster_;
  std::unique_ptr<kafka::testing::HttpFixture> metrics_;
  std::atomic<bool> missing_{false};
  std::shared_ptr<KafkaBrokerStorage> store_;
  std::shared_ptr<BrokerService> brokers_;
  std::shared_ptr<TopicService> topics_;
  std::unique_ptr<ClusterService> svc_;
};

TEST_F(ClusterServiceTest, NodesRatesAndMetrics) {
  auto nodes = svc_->GetKafkaNodes({}, "k");
  ASSERT_TRUE(nodes) << nodes.error().Text();
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ((*nodes)[0].id, 1);
  EXPECT_EQ((*nodes)[1].id, 2);
  EXPECT_EQ((*nodes)[0].bytes_in_per_sec, 12.0f);
  EXPECT_FALSE((*nodes)[0].bytes_out_per_sec);

  auto m = svc_->GetKafkaNodeMetrics({}, "k", 2);
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_EQ(m->metrics->size(), 3u);
  EXPECT_EQ((*m->metrics)[1].labels, R"({"a":"\u003c\u0026\u003e","b":"2"})");
  EXPECT_FALSE((*m->metrics)[2].labels);
  EXPECT_EQ(svc_->GetKafkaNodeMetrics({}, "k", 9).error().Text(),
            "kafka node 9 not found for broker k");

  missing_ = true;  // an endpoint answering 404 leaves the nodes without rates
  nodes = svc_->GetKafkaNodes({}, "k");
  ASSERT_TRUE(nodes);
  EXPECT_FALSE((*nodes)[0].bytes_in_per_sec);
  auto logdirs = svc_->GetAllKafkaNodesLogdirs({}, "k", {1});
  ASSERT_TRUE(logdirs);
  EXPECT_TRUE(logdirs->empty());
}

TEST_F(ClusterServiceTest, StatsConfigsAndOverview) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "t", .partitions = 3, .replication_factor = 2}));
  auto s = svc_->GetBrokerStats({}, "k");
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->broker_count, 2);
  EXPECT_EQ(s->active_controllers, 1);
  EXPECT_EQ(s->online_partition_count, 3);
  EXPECT_EQ(s->offline_partition_count, 0);

  EXPECT_EQ(svc_->UpdateKafkaNodeConfigByName({}, "k", 1, "message.max.bytes",
                                              models::KafkaNodeConfigItem{})
                .error()
                .Text(),
            "config value is required");
  ASSERT_TRUE(svc_->UpdateKafkaNodeConfigByName({}, "k", 1, "message.max.bytes",
                                                models::KafkaNodeConfigItem{"2000000"}));
  ASSERT_TRUE(svc_->UpdateKafkaNodeConfigByName({}, "k", 1, "log.cleaner.min.cleanable.ratio",
                                                models::KafkaNodeConfigItem{"0.7"}));
  auto cfg = svc_->GetBrokerConfig({}, "k", 1);
  ASSERT_TRUE(cfg) << cfg.error().Text();
  int dynamic = 0;
  for (const auto& e : *cfg) dynamic += e.source.str() == "DYNAMIC_BROKER_CONFIG" ? 1 : 0;
  EXPECT_EQ(dynamic, 2);  // the second change kept the first
  EXPECT_EQ(svc_->GetBrokerConfig({}, "k", 7).error().Text(), "no config found for broker 7");

  svc_->SetStatistics([] {
    models::BrokerStatistic st;
    st.name = "k";
    st.error_message = "probe failed";
    return std::vector<models::BrokerStatistic>{st};
  });
  auto overview = svc_->GetKafkaBrokers({});
  ASSERT_EQ(overview.size(), 1u);
  EXPECT_EQ(overview[0].topic_count, 1);
  EXPECT_EQ(overview[0].online_partition_count, 3);
  EXPECT_EQ(overview[0].last_error->message, "probe failed");
  std::vector<std::string> features;
  for (const auto& f : *overview[0].features) features.push_back(f.str());
  EXPECT_EQ(features, (std::vector<std::string>{"TOPIC_DELETION", "KSQL_DB", "KAFKA_CONNECT"}));
}

}  // namespace
}  // namespace vorn::kafka
