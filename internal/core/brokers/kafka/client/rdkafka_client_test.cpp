// The librdkafka client against the Kafka test broker: metadata, offsets, configs, topic admin,
// produce and reads, over plaintext, SASL, TLS and mutual TLS; cancellation and a dead cluster.
#include "internal/core/brokers/kafka/client/rdkafka_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "internal/core/brokers/kafka/client/handle_cache.hpp"
#include "internal/core/brokers/kafka/client/rdkafka_call.hpp"
#include "internal/core/brokers/kafka/client/settings.hpp"
#include "internal/platform/base/threads_test_support.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/kafka_broker/test_certs.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"
#include "tests/support/hostile_server.hpp"
#include "tests/support/kafka_consumer.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::kafka::client {
namespace {

namespace tk = vorn::testing::kafka;
using namespace std::chrono_literals;

CallLimit Limit(std::chrono::milliseconds t = 10s) { return CallLimit{{}, t}; }

std::unique_ptr<KafkaClient> ClientFor(const std::shared_ptr<HandleCache>& cache,
                                       const KafkaBroker& b) {
  auto settings = BuildConnectionSettings(b);
  EXPECT_TRUE(settings) << settings.error().Text();
  return NewRdKafkaClient(cache, b.name, *settings);
}

KafkaBroker Plain(const std::string& bootstrap) {
  KafkaBroker b;
  b.name = "local";
  b.bootstrap_servers = bootstrap;
  return b;
}

// The most threads the process had at any moment while `fn` ran.
size_t PeakThreadsDuring(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  size_t peak = 0;
  std::thread watch([&] {
    while (!done) {
      peak = std::max(peak, vorn::testing::ThreadsNow());
      std::this_thread::sleep_for(1ms);
    }
  });
  fn();
  done = true;
  watch.join();
  return peak;
}

std::string TooManyBrokers(size_t listed) {
  return fmt::format("the cluster lists {} brokers, more than the {} the client connects to",
                     listed, kMaxClusterBrokers);
}

std::string ConfigValue(const ConfigResourceResult& r, const std::string& name) {
  for (const auto& e : r.entries) {
    if (e.name == name) return e.value.value_or("<none>") + "@" + std::to_string(e.source);
  }
  return "<missing>";
}

class RdKafkaClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk::ClusterOptions o;
    o.brokers = 3;
    cluster_ = tk::KafkaTestCluster::Start(o);
    ASSERT_TRUE(cluster_);
    cache_ = std::make_shared<HandleCache>();
    client_ = ClientFor(cache_, Plain(cluster_->Bootstrap()));
  }
  std::unique_ptr<tk::KafkaTestCluster> cluster_;
  std::shared_ptr<HandleCache> cache_;
  std::unique_ptr<KafkaClient> client_;
};

TEST_F(RdKafkaClientTest, MetadataAdminProduceAndRead) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "orders", .partitions = 3, .replication_factor = 2}));
  auto md = client_->Metadata(Limit(), {});
  ASSERT_TRUE(md) << md.error().Text();
  EXPECT_EQ(md->brokers.size(), 3u);
  EXPECT_EQ(md->controller_id, 1);
  ASSERT_EQ(md->topics.size(), 1u);
  EXPECT_EQ(md->topics[0].partitions.size(), 3u);
  EXPECT_EQ(md->topics[0].partitions[0].replicas.size(), 2u);

  auto missing = client_->Metadata(Limit(), {"nope"});
  ASSERT_TRUE(missing) << missing.error().Text();
  ASSERT_EQ(missing->topics.size(), 1u);
  EXPECT_FALSE(missing->topics[0].error.ok());
  EXPECT_EQ(md->topics.size(), 1u);  // and nothing was created

  auto created = client_->CreateTopics(
      Limit(), {NewTopic{"made", 2, 1, {{"retention.ms", "5000"}}}, NewTopic{"orders", 1, 1, {}}});
  ASSERT_TRUE(created) << created.error().Text();
  ASSERT_EQ(created->size(), 2u);
  for (const auto& r : *created) {
    if (r.name == "made") {
      EXPECT_TRUE(r.error.ok()) << r.error.Text();
    } else {
      EXPECT_EQ(r.error.code, 36) << r.error.Text();  // already exists
    }
  }

  for (int i = 0; i < 5; ++i) {
    ProduceRecord rec;
    rec.topic = "made";
    rec.partition = 1;
    rec.key = "k" + std::to_string(i);
    rec.value = "v" + std::to_string(i);
    rec.headers = {{"h", "x"}, {"null", std::nullopt}};
    auto p = client_->Produce(Limit(), rec);
    ASSERT_TRUE(p) << p.error().Text();
    EXPECT_EQ(p->partition, 1);
    EXPECT_EQ(p->offset, i);
  }
  auto wm = client_->ListWatermarks(Limit(), {{"made", 0}, {"made", 1}});
  ASSERT_TRUE(wm) << wm.error().Text();
  EXPECT_EQ((*wm)[0].high, 0);
  EXPECT_EQ((*wm)[1].low, 0);
  EXPECT_EQ((*wm)[1].high, 5);

  auto page = client_->Read(Limit(), {ReadWindow{{"made", 1}, 1, 4, 100}});
  ASSERT_TRUE(page) << page.error().Text();
  const auto& rs = page->records;
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].offset, 1);
  EXPECT_EQ(rs[0].key, "k1");
  EXPECT_EQ(rs[2].value, "v3");
  ASSERT_EQ(rs[0].headers.size(), 2u);
  EXPECT_EQ(rs[0].headers[1].second, std::nullopt);

  auto times = client_->OffsetsForTimes(Limit(), {{{"made", 1}, rs[1].timestamp_ms}});
  ASSERT_TRUE(times) << times.error().Text();
  EXPECT_LE((*times)[0].offset, 2);

  auto parts = client_->CreatePartitions(Limit(), "made", 4);
  ASSERT_TRUE(parts) << parts.error().Text();
  EXPECT_TRUE((*parts)[0].error.ok());
  auto deleted = client_->DeleteRecords(Limit(), {{{"made", 1}, 3}});
  ASSERT_TRUE(deleted) << deleted.error().Text();
  EXPECT_EQ(cluster_->HighWatermark("made", 1), 5);
  auto gone = client_->DeleteTopics(Limit(), {"made", "nope"});
  ASSERT_TRUE(gone) << gone.error().Text();
  for (const auto& r : *gone) EXPECT_EQ(r.error.ok(), r.name == "made") << r.name;
}

// A tail reads what arrives after it opened; its poll ends at its wait or its stop token.
TEST_F(RdKafkaClientTest, TailReadsNewRecords) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "live", .partitions = 2}));
  ProduceRecord old;
  old.topic = "live";
  old.partition = 0;
  old.value = "before";
  ASSERT_TRUE(client_->Produce(Limit(), old));
  auto tail = client_->OpenTail(Limit(), {{{"live", 0}, -1}, {{"live", 1}, -1}});
  ASSERT_TRUE(tail) << tail.error().Text();
  auto none = (*tail)->Poll(Limit(), 300ms, 10);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_TRUE(none->empty());
  for (int p : {0, 1}) {
    ProduceRecord r;
    r.topic = "live";
    r.partition = p;
    r.value = "after" + std::to_string(p);
    ASSERT_TRUE(client_->Produce(Limit(), r));
  }
  std::vector<ConsumedRecord> got;
  for (int i = 0; i < 20 && got.size() < 2; ++i) {
    auto batch = (*tail)->Poll(Limit(), 200ms, 10);
    ASSERT_TRUE(batch) << batch.error().Text();
    for (auto& r : *batch) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 2u);
  for (const auto& r : got) EXPECT_EQ(r.value, "after" + std::to_string(r.partition));
  // A poll without a wait takes what the client fetched meanwhile.
  ProduceRecord more;
  more.topic = "live";
  more.partition = 1;
  more.value = "later";
  ASSERT_TRUE(client_->Produce(Limit(), more));
  got.clear();
  for (int i = 0; i < 200 && got.empty(); ++i) {
    auto batch = (*tail)->Poll(Limit(), 0ms, 10);
    ASSERT_TRUE(batch) << batch.error().Text();
    got = *batch;
    if (got.empty()) std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.front().value, "later");
  std::stop_source stop;
  stop.request_stop();
  auto stopped = (*tail)->Poll(CallLimit{stop.get_token(), 10s}, 5s, 10);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(kErrCanceled));
}

// A change names one entry and every other override of the resource stays.
TEST_F(RdKafkaClientTest, IncrementalChangeKeepsOtherOverrides) {
  ASSERT_TRUE(cluster_->CreateTopic(
      {.name = "t", .configs = {{"retention.ms", "1000"}, {"cleanup.policy", "compact"}}}));
  auto err = client_->IncrementalAlterConfigs(Limit(), {ResourceType::Topic, "t"},
                                              {{"retention.ms", "2000"}});
  ASSERT_TRUE(err) << err.error().Text();
  EXPECT_TRUE(err->ok()) << err->Text();
  auto d = client_->DescribeConfigs(Limit(), {{ResourceType::Topic, "t"}});
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(ConfigValue(d->front(), "retention.ms"), "2000@1");
  EXPECT_EQ(ConfigValue(d->front(), "cleanup.policy"), "compact@1");

  // The same on a node: its dynamic settings stay.
  ASSERT_TRUE(client_->IncrementalAlterConfigs(Limit(), {ResourceType::Broker, "2"},
                                               {{"log.cleaner.min.cleanable.ratio", "0.7"}}));
  ASSERT_TRUE(client_->IncrementalAlterConfigs(Limit(), {ResourceType::Broker, "2"},
                                               {{"message.max.bytes", "2000000"}}));
  auto b = client_->DescribeConfigs(Limit(), {{ResourceType::Broker, "2"}});
  ASSERT_TRUE(b) << b.error().Text();
  EXPECT_EQ(ConfigValue(b->front(), "log.cleaner.min.cleanable.ratio"), "0.7@2");
  EXPECT_EQ(ConfigValue(b->front(), "message.max.bytes"), "2000000@2");

  auto unknown = client_->DescribeConfigs(Limit(), {{ResourceType::Topic, "nope"}});
  ASSERT_TRUE(unknown) << unknown.error().Text();
  EXPECT_FALSE(unknown->front().error.ok());
}

TEST_F(RdKafkaClientTest, StopTokenAndDeadClusterEndCallsInSlices) {
  ASSERT_TRUE(client_->Metadata(Limit(), {}));  // handle ready
  // A cluster that does not answer bounds the call by its limit and leaves others alone.
  auto dead = ClientFor(cache_, Plain("127.0.0.1:1"));
  std::thread other([&] {
    auto d = dead->Metadata(Limit(1500ms), {});
    EXPECT_FALSE(d);
  });
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_TRUE(client_->Metadata(Limit(), {}));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 1s);
  other.join();

  // A request given up ends at once, though the cluster has not answered.
  cluster_->SetDelay(tk::api::CreateTopics, 5s);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto t0 = std::chrono::steady_clock::now();
  auto r = client_->CreateTopics(CallLimit{stop.get_token(), 20s}, {NewTopic{"x", 1, 1, {}}});
  canceller.join();
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrCanceled));
  std::stop_source stop2;
  stop2.request_stop();
  auto m = client_->Metadata(CallLimit{stop2.get_token(), 20s}, {});
  EXPECT_TRUE(!m && m.error().Is(kErrCanceled));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

// The handle of a broker is made once and reused; other settings get another; Clear drops them.
TEST_F(RdKafkaClientTest, HandleCacheKeysBySettings) {
  ASSERT_TRUE(client_->Metadata(Limit(), {}));
  ASSERT_TRUE(client_->Metadata(Limit(), {}));
  EXPECT_EQ(cache_->Size(), 1u);
  const std::string all = cluster_->Bootstrap();
  KafkaBroker changed = Plain(all.substr(0, all.find(',')));
  auto other = ClientFor(cache_, changed);
  ASSERT_TRUE(other->Metadata(Limit(), {}));
  EXPECT_EQ(cache_->Size(), 2u);
  ASSERT_TRUE(client_->Read(Limit(), {}));
  cache_->Clear("local");
  EXPECT_EQ(cache_->Size(), 0u);
  ASSERT_TRUE(client_->Metadata(Limit(), {}));
  EXPECT_EQ(cache_->Size(), 1u);

  HandleCache::Options o;
  o.idle_expiry = 0ms;
  auto expiring = std::make_shared<HandleCache>(o);
  auto c = ClientFor(expiring, Plain(cluster_->Bootstrap()));
  ASSERT_TRUE(c->Metadata(Limit(), {}));
  std::this_thread::sleep_for(5ms);
  expiring->Expire();
  EXPECT_EQ(expiring->Size(), 0u);
}

// Paging: a read that goes on where the last ended takes that consumer back with what it fetched
// ahead; a read elsewhere, and reads after a purge or after the topic is made again, read afresh.
TEST_F(RdKafkaClientTest, ReadsGoOnWhereTheLastEnded) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "pages", .partitions = 1}));
  tk::ProduceTimed(cluster_->Bootstrap(), "pages", 1, 3000);
  auto read = [&](int64_t start, int64_t end) {
    auto rs = client_->Read(Limit(), {ReadWindow{{"pages", 0}, start, end, 100}});
    EXPECT_TRUE(rs) << rs.error().Text();
    std::string got;
    for (const auto& r : rs ? rs->records : std::vector<RecordView>{}) {
      got += std::to_string(r.offset) + "=" + std::string(r.value.value_or("")) + " ";
    }
    return got;
  };
  auto expected = [](int64_t start, int64_t end, const std::string& prefix = "v") {
    std::string out;
    for (int64_t o = start; o < end; ++o) {
      out += std::to_string(o) + "=" + prefix + (prefix == "v" ? std::to_string(o) : "") + " ";
    }
    return out;
  };
  for (auto [start, end] : {std::pair{0, 100}, {100, 200}, {200, 300}, {50, 60}, {60, 160}}) {
    EXPECT_EQ(read(start, end), expected(start, end)) << start;
  }
  // Records below the new log start are gone, fetched ahead or not.
  ASSERT_TRUE(client_->DeleteRecords(Limit(), {{{"pages", 0}, 1000}}));
  EXPECT_EQ(read(160, 260), "");
  EXPECT_EQ(read(1000, 1100), expected(1000, 1100));

  // The same name, other records at the same offsets.
  ASSERT_TRUE(client_->DeleteTopics(Limit(), {"pages"}));
  ASSERT_TRUE(client_->CreateTopics(Limit(), {NewTopic{"pages", 1, 1, {}}}));
  for (int i = 0; i < 1150; ++i) {
    ProduceRecord r;
    r.topic = "pages";
    r.partition = 0;
    r.value = "again";
    ASSERT_TRUE(client_->Produce(Limit(), r));
  }
  EXPECT_EQ(read(1100, 1150), expected(1100, 1150, "again"));
}

// Each page of a kept assignment wakes the client's fetch with a small request; while one is
// unanswered the next pages start no other, so a slow cluster does not leave a thread waiting for
// each page read meanwhile.
TEST_F(RdKafkaClientTest, PagesReadWhileAWakeUpIsUnansweredStartNoOther) {
  ASSERT_TRUE(cluster_->CreateTopic({.name = "wakes", .partitions = 1}));
  tk::ProduceTimed(cluster_->Bootstrap(), "wakes", 1, 1000);
  constexpr int16_t kListOffsets = 2;
  cluster_->SetDelay(kListOffsets, 1500ms);
  constexpr int64_t kPage = 50;  // six pages are fewer records than the consumer fetches ahead
  auto page = [&](int64_t start) {
    auto rs = client_->Read(Limit(), {ReadWindow{{"wakes", 0}, start, start + kPage, 100}});
    ASSERT_TRUE(rs) << rs.error().Text();
    ASSERT_EQ(rs->records.size(), static_cast<size_t>(kPage));
    EXPECT_EQ(rs->records.back().offset, start + kPage - 1);
  };
  page(0);
  const size_t after_first = vorn::testing::ThreadsNow();
  for (int64_t start = kPage; start < 6 * kPage; start += kPage) page(start);
  EXPECT_LE(vorn::testing::ThreadsNow(), after_first + 1);
  cluster_->SetDelay(kListOffsets, 0ms);
}

// Pages of records that together, or one by one, are larger than what a consumer fetches ahead or
// asks for at once: each page still has every record of its window, stored one to a batch or many
// to one batch.
TEST_F(RdKafkaClientTest, PagesLargerThanTheFetchBoundsHaveEveryRecord) {
  struct Case {
    const char* name;
    int records;
    size_t record_bytes;
    const char* linger_ms;  // 0: each record in a batch of its own
    size_t page;
  } cases[] = {
      {"small-batches", 600, 2048, "0", 300},
      {"one-large-batch", 600, 2048, "200", 250},
      {"records-above-the-bound", 6, 600 * 1024, "200", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cluster_->CreateTopic({.name = c.name, .partitions = 1}));
    char err[512];
    const std::string bootstrap = cluster_->Bootstrap();
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    for (auto [k, v] :
         {std::pair{"bootstrap.servers", bootstrap.c_str()}, {"linger.ms", c.linger_ms}}) {
      ASSERT_EQ(rd_kafka_conf_set(conf, k, v, err, sizeof err), RD_KAFKA_CONF_OK) << err;
    }
    rd_kafka_t* producer = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
    ASSERT_NE(producer, nullptr) << err;
    auto value_of = [&](int64_t i) {
      return std::string(c.record_bytes - 8, static_cast<char>('a' + i % 26)) +
             fmt::format("{:08}", i);
    };
    for (int i = 0; i < c.records; ++i) {
      std::string value = value_of(i);
      ASSERT_EQ(rd_kafka_producev(producer, RD_KAFKA_V_TOPIC(c.name), RD_KAFKA_V_PARTITION(0),
                                  RD_KAFKA_V_VALUE(value.data(), value.size()),
                                  RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END),
                RD_KAFKA_RESP_ERR_NO_ERROR);
    }
    EXPECT_EQ(rd_kafka_flush(producer, 10000), RD_KAFKA_RESP_ERR_NO_ERROR);
    rd_kafka_destroy(producer);

    for (int64_t start = 0; start < c.records;) {
      auto page = client_->Read(Limit(), {ReadWindow{{c.name, 0}, start, c.records, c.page}});
      ASSERT_TRUE(page) << page.error().Text();
      const size_t expected = std::min<size_t>(c.page, c.records - start);
      ASSERT_EQ(page->records.size(), expected) << "from " << start;
      for (size_t i = 0; i < expected; ++i) {
        const RecordView& r = page->records[i];
        ASSERT_EQ(r.offset, start + static_cast<int64_t>(i));
        ASSERT_TRUE(r.value.has_value());
        ASSERT_EQ(*r.value, value_of(r.offset)) << "offset " << r.offset;
      }
      start += static_cast<int64_t>(expected);
    }
  }
}

// A record larger than the answers the client takes: the read fails at once with the reason,
// and the client takes no more than a few buffers for it (the test broker, in the same process,
// builds its answer in three copies of the record).
TEST_F(RdKafkaClientTest, ARecordPastTheAnswerBoundFailsTheReadWithTheReason) {
  constexpr size_t kRecord = 70u << 20;
  ASSERT_TRUE(cluster_->CreateTopic(
      {.name = "huge", .partitions = 1, .configs = {{"max.message.bytes", "104857600"}}}));
  {
    char err[512];
    const std::string bootstrap = cluster_->Bootstrap();
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    for (auto [k, v] : {std::pair{"bootstrap.servers", bootstrap.c_str()},
                        {"message.max.bytes", "104857600"}, {"compression.type", "none"}}) {
      ASSERT_EQ(rd_kafka_conf_set(conf, k, v, err, sizeof err), RD_KAFKA_CONF_OK) << err;
    }
    rd_kafka_t* producer = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
    ASSERT_NE(producer, nullptr) << err;
    std::string value(kRecord, 'v');
    ASSERT_EQ(rd_kafka_producev(producer, RD_KAFKA_V_TOPIC("huge"), RD_KAFKA_V_PARTITION(0),
                                RD_KAFKA_V_VALUE(value.data(), value.size()),
                                RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END),
              RD_KAFKA_RESP_ERR_NO_ERROR);
    ASSERT_EQ(rd_kafka_flush(producer, 20000), RD_KAFKA_RESP_ERR_NO_ERROR);
    rd_kafka_destroy(producer);
  }
  ASSERT_EQ(cluster_->HighWatermark("huge", 0), 1);
  Result<ReadPage> page = Fail("not read");
  const auto cost = vorn::testing::CostOf(
      [&] { page = client_->Read(Limit(8s), {ReadWindow{{"huge", 0}, 0, 1, 1}}); });
  ASSERT_FALSE(page) << page->records.size() << " records";
  EXPECT_EQ(page.error().Text(),
            "the records could not be read: an answer of the cluster was larger than 64 MiB, the "
            "most the client takes");
  EXPECT_LT(cost.took, 4s);
  EXPECT_LE(cost.heap_growth, 3 * kRecord + vorn::testing::kSlowAnswerHeapBound * 4);
  std::cout << "a 70 MiB record: peak heap growth " << cost.heap_growth / vorn::testing::kMiB
            << " MiB\n";
}

// A kept assignment is resumed only at its own offsets, and only until it expires.
TEST_F(RdKafkaClientTest, KeptAssignmentsAreResumedUntilTheyExpire) {
  HandleCache::Options o;
  o.parked_expiry = 300ms;
  o.sweep_interval = 50ms;
  auto cache = std::make_shared<HandleCache>(o);
  auto settings = BuildConnectionSettings(Plain(cluster_->Bootstrap()));
  ASSERT_TRUE(settings);
  const std::map<TopicPartition, int64_t> at5{{{"t", 0}, 5}}, at6{{{"t", 0}, 6}};
  auto park = [&](const std::map<TopicPartition, int64_t>& at) {
    auto lease = cache->LeaseConsumer(Limit(), "local", *settings, {}, &at);
    ASSERT_TRUE(lease);
    lease->Share()->Park(at);
  };
  std::shared_ptr<Handle> kept;
  auto resumed = [&](const std::map<TopicPartition, int64_t>& at) {
    auto lease = cache->LeaseConsumer(Limit(), "local", *settings, {}, &at);
    EXPECT_TRUE(lease);
    bool r = lease && lease->resumed();
    if (lease) {
      kept = lease->Share();
      kept->Park(at);
    }
    return r;
  };
  park(at5);
  EXPECT_FALSE(resumed(at6));
  EXPECT_TRUE(resumed(at6));
  cache->ForgetParked("local");
  EXPECT_FALSE(resumed(at6));
  EXPECT_TRUE(resumed(at6));
  // Past the expiry the cache's own sweep lets go of the partitions, with no call to the cache.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(cache->Size(), 1u);
  EXPECT_FALSE(kept->parked());
  EXPECT_FALSE(resumed(at6));
}

class SecureClusterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        std::filesystem::temp_directory_path() / ("vorn-kafka-certs-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    certs_ = tk::WriteTestCerts(dir_.string());
    ASSERT_FALSE(certs_.ca.empty());
    // The client's key store: its certificate and key in one PEM file.
    keystore_ = (dir_ / "client-store.pem").string();
    std::ofstream out(keystore_);
    for (const auto& f : {certs_.client_cert, certs_.client_key}) {
      std::ifstream in(f);
      out << in.rdbuf();
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::unique_ptr<tk::KafkaTestCluster> Start(std::vector<tk::Security> listeners,
                                                     bool require_client_cert, int phantoms = 0) {
    tk::ClusterOptions o;
    o.listeners = std::move(listeners);
    o.phantom_brokers = phantoms;
    o.sasl_users = {{"PLAIN", {{"alice", "secret"}}},
                    {"SCRAM-SHA-512", {{"bob", "pw"}}},
                    {"SCRAM-SHA-256", {{"carol", "pw2"}}}};
    o.tls = {certs_.server_cert, certs_.server_key, certs_.ca, require_client_cert};
    return tk::KafkaTestCluster::Start(o);
  }

  static inline std::filesystem::path dir_;
  static inline tk::TestCerts certs_;
  static inline std::string keystore_;
};

TEST_F(SecureClusterTest, SaslTlsAndMutualTls) {
  auto cluster =
      Start({tk::Security::SaslPlaintext, tk::Security::SaslSsl, tk::Security::Ssl}, false);
  ASSERT_TRUE(cluster);
  auto cache = std::make_shared<HandleCache>();
  struct Case {
    std::string name;
    size_t listener;
    KafkaSecurityProperties sec;
    bool ok;
  };
  auto sasl = [](std::string proto, std::string mech, std::string user, std::string pw) {
    KafkaSecurityProperties s;
    s.protocol = std::move(proto);
    s.sasl_mechanism = std::move(mech);
    s.sasl_jaas_config =
        "org.apache.kafka.common.security.plain.PlainLoginModule required username=\"" + user +
        "\" password=\"" + pw + "\";";
    return s;
  };
  std::vector<Case> cases = {
      {"plain", 0, sasl("SASL_PLAINTEXT", "PLAIN", "alice", "secret"), true},
      {"scram512", 0, sasl("SASL_PLAINTEXT", "SCRAM-SHA-512", "bob", "pw"), true},
      {"scram256", 0, sasl("SASL_PLAINTEXT", "SCRAM-SHA-256", "carol", "pw2"), true},
      {"wrong-password", 0, sasl("SASL_PLAINTEXT", "PLAIN", "alice", "nope"), false},
      {"sasl-ssl", 1, sasl("SASL_SSL", "SCRAM-SHA-512", "bob", "pw"), true},
      {"ssl", 2, {}, true},
      {"ssl-untrusted", 2, {}, false},
  };
  cases[4].sec.truststore_location = certs_.ca;
  cases[5].sec.protocol = "SSL";
  cases[5].sec.truststore_location = certs_.ca;
  cases[6].sec.protocol = "SSL";  // the system's roots do not know the test authority
  for (auto& c : cases) {
    KafkaBroker b = Plain(cluster->Bootstrap(c.listener));
    b.name = c.name;
    b.security_properties = c.sec;
    auto client = ClientFor(cache, b);
    auto md = client->Metadata(Limit(c.ok ? 10s : 2s), {});
    EXPECT_EQ(static_cast<bool>(md), c.ok) << c.name << ": " << (md ? "" : md.error().Text());
  }

  auto mtls = Start({tk::Security::Ssl}, true);
  ASSERT_TRUE(mtls);
  KafkaBroker b = Plain(mtls->Bootstrap());
  b.name = "mtls";
  KafkaSecurityProperties s;
  s.protocol = "SSL";
  s.truststore_location = certs_.ca;
  b.security_properties = s;
  auto without = ClientFor(cache, b)->Metadata(Limit(2s), {});
  EXPECT_FALSE(without);
  s.keystore_location = keystore_;
  s.mtls = true;
  b.name = "mtls2";
  b.security_properties = s;
  auto with = ClientFor(cache, b)->Metadata(Limit(), {});
  EXPECT_TRUE(with) << with.error().Text();
}

// Over TLS and with a PLAIN login the client asks for the broker count on a connection of its own
// first, as over plain TCP, and refuses the cluster before starting a thread per broker. A SCRAM
// login is not done there: its cluster is refused once librdkafka has read the metadata.
TEST_F(SecureClusterTest, AClusterListingThousandsOfBrokersIsRefusedOverTlsAndSasl) {
  auto cluster = Start({tk::Security::Ssl, tk::Security::SaslPlaintext, tk::Security::SaslSsl},
                       false, 3000);
  ASSERT_TRUE(cluster);
  struct Case {
    std::string name;
    size_t listener;
    std::string protocol, mechanism;
  };
  const std::vector<Case> cases = {{"ssl", 0, "SSL", ""},
                                   {"sasl-plain", 1, "SASL_PLAINTEXT", "PLAIN"},
                                   {"sasl-ssl-plain", 2, "SASL_SSL", "PLAIN"},
                                   {"sasl-scram", 1, "SASL_PLAINTEXT", "SCRAM-SHA-512"}};
  auto cache = std::make_shared<HandleCache>();
  for (const auto& c : cases) {
    const size_t before = vorn::testing::ThreadsOfThisProcess();
    KafkaBroker b = Plain(cluster->Bootstrap(c.listener));
    b.name = c.name;
    KafkaSecurityProperties sec;
    sec.protocol = c.protocol;
    sec.truststore_location = certs_.ca;
    sec.sasl_mechanism = c.mechanism;
    sec.sasl_jaas_config = c.mechanism == "PLAIN" ? R"(username="alice" password="secret")"
                                                  : R"(username="bob" password="pw")";
    b.security_properties = sec;
    const size_t peak = PeakThreadsDuring([&] {
      auto md = ClientFor(cache, b)->Metadata(Limit(20s), {});
      ASSERT_FALSE(md) << c.name;
      EXPECT_EQ(md.error().Text(), TooManyBrokers(3001)) << c.name;
    });
    if (c.mechanism.rfind("SCRAM", 0) != 0) EXPECT_LE(peak, before + 200) << c.name;
  }
}

TEST(KafkaSettingsTest, ProtocolsMechanismsAndJaas) {
  EXPECT_EQ(SplitAddresses("a:1, b:2,"), (std::vector<std::string>{"a:1", "b:2", ""}));
  struct Case {
    std::string jaas, user, password;
  };
  // Texts of any length are read in one pass (a backtracking matcher recursed per character and
  // ended the process on a JAAS text of 20,000 characters).
  const std::string blanks(1 << 20, ' ');
  for (const Case& c : std::vector<Case>{
           {R"(x required username="u" password="p";)", "u", "p"},
           {R"(password="p" username="u")", "", ""},
           {"username=\"u\"\npassword=\"p\"", "", ""},
           {"username=\"u\"\rpassword=\"p\"", "", ""},
           {R"(username="" password="p")", "", ""},
           {R"(username="" username="v" password="a" x password="b" password="")", "v", "b"},
           {"username=\"u\" password=\"p\nq\"", "u", "p\nq"},
           {"username=\"u\nv\" password=\"p\"", "u\nv", "p"},
           {"username=\"u\"" + std::string(20000, 'x') + "password=\"p\"", "u", "p"},
           {"username=\"" + std::string(20000, 'u') + "\" password=\"p\"",
            std::string(20000, 'u'), "p"},
           {"username=\"u\"" + blanks + "password=\"p\"" + blanks, "u", "p"},
           {"username=\"u\"" + blanks + "password=\"" + blanks, "", ""},
       }) {
    auto cred = ParseJaasCredentials(c.jaas);
    EXPECT_EQ(cred.username, c.user) << c.jaas.substr(0, 80);
    EXPECT_EQ(cred.password, c.password) << c.jaas.substr(0, 80);
  }
  auto entry = [](const ConnectionSettings& s, const std::string& k) {
    for (const auto& [key, v] : s.config) {
      if (key == k) return v;
    }
    return std::string("<none>");
  };
  KafkaBroker b = Plain("h:1");
  b.security_properties = KafkaSecurityProperties{};
  b.security_properties->protocol = "ssl";  // not the exact name: plain TCP
  auto s = BuildConnectionSettings(b);
  ASSERT_TRUE(s);
  EXPECT_EQ(entry(*s, "security.protocol"), "plaintext");
  b.security_properties->protocol = "SASL_PLAINTEXT";
  b.security_properties->sasl_mechanism = "plain";
  auto bad = BuildConnectionSettings(b);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(),
            "failed to build SASL mechanism: unsupported SASL mechanism: plain");
  b.security_properties->sasl_mechanism = "PLAIN";
  auto ok = BuildConnectionSettings(b);
  ASSERT_TRUE(ok);
  b.security_properties->sasl_jaas_config = R"(username="u" password="p")";
  auto changed = BuildConnectionSettings(b);
  ASSERT_TRUE(changed);
  EXPECT_NE(ok->fingerprint, changed->fingerprint);
}

}  // namespace
}  // namespace vorn::kafka::client

namespace vorn::kafka::client {
namespace {

// A cluster that lists more brokers than the client connects to is refused with the reason before
// the client starts a thread for each of them: for metadata, and for a reader of its records.
TEST(RdKafkaPhantomBrokersTest, AClusterListingThousandsOfBrokersIsRefused) {
  tk::ClusterOptions o;
  o.phantom_brokers = 3000;
  auto cluster = tk::KafkaTestCluster::Start(o);
  ASSERT_TRUE(cluster);
  const std::string refusal = TooManyBrokers(3001);
  const size_t before = vorn::testing::ThreadsOfThisProcess();
  auto cache = std::make_shared<HandleCache>();
  const KafkaBroker b = Plain(cluster->Bootstrap());
  auto c = ClientFor(cache, b);
  vorn::testing::CallCost cost;
  const size_t peak = PeakThreadsDuring([&] {
    cost = vorn::testing::CostOf([&] {
      auto md = c->Metadata(Limit(20s), {});
      ASSERT_FALSE(md) << md->brokers.size() << " brokers";
      EXPECT_EQ(md.error().Text(), refusal);
      auto settings = BuildConnectionSettings(b);
      ASSERT_TRUE(settings);
      auto reader = cache->LeaseReader(Limit(20s), b.name, *settings, nullptr);
      ASSERT_FALSE(reader);
      EXPECT_EQ(reader.error().Text(), refusal);
    });
  });
  EXPECT_LE(cost.heap_growth, vorn::testing::kHostileAnswerHeapBound);
  EXPECT_LE(peak, before + 200) << "threads while the cluster was refused";
  size_t after = 0;
  for (int i = 0; i < 100 && (after = vorn::testing::ThreadsNow()) > before + 4; ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_LE(after, before + 4);
}

// A cluster whose metadata lists more topics than a list of them takes is refused with the count,
// before the list is made.
TEST(RdKafkaManyTopicsTest, AClusterListingMoreTopicsThanTheBoundIsRefused) {
  auto cluster = tk::KafkaTestCluster::Start({});
  ASSERT_TRUE(cluster);
  for (size_t i = 0; i <= kMaxClusterTopics; ++i) {
    ASSERT_TRUE(cluster->CreateTopic({.name = fmt::format("t{}", i)}));
  }
  auto cache = std::make_shared<HandleCache>();
  auto c = ClientFor(cache, Plain(cluster->Bootstrap()));
  const auto cost = vorn::testing::CostOf([&] {
    auto md = c->Metadata(Limit(60s), {});
    ASSERT_FALSE(md) << md->topics.size() << " topics";
    EXPECT_EQ(md.error().Text(),
              fmt::format("the cluster lists {} topics, more than the {} a list of them takes",
                          kMaxClusterTopics + 1, kMaxClusterTopics));
    // One topic is still read.
    auto one = c->Metadata(Limit(10s), {"t7"});
    ASSERT_TRUE(one) << one.error().Text();
    EXPECT_EQ(one->topics.size(), 1u);
  });
  EXPECT_LE(cost.heap_growth, vorn::testing::kHostileAnswerHeapBound);
  std::cout << kMaxClusterTopics + 1 << " topics: peak heap growth "
            << cost.heap_growth / vorn::testing::kMiB << " MiB in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(cost.took).count() << " ms\n";
}

// Every server refusing the connection fails the call at once, not at its limit.
TEST(RdKafkaRefusedTest, RefusedClusterFailsAtOnce) {
  auto cache = std::make_shared<HandleCache>();
  KafkaBroker b;
  b.name = "refused";
  b.bootstrap_servers = "127.0.0.1:1";
  auto c = ClientFor(cache, b);
  const auto t0 = std::chrono::steady_clock::now();
  auto md = c->Metadata(CallLimit{{}, std::chrono::seconds(4)}, {});
  ASSERT_FALSE(md);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << md.error().Text();
  EXPECT_NE(md.error().Text().find("Connection refused"), std::string::npos) << md.error().Text();
}

// A server that takes the connection and never answers holds a call no longer than its limit, and
// a request given up ends at once: the client's own look at the cluster before it makes a handle
// keeps to the call's limit and stop too.
TEST(RdKafkaRefusedTest, ASilentServerHoldsACallNoLongerThanItsLimitOrItsStop) {
  vorn::testing::SilentServer silent;
  std::stop_source stopped;
  stopped.request_stop();
  struct Case {
    const char* what;
    CallLimit limit;
  } cases[] = {{"a limit of 1 s", CallLimit{{}, 1s}},
               {"a stopped request", CallLimit{stopped.get_token(), 20s}}};
  for (const Case& c : cases) {
    auto cache = std::make_shared<HandleCache>();  // a handle of its own for each
    auto client = ClientFor(cache, Plain("127.0.0.1:" + std::to_string(silent.Port())));
    const auto t0 = std::chrono::steady_clock::now();
    auto md = client->Metadata(c.limit, {});
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(md) << c.what;
    EXPECT_LT(took, 5s) << c.what << ": " << md.error().Text();
    if (c.limit.stop.stop_requested()) {
      EXPECT_TRUE(md.error().Is(kErrCanceled)) << c.what << ": " << md.error().Text();
    }
  }
}

// The broker count is not asked under a SCRAM login, which is done by librdkafka only: no
// connection of the client's own is opened for it (one was opened, and closed unused).
TEST(RdKafkaRefusedTest, AScramLoginOpensNoConnectionForTheBrokerCount) {
  std::atomic<int> unused{0};
  vorn::testing::HostileServer server([&](vorn::testing::HostilePeer& peer) {
    if (peer.Read(1, 1s).empty()) ++unused;
  });
  auto cache = std::make_shared<HandleCache>();
  KafkaBroker b = Plain(server.Address());
  KafkaSecurityProperties sec;
  sec.protocol = "SASL_PLAINTEXT";
  sec.sasl_mechanism = "SCRAM-SHA-512";
  sec.sasl_jaas_config = R"(username="bob" password="pw")";
  b.security_properties = sec;
  auto md = ClientFor(cache, b)->Metadata(Limit(3s), {});
  ASSERT_FALSE(md);
  EXPECT_GE(server.Connections(), 1);
  EXPECT_EQ(unused.load(), 0) << md.error().Text();
}

// The client speaks PLAIN and SCRAM itself and accepts no other mechanism: its first handle loads
// none of the system's SASL plugins (nor the database library they bring).
TEST(RdKafkaRefusedTest, AClientLoadsNoSaslPlugin) {
  auto cache = std::make_shared<HandleCache>();
  KafkaBroker b;
  b.name = "refused";
  b.bootstrap_servers = "127.0.0.1:1";
  auto md = ClientFor(cache, b)->Metadata(CallLimit{{}, std::chrono::seconds(2)}, {});
  ASSERT_FALSE(md);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::set<std::string> plugins;
  while (std::getline(maps, line)) {
    if (line.find("/sasl2/") != std::string::npos || line.find("libdb-") != std::string::npos) {
      plugins.insert(line.substr(line.rfind(' ') + 1));
    }
  }
  EXPECT_EQ(plugins, std::set<std::string>{});
}

// A cache that has made no handle holds no thread; its sweep starts with the first lease.
TEST(KafkaHandleCacheTest, AnIdleCacheHoldsNoThread) {
  const size_t before = vorn::testing::ThreadsOfThisProcess();
  HandleCache cache;
  EXPECT_EQ(vorn::testing::ThreadsOfThisProcess(before), before);
}

}  // namespace
}  // namespace vorn::kafka::client
