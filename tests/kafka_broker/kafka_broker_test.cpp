// The test broker driven by librdkafka's own producer, consumer and admin client, plus raw frames
// for what librdkafka does not send (bad versions, malformed frames, IncrementalAlterConfigs).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/kafka_broker/codec.hpp"
#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/kafka_broker/test_certs.hpp"

namespace vorn::testing::kafka {
namespace {

using Conf = std::map<std::string, std::string>;
constexpr int kWaitMs = 10000;

struct Errors {
  std::atomic<int> auth{0};  // failed logins, TLS handshakes and closed connections
  std::atomic<int> delivered{0}, failed{0};
};

// A librdkafka handle of the given type with `conf` applied; the opaque is an `Errors`.
std::unique_ptr<rd_kafka_t, void (*)(rd_kafka_t*)> Client(rd_kafka_type_t type, const Conf& conf, Errors* errs) {
  char err[512];
  rd_kafka_conf_t* c = rd_kafka_conf_new();
  for (const auto& [k, v] : conf)
    EXPECT_EQ(rd_kafka_conf_set(c, k.c_str(), v.c_str(), err, sizeof err), RD_KAFKA_CONF_OK) << k << ": " << err;
  rd_kafka_conf_set_opaque(c, errs);
  rd_kafka_conf_set_error_cb(c, [](rd_kafka_t*, int e, const char*, void* opaque) {
    if (e == RD_KAFKA_RESP_ERR__AUTHENTICATION || e == RD_KAFKA_RESP_ERR__SSL || e == RD_KAFKA_RESP_ERR__TRANSPORT)
      ++static_cast<Errors*>(opaque)->auth;
  });
  if (type == RD_KAFKA_PRODUCER)
    rd_kafka_conf_set_dr_msg_cb(c, [](rd_kafka_t*, const rd_kafka_message_t* m, void* opaque) {
      ++(m->err ? static_cast<Errors*>(opaque)->failed : static_cast<Errors*>(opaque)->delivered);
    });
  rd_kafka_t* rk = rd_kafka_new(type, c, err, sizeof err);
  EXPECT_NE(rk, nullptr) << err;
  return {rk, [](rd_kafka_t* h) {
            if (h) rd_kafka_destroy(h);
          }};
}

using Event = std::unique_ptr<rd_kafka_event_t, void (*)(rd_kafka_event_t*)>;

// One admin call: `call` starts it on the queue; the result event (or null on time-out).
Event AdminCall(rd_kafka_t* rk, const std::function<void(rd_kafka_AdminOptions_t*, rd_kafka_queue_t*)>& call) {
  rd_kafka_queue_t* q = rd_kafka_queue_new(rk);
  rd_kafka_AdminOptions_t* o = rd_kafka_AdminOptions_new(rk, RD_KAFKA_ADMIN_OP_ANY);
  char err[256];
  rd_kafka_AdminOptions_set_request_timeout(o, kWaitMs, err, sizeof err);
  call(o, q);
  rd_kafka_event_t* ev = rd_kafka_queue_poll(q, kWaitMs + 2000);
  rd_kafka_AdminOptions_destroy(o);
  rd_kafka_queue_destroy(q);
  return {ev, [](rd_kafka_event_t* e) {
            if (e) rd_kafka_event_destroy(e);
          }};
}

rd_kafka_resp_err_t CreateTopic(rd_kafka_t* rk, const std::string& name, int partitions, int rf, const Conf& configs = {}) {
  char err[256];
  rd_kafka_NewTopic_t* nt = rd_kafka_NewTopic_new(name.c_str(), partitions, rf, err, sizeof err);
  for (const auto& [k, v] : configs) rd_kafka_NewTopic_set_config(nt, k.c_str(), v.c_str());
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_CreateTopics(rk, &nt, 1, o, q); });
  rd_kafka_NewTopic_destroy(nt);
  if (!ev) return RD_KAFKA_RESP_ERR__TIMED_OUT;
  if (rd_kafka_event_error(ev.get())) return rd_kafka_event_error(ev.get());
  size_t n = 0;
  const rd_kafka_topic_result_t** tr = rd_kafka_CreateTopics_result_topics(rd_kafka_event_CreateTopics_result(ev.get()), &n);
  return n == 1 ? rd_kafka_topic_result_error(tr[0]) : RD_KAFKA_RESP_ERR__FAIL;
}

// Partition leaders of a topic as the cluster reports them; empty when the topic is unknown.
std::vector<int> Leaders(rd_kafka_t* rk, const std::string& topic) {
  rd_kafka_topic_t* t = rd_kafka_topic_new(rk, topic.c_str(), nullptr);
  const rd_kafka_metadata_t* md = nullptr;
  std::vector<int> out;
  if (rd_kafka_metadata(rk, 0, t, &md, kWaitMs) == RD_KAFKA_RESP_ERR_NO_ERROR) {
    if (md->topic_cnt == 1 && md->topics[0].err == RD_KAFKA_RESP_ERR_NO_ERROR)
      for (int i = 0; i < md->topics[0].partition_cnt; ++i) out.push_back(md->topics[0].partitions[i].leader);
    rd_kafka_metadata_destroy(md);
  }
  rd_kafka_topic_destroy(t);
  return out;
}

struct ConfigValue {
  std::string value;
  rd_kafka_ConfigSource_t source;
  bool read_only;
};

std::map<std::string, ConfigValue> DescribeConfigs(rd_kafka_t* rk, rd_kafka_ResourceType_t type, const std::string& name,
                                                   rd_kafka_resp_err_t* error) {
  rd_kafka_ConfigResource_t* cr = rd_kafka_ConfigResource_new(type, name.c_str());
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_DescribeConfigs(rk, &cr, 1, o, q); });
  rd_kafka_ConfigResource_destroy(cr);
  std::map<std::string, ConfigValue> out;
  *error = ev ? rd_kafka_event_error(ev.get()) : RD_KAFKA_RESP_ERR__TIMED_OUT;
  if (*error) return out;
  size_t n = 0;
  const rd_kafka_ConfigResource_t** res =
      rd_kafka_DescribeConfigs_result_resources(rd_kafka_event_DescribeConfigs_result(ev.get()), &n);
  if (n != 1) return out;
  *error = rd_kafka_ConfigResource_error(res[0]);
  size_t m = 0;
  const rd_kafka_ConfigEntry_t** entries = rd_kafka_ConfigResource_configs(res[0], &m);
  for (size_t i = 0; i < m; ++i) {
    const char* v = rd_kafka_ConfigEntry_value(entries[i]);
    out[rd_kafka_ConfigEntry_name(entries[i])] = {v ? v : "", rd_kafka_ConfigEntry_source(entries[i]),
                                                  rd_kafka_ConfigEntry_is_read_only(entries[i]) != 0};
  }
  return out;
}

void Produce(rd_kafka_t* rk, Errors& errs, const std::string& topic, int partition, const std::vector<std::string>& values,
             int64_t first_ts = 0) {
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(rd_kafka_producev(rk, RD_KAFKA_V_TOPIC(topic.c_str()), RD_KAFKA_V_PARTITION(partition),
                                RD_KAFKA_V_VALUE(const_cast<char*>(values[i].data()), values[i].size()),
                                RD_KAFKA_V_TIMESTAMP(first_ts ? first_ts + static_cast<int64_t>(i) * 1000 : 0),
                                RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END),
              RD_KAFKA_RESP_ERR_NO_ERROR);
  ASSERT_EQ(rd_kafka_flush(rk, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
}

struct Consumed {
  int64_t offset, timestamp;
  std::string value;
};

// Reads `count` messages (or until a time limit) from an assigned or subscribed consumer.
std::vector<Consumed> Consume(rd_kafka_t* rk, size_t count) {
  std::vector<Consumed> out;
  for (int tries = 0; tries < 100 && out.size() < count; ++tries) {
    rd_kafka_message_t* m = rd_kafka_consumer_poll(rk, 100);
    if (!m) continue;
    if (!m->err)
      out.push_back({m->offset, rd_kafka_message_timestamp(m, nullptr),
                     std::string(static_cast<const char*>(m->payload), m->len)});
    rd_kafka_message_destroy(m);
  }
  return out;
}

std::unique_ptr<KafkaTestCluster> StartCluster(const ClusterOptions& o) {
  std::string error;
  auto c = KafkaTestCluster::Start(o, &error);
  EXPECT_TRUE(c) << error;
  return c;
}

std::unique_ptr<KafkaTestCluster> StartCluster(int brokers) {
  ClusterOptions o;
  o.brokers = brokers;
  return StartCluster(o);
}

TEST(KafkaTestBroker, TopicAdministrationThroughTheAdminClient) {
  auto cluster = StartCluster(3);
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}}, &errs);

  struct Case {
    std::string name;
    int partitions, rf;
    Conf configs;
    rd_kafka_resp_err_t want;
  } cases[] = {
      {"orders", 3, 1, {}, RD_KAFKA_RESP_ERR_NO_ERROR},
      {"orders", 1, 1, {}, RD_KAFKA_RESP_ERR_TOPIC_ALREADY_EXISTS},
      {"bad name", 1, 1, {}, RD_KAFKA_RESP_ERR_TOPIC_EXCEPTION},
      {"too-many-replicas", 1, 4, {}, RD_KAFKA_RESP_ERR_INVALID_REPLICATION_FACTOR},
      {"tuned", 2, 2, {{"retention.ms", "1000"}}, RD_KAFKA_RESP_ERR_NO_ERROR},
      {"unknown-config", 1, 1, {{"no.such.config", "1"}}, RD_KAFKA_RESP_ERR_INVALID_CONFIG},
      {"bad-value", 1, 1, {{"retention.ms", "soon"}}, RD_KAFKA_RESP_ERR_INVALID_CONFIG},
      {"bad-choice", 1, 1, {{"cleanup.policy", "nonsense"}}, RD_KAFKA_RESP_ERR_INVALID_CONFIG},
      {"bad-range", 1, 1, {{"min.insync.replicas", "-5"}}, RD_KAFKA_RESP_ERR_INVALID_CONFIG},
      {"both-policies", 1, 1, {{"cleanup.policy", "compact,delete"}}, RD_KAFKA_RESP_ERR_NO_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(CreateTopic(admin.get(), c.name, c.partitions, c.rf, c.configs), c.want) << c.name;

  // Leaders spread over the three brokers; a topic named in Metadata is not created.
  auto leaders = Leaders(admin.get(), "orders");
  EXPECT_EQ(std::set<int>(leaders.begin(), leaders.end()), (std::set<int>{1, 2, 3}));
  EXPECT_TRUE(Leaders(admin.get(), "never-created").empty());
  EXPECT_EQ(cluster->HighWatermark("never-created", 0), std::nullopt);

  // Partitions grow, never shrink.
  for (auto [total, want] : {std::pair{5, RD_KAFKA_RESP_ERR_NO_ERROR}, std::pair{2, RD_KAFKA_RESP_ERR_INVALID_PARTITIONS}}) {
    char err[256];
    rd_kafka_NewPartitions_t* np = rd_kafka_NewPartitions_new("orders", static_cast<size_t>(total), err, sizeof err);
    Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_CreatePartitions(admin.get(), &np, 1, o, q); });
    rd_kafka_NewPartitions_destroy(np);
    ASSERT_TRUE(ev);
    size_t n = 0;
    auto** tr = rd_kafka_CreatePartitions_result_topics(rd_kafka_event_CreatePartitions_result(ev.get()), &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(rd_kafka_topic_result_error(tr[0]), want) << total;
  }
  EXPECT_EQ(Leaders(admin.get(), "orders").size(), 5u);

  // Topic configs with their sources; broker configs of one node.
  rd_kafka_resp_err_t error;
  auto topic = DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_TOPIC, "tuned", &error);
  ASSERT_EQ(error, RD_KAFKA_RESP_ERR_NO_ERROR);
  struct Entry {
    const char* name;
    const char* value;
    rd_kafka_ConfigSource_t source;
  } want_topic[] = {
      {"retention.ms", "1000", RD_KAFKA_CONFIG_SOURCE_DYNAMIC_TOPIC_CONFIG},
      {"segment.bytes", "1073741824", RD_KAFKA_CONFIG_SOURCE_STATIC_BROKER_CONFIG},
      {"cleanup.policy", "delete", RD_KAFKA_CONFIG_SOURCE_DEFAULT_CONFIG},
  };
  for (const auto& e : want_topic) {
    ASSERT_TRUE(topic.count(e.name)) << e.name;
    EXPECT_EQ(topic[e.name].value, e.value) << e.name;
    EXPECT_EQ(topic[e.name].source, e.source) << e.name;
  }
  auto broker = DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_BROKER, "2", &error);
  ASSERT_EQ(error, RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(broker["broker.id"].value, "2");
  EXPECT_TRUE(broker["broker.id"].read_only);
  EXPECT_EQ(broker["broker.id"].source, RD_KAFKA_CONFIG_SOURCE_STATIC_BROKER_CONFIG);
  DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_TOPIC, "never-created", &error);
  EXPECT_EQ(error, RD_KAFKA_RESP_ERR_UNKNOWN_TOPIC_OR_PART);

  // An AlterConfigs of one topic config: the answer's error and its text.
  auto alter = [&](const char* name, const char* value) -> std::pair<rd_kafka_resp_err_t, std::string> {
    rd_kafka_ConfigResource_t* cr = rd_kafka_ConfigResource_new(RD_KAFKA_RESOURCE_TOPIC, "tuned");
    rd_kafka_ConfigResource_set_config(cr, name, value);
    Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_AlterConfigs(admin.get(), &cr, 1, o, q); });
    rd_kafka_ConfigResource_destroy(cr);
    if (!ev) return {RD_KAFKA_RESP_ERR__TIMED_OUT, "no answer"};
    size_t n = 0;
    auto** res = rd_kafka_AlterConfigs_result_resources(rd_kafka_event_AlterConfigs_result(ev.get()), &n);
    if (n != 1) return {RD_KAFKA_RESP_ERR__BAD_MSG, "no resource"};
    const char* text = rd_kafka_ConfigResource_error_string(res[0]);
    return {rd_kafka_ConfigResource_error(res[0]), text == nullptr ? "" : text};
  };
  // A value out of the config's range is refused, as a cluster does.
  EXPECT_EQ(alter("min.insync.replicas", "-5"),
            std::make_pair(RD_KAFKA_RESP_ERR_INVALID_CONFIG,
                           std::string("Invalid value -5 for configuration min.insync.replicas: Value must be at least 1")));
  // AlterConfigs replaces the topic's whole set of overrides.
  EXPECT_EQ(alter("cleanup.policy", "compact").first, RD_KAFKA_RESP_ERR_NO_ERROR);
  topic = DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_TOPIC, "tuned", &error);
  EXPECT_EQ(topic["cleanup.policy"].value, "compact");
  EXPECT_EQ(topic["cleanup.policy"].source, RD_KAFKA_CONFIG_SOURCE_DYNAMIC_TOPIC_CONFIG);
  EXPECT_EQ(topic["retention.ms"].value, "604800000");

  // Deleting twice: the second time the topic is unknown.
  for (auto want : {RD_KAFKA_RESP_ERR_NO_ERROR, RD_KAFKA_RESP_ERR_UNKNOWN_TOPIC_OR_PART}) {
    rd_kafka_DeleteTopic_t* dt = rd_kafka_DeleteTopic_new("orders");
    Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_DeleteTopics(admin.get(), &dt, 1, o, q); });
    rd_kafka_DeleteTopic_destroy(dt);
    ASSERT_TRUE(ev);
    size_t n = 0;
    auto** tr = rd_kafka_DeleteTopics_result_topics(rd_kafka_event_DeleteTopics_result(ev.get()), &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(rd_kafka_topic_result_error(tr[0]), want);
  }
  EXPECT_TRUE(Leaders(admin.get(), "orders").empty());
}

TEST(KafkaTestBroker, ProduceConsumeOffsetsByTimeAndDeleteRecords) {
  auto cluster = StartCluster(2);
  ASSERT_TRUE(cluster->CreateTopic({.name = "events", .partitions = 2}));
  Errors errs;
  auto producer = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "0"}}, &errs);
  const int64_t t0 = 1700000000000;
  std::vector<std::string> values;
  for (int i = 0; i < 10; ++i) values.push_back("v" + std::to_string(i));
  Produce(producer.get(), errs, "events", 1, {values.begin(), values.begin() + 4}, t0);
  Produce(producer.get(), errs, "events", 1, {values.begin() + 4, values.end()}, t0 + 4000);
  EXPECT_EQ(errs.delivered, 10);
  EXPECT_EQ(cluster->HighWatermark("events", 1), 10);

  auto consumer = Client(RD_KAFKA_CONSUMER, {{"bootstrap.servers", cluster->Bootstrap()},
                                                {"group.id", "reader"},
                                                {"fetch.wait.max.ms", "50"},
                                                // The client may still hold the old log start from its
                                                // last fetch: out of range then resets to the new one.
                                                {"auto.offset.reset", "earliest"}}, &errs);
  auto read_from = [&](int64_t offset) {
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, "events", 1)->offset = offset;
    rd_kafka_assign(consumer.get(), tp);
    rd_kafka_topic_partition_list_destroy(tp);
  };
  read_from(RD_KAFKA_OFFSET_BEGINNING);
  auto got = Consume(consumer.get(), 10);
  ASSERT_EQ(got.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(got[i].offset, i);
    EXPECT_EQ(got[i].value, values[i]);
    EXPECT_EQ(got[i].timestamp, t0 + i * 1000);
  }

  // Offsets by time: the first record at or after the time; none after the last.
  for (auto [ts, want] : {std::pair<int64_t, int64_t>{t0 + 3500, 4}, {t0, 0}, {t0 + 9000, 9}, {t0 + 60000, -1}}) {
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, "events", 1)->offset = ts;
    ASSERT_EQ(rd_kafka_offsets_for_times(consumer.get(), tp, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
    EXPECT_EQ(tp->elems[0].offset, want) << ts;
    rd_kafka_topic_partition_list_destroy(tp);
  }
  auto timestamps = cluster->Requests(api::ListOffsets);
  ASSERT_FALSE(timestamps.empty());
  EXPECT_EQ(timestamps.back().fields["timestamps"], std::to_string(t0 + 60000));

  // DeleteRecords moves the log start; reading from the beginning starts there.
  {
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, "events", 1)->offset = 5;
    rd_kafka_DeleteRecords_t* dr = rd_kafka_DeleteRecords_new(tp);
    rd_kafka_topic_partition_list_destroy(tp);
    Event ev = AdminCall(producer.get(), [&](auto* o, auto* q) { rd_kafka_DeleteRecords(producer.get(), &dr, 1, o, q); });
    rd_kafka_DeleteRecords_destroy(dr);
    ASSERT_TRUE(ev);
    const rd_kafka_topic_partition_list_t* res =
        rd_kafka_DeleteRecords_result_offsets(rd_kafka_event_DeleteRecords_result(ev.get()));
    ASSERT_EQ(res->cnt, 1);
    EXPECT_EQ(res->elems[0].err, RD_KAFKA_RESP_ERR_NO_ERROR);
    EXPECT_EQ(res->elems[0].offset, 5);
  }
  int64_t low = -1, high = -1;
  ASSERT_EQ(rd_kafka_query_watermark_offsets(consumer.get(), "events", 1, &low, &high, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(low, 5);
  EXPECT_EQ(high, 10);
  read_from(RD_KAFKA_OFFSET_BEGINNING);
  got = Consume(consumer.get(), 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].offset, 5);
  rd_kafka_consumer_close(consumer.get());
}

// The delivery outcome of one record of `size` bytes sent by a producer with `conf`.
rd_kafka_resp_err_t DeliverOne(const std::string& bootstrap, const std::string& topic, size_t size, const Conf& conf,
                               int64_t* timestamp = nullptr, rd_kafka_timestamp_type_t* type = nullptr) {
  struct Outcome {
    std::atomic<int> done{0};
    rd_kafka_resp_err_t err = RD_KAFKA_RESP_ERR_NO_ERROR;
  } out;
  char err[512];
  rd_kafka_conf_t* c = rd_kafka_conf_new();
  Conf all = {{"bootstrap.servers", bootstrap}, {"linger.ms", "0"}, {"retries", "0"}, {"message.max.bytes", "2000000"}};
  for (const auto& [k, v] : conf) all[k] = v;
  for (const auto& [k, v] : all) rd_kafka_conf_set(c, k.c_str(), v.c_str(), err, sizeof err);
  rd_kafka_conf_set_opaque(c, &out);
  rd_kafka_conf_set_dr_msg_cb(c, [](rd_kafka_t*, const rd_kafka_message_t* m, void* opaque) {
    auto* o = static_cast<Outcome*>(opaque);
    o->err = m->err;
    o->done = 1;
  });
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_PRODUCER, c, err, sizeof err);
  std::string value(size, 'v');
  rd_kafka_resp_err_t e = rd_kafka_producev(rk, RD_KAFKA_V_TOPIC(topic.c_str()), RD_KAFKA_V_PARTITION(0),
                                            RD_KAFKA_V_VALUE(value.data(), value.size()), RD_KAFKA_V_TIMESTAMP(1000),
                                            RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END);
  if (e == RD_KAFKA_RESP_ERR_NO_ERROR) {
    rd_kafka_flush(rk, kWaitMs);
    e = out.done ? out.err : RD_KAFKA_RESP_ERR__TIMED_OUT;
  }
  rd_kafka_destroy(rk);
  if (e == RD_KAFKA_RESP_ERR_NO_ERROR && timestamp != nullptr) {
    // The record as a consumer reads it back: its time and the kind of time.
    Errors errs;
    auto consumer = Client(RD_KAFKA_CONSUMER, {{"bootstrap.servers", bootstrap}, {"group.id", "reader"}}, &errs);
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, topic.c_str(), 0)->offset = RD_KAFKA_OFFSET_BEGINNING;
    rd_kafka_assign(consumer.get(), tp);
    rd_kafka_topic_partition_list_destroy(tp);
    for (int tries = 0; tries < 100; ++tries) {
      rd_kafka_message_t* m = rd_kafka_consumer_poll(consumer.get(), 100);
      if (!m) continue;
      const bool got = !m->err;
      if (got) *timestamp = rd_kafka_message_timestamp(m, type);
      rd_kafka_message_destroy(m);
      if (got) break;
    }
    rd_kafka_consumer_close(consumer.get());
  }
  return e;
}

// What a broker checks before it appends a batch: the topic's size limit (and the broker's, which
// a topic without its own follows), the in-sync replicas that acks=all needs; and the topic's kind
// of time.
TEST(KafkaTestBroker, ProduceIsCheckedAgainstTheTopicsLimitsAndReplicas) {
  auto cluster = StartCluster(2);
  ASSERT_TRUE(cluster->CreateTopic({.name = "small", .configs = {{"max.message.bytes", "2000"}}}));
  ASSERT_TRUE(cluster->CreateTopic({.name = "plain"}));
  ASSERT_TRUE(cluster->CreateTopic({.name = "guarded", .replication_factor = 2, .configs = {{"min.insync.replicas", "2"}}}));
  ASSERT_TRUE(cluster->CreateTopic({.name = "stamped", .configs = {{"message.timestamp.type", "LogAppendTime"}}}));
  const std::string all = cluster->Bootstrap();
  struct Case {
    const char* name;
    std::string topic;
    size_t size;
    Conf conf;
    std::function<void()> before;
    rd_kafka_resp_err_t want;
  } cases[] = {
      {"under the topic's limit", "small", 1500, {}, [] {}, RD_KAFKA_RESP_ERR_NO_ERROR},
      {"over the topic's limit", "small", 2500, {}, [] {}, RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE},
      // The broker default (1048588) counts the whole batch: 1 MiB of value is over it.
      {"a mebibyte under the default", "plain", 1048576, {}, [] {}, RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE},
      {"under the default", "plain", 1000500, {}, [] {}, RD_KAFKA_RESP_ERR_NO_ERROR},
      {"acks=all with both replicas", "guarded", 10, {{"acks", "all"}}, [] {}, RD_KAFKA_RESP_ERR_NO_ERROR},
      {"acks=all with a follower lagging", "guarded", 10, {{"acks", "all"}}, [&] {
         for (int node : cluster->NodeIds()) cluster->SetBrokerLagging(node, true);
       }, RD_KAFKA_RESP_ERR_NOT_ENOUGH_REPLICAS},
      {"acks=1 with a follower lagging", "guarded", 10, {{"acks", "1"}}, [] {}, RD_KAFKA_RESP_ERR_NO_ERROR},
  };
  for (const auto& c : cases) {
    c.before();
    EXPECT_EQ(DeliverOne(all, c.topic, c.size, c.conf), c.want) << c.name;
  }
  for (int node : cluster->NodeIds()) cluster->SetBrokerLagging(node, false);

  // The broker's own message.max.bytes is the limit of a topic without one.
  {
    Errors errs;
    auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", all}}, &errs);
    for (int node : cluster->NodeIds()) {
      const std::string id = std::to_string(node);
      rd_kafka_ConfigResource_t* cr = rd_kafka_ConfigResource_new(RD_KAFKA_RESOURCE_BROKER, id.c_str());
      rd_kafka_ConfigResource_set_config(cr, "message.max.bytes", "3000");
      Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_AlterConfigs(admin.get(), &cr, 1, o, q); });
      rd_kafka_ConfigResource_destroy(cr);
      ASSERT_TRUE(ev);
    }
  }
  EXPECT_EQ(DeliverOne(all, "plain", 2500, {}), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(DeliverOne(all, "plain", 3500, {}), RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE);
  EXPECT_EQ(DeliverOne(all, "small", 2500, {}), RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE);

  // LogAppendTime: the broker's clock replaces the producer's time.
  const int64_t before = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  int64_t ts = -1;
  rd_kafka_timestamp_type_t type = RD_KAFKA_TIMESTAMP_NOT_AVAILABLE;
  ASSERT_EQ(DeliverOne(all, "stamped", 10, {}, &ts, &type), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(type, RD_KAFKA_TIMESTAMP_LOG_APPEND_TIME);
  EXPECT_GE(ts, before);
  EXPECT_EQ(DeliverOne(all, "plain", 10, {}, &ts, &type), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(type, RD_KAFKA_TIMESTAMP_CREATE_TIME);
}

// A compacted partition holds offsets with gaps: consumers read across them, watermarks stay, a
// time lookup lands on a record that is still there.
TEST(KafkaTestBroker, CompactionLeavesOffsetGapsThatConsumersReadAcross) {
  auto cluster = StartCluster(1);
  ASSERT_TRUE(cluster->CreateTopic({.name = "keyed", .configs = {{"cleanup.policy", "compact"}}}));
  Errors errs;
  auto producer = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "0"}}, &errs);
  // Offsets 0..9: "a" at 0, 2, 4, 6 is superseded by 8; "b".."f" once each; then "a" again.
  const std::vector<std::string> keys = {"a", "b", "a", "c", "a", "d", "a", "e", "a", "f"};
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string value = "v" + std::to_string(i);
    ASSERT_EQ(rd_kafka_producev(producer.get(), RD_KAFKA_V_TOPIC("keyed"), RD_KAFKA_V_PARTITION(0),
                                RD_KAFKA_V_KEY(keys[i].data(), keys[i].size()),
                                RD_KAFKA_V_VALUE(const_cast<char*>(value.data()), value.size()),
                                RD_KAFKA_V_TIMESTAMP(1000 + static_cast<int64_t>(i) * 1000),
                                RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_END),
              RD_KAFKA_RESP_ERR_NO_ERROR);
    ASSERT_EQ(rd_kafka_flush(producer.get(), kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  }
  ASSERT_TRUE(cluster->Compact("keyed"));
  EXPECT_FALSE(cluster->Compact("never-created"));

  auto consumer = Client(RD_KAFKA_CONSUMER, {{"bootstrap.servers", cluster->Bootstrap()}, {"group.id", "reader"},
                                             {"fetch.wait.max.ms", "50"}}, &errs);
  auto read_from = [&](int64_t offset, size_t count) {
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, "keyed", 0)->offset = offset;
    rd_kafka_assign(consumer.get(), tp);
    rd_kafka_topic_partition_list_destroy(tp);
    std::vector<int64_t> offsets;
    for (const auto& m : Consume(consumer.get(), count)) offsets.push_back(m.offset);
    return offsets;
  };
  EXPECT_EQ(read_from(RD_KAFKA_OFFSET_BEGINNING, 6), (std::vector<int64_t>{1, 3, 5, 7, 8, 9}));
  EXPECT_EQ(read_from(2, 3), (std::vector<int64_t>{3, 5, 7}));  // from inside a gap
  int64_t low = -1, high = -1;
  ASSERT_EQ(rd_kafka_query_watermark_offsets(consumer.get(), "keyed", 0, &low, &high, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 10);
  // The record of 5000 (offset 4) is gone: the lookup finds the next one there is.
  rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
  rd_kafka_topic_partition_list_add(tp, "keyed", 0)->offset = 5000;
  ASSERT_EQ(rd_kafka_offsets_for_times(consumer.get(), tp, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(tp->elems[0].offset, 5);
  rd_kafka_topic_partition_list_destroy(tp);
  rd_kafka_consumer_close(consumer.get());
}

// The error of one topic in the Metadata answer of the broker at `bootstrap`.
rd_kafka_resp_err_t TopicMetadataError(const std::string& bootstrap, const std::string& topic) {
  Errors errs;
  auto rk = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", bootstrap}, {"allow.auto.create.topics", "false"}}, &errs);
  rd_kafka_topic_t* t = rd_kafka_topic_new(rk.get(), topic.c_str(), nullptr);
  const rd_kafka_metadata_t* md = nullptr;
  rd_kafka_resp_err_t e = rd_kafka_metadata(rk.get(), 0, t, &md, kWaitMs);
  if (e == RD_KAFKA_RESP_ERR_NO_ERROR) {
    e = md->topic_cnt == 1 ? md->topics[0].err : RD_KAFKA_RESP_ERR__FAIL;
    rd_kafka_metadata_destroy(md);
  }
  rd_kafka_topic_destroy(t);
  return e;
}

// With settling metadata a new topic is known to the controller only, without leaders, for a
// moment; a deleted name is marked for deletion as long.
TEST(KafkaTestBroker, MetadataSettlesAfterCreateAndDelete) {
  ClusterOptions o;
  o.brokers = 2;
  o.metadata_settle = std::chrono::milliseconds(1500);
  auto cluster = StartCluster(o);
  ASSERT_TRUE(cluster);
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}}, &errs);
  const std::string controller = "127.0.0.1:" + std::to_string(cluster->Port(1));
  const std::string other = "127.0.0.1:" + std::to_string(cluster->Port(2));
  ASSERT_EQ(CreateTopic(admin.get(), "fresh", 1, 1), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(TopicMetadataError(other, "fresh"), RD_KAFKA_RESP_ERR_UNKNOWN_TOPIC_OR_PART);
  EXPECT_EQ(TopicMetadataError(controller, "fresh"), RD_KAFKA_RESP_ERR_LEADER_NOT_AVAILABLE);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(TopicMetadataError(other, "fresh"), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(TopicMetadataError(controller, "fresh"), RD_KAFKA_RESP_ERR_NO_ERROR);

  rd_kafka_DeleteTopic_t* dt = rd_kafka_DeleteTopic_new("fresh");
  Event ev = AdminCall(admin.get(), [&](auto* opts, auto* q) { rd_kafka_DeleteTopics(admin.get(), &dt, 1, opts, q); });
  rd_kafka_DeleteTopic_destroy(dt);
  ASSERT_TRUE(ev);
  EXPECT_EQ(CreateTopic(admin.get(), "fresh", 1, 1), RD_KAFKA_RESP_ERR_TOPIC_ALREADY_EXISTS);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(CreateTopic(admin.get(), "fresh", 1, 1), RD_KAFKA_RESP_ERR_NO_ERROR);
  // Topics set up by the test itself are there at once.
  ASSERT_TRUE(cluster->CreateTopic({.name = "given"}));
  EXPECT_EQ(TopicMetadataError(other, "given"), RD_KAFKA_RESP_ERR_NO_ERROR);
}

// Records sent in one gzip batch: a time lookup finds the exact record inside it, not the batch.
TEST(KafkaTestBroker, TimeLookupFindsTheRecordInsideACompressedBatch) {
  auto cluster = StartCluster(1);
  ASSERT_TRUE(cluster->CreateTopic({.name = "packed"}));
  Errors errs;
  auto producer = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "500"},
                                             {"compression.codec", "gzip"}}, &errs);
  // The leader known before the first record: records queued while it is still unknown may go out
  // in a request of their own when it arrives.
  ASSERT_EQ(Leaders(producer.get(), "packed"), std::vector<int>{1});
  std::vector<std::string> values;
  for (int i = 0; i < 8; ++i) values.push_back(std::string(200, static_cast<char>('a' + i)));
  Produce(producer.get(), errs, "packed", 0, values, 1000);  // times 1000, 2000, ... 8000
  ASSERT_EQ(errs.delivered, 8);
  ASSERT_EQ(cluster->Requests(api::Produce).size(), 1u);  // one batch
  auto consumer = Client(RD_KAFKA_CONSUMER, {{"bootstrap.servers", cluster->Bootstrap()}, {"group.id", "reader"}}, &errs);
  for (auto [ts, want] : {std::pair<int64_t, int64_t>{1000, 0}, {3500, 3}, {8000, 7}, {8001, -1}}) {
    rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(tp, "packed", 0)->offset = ts;
    ASSERT_EQ(rd_kafka_offsets_for_times(consumer.get(), tp, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
    EXPECT_EQ(tp->elems[0].offset, want) << ts;
    rd_kafka_topic_partition_list_destroy(tp);
  }
}

// The purge of a topic as an admin client does it: retention.ms "1" for a moment, then restored.
TEST(KafkaTestBroker, RetentionByTimeMovesTheLogStart) {
  ClusterOptions o;
  o.retention_check_interval = std::chrono::milliseconds(20);
  auto cluster = StartCluster(o);
  ASSERT_TRUE(cluster->CreateTopic({.name = "purged", .partitions = 1}));
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "0"}}, &errs);
  Produce(admin.get(), errs, "purged", 0, {"a", "b", "c"});
  auto set_retention = [&](const char* value) {
    rd_kafka_ConfigResource_t* cr = rd_kafka_ConfigResource_new(RD_KAFKA_RESOURCE_TOPIC, "purged");
    if (value) rd_kafka_ConfigResource_set_config(cr, "retention.ms", value);
    Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_AlterConfigs(admin.get(), &cr, 1, o, q); });
    rd_kafka_ConfigResource_destroy(cr);
    ASSERT_TRUE(ev);
  };
  int64_t low = -1, high = -1;
  ASSERT_EQ(rd_kafka_query_watermark_offsets(admin.get(), "purged", 0, &low, &high, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(low, 0);  // records of now are within the default 7 days
  set_retention("1");
  for (int i = 0; i < 500 && low != 3; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    ASSERT_EQ(rd_kafka_query_watermark_offsets(admin.get(), "purged", 0, &low, &high, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 3);
  set_retention(nullptr);
  Produce(admin.get(), errs, "purged", 0, {"d"});
  ASSERT_EQ(rd_kafka_query_watermark_offsets(admin.get(), "purged", 0, &low, &high, kWaitMs), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, 4);
}

// Admin calls on consumer groups: each returns the group's error code.
rd_kafka_resp_err_t GroupError(const rd_kafka_group_result_t* g) {
  const rd_kafka_error_t* e = rd_kafka_group_result_error(g);
  return e ? rd_kafka_error_code(e) : RD_KAFKA_RESP_ERR_NO_ERROR;
}

std::vector<std::string> ListGroups(rd_kafka_t* rk) {
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_ListConsumerGroups(rk, o, q); });
  std::vector<std::string> out;
  if (!ev) return out;
  size_t n = 0;
  auto** groups = rd_kafka_ListConsumerGroups_result_valid(rd_kafka_event_ListConsumerGroups_result(ev.get()), &n);
  for (size_t i = 0; i < n; ++i) out.push_back(rd_kafka_ConsumerGroupListing_group_id(groups[i]));
  return out;
}

rd_kafka_resp_err_t DeleteGroup(rd_kafka_t* rk, const char* group) {
  rd_kafka_DeleteGroup_t* dg = rd_kafka_DeleteGroup_new(group);
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_DeleteGroups(rk, &dg, 1, o, q); });
  rd_kafka_DeleteGroup_destroy(dg);
  if (!ev) return RD_KAFKA_RESP_ERR__TIMED_OUT;
  size_t n = 0;
  auto** res = rd_kafka_DeleteGroups_result_groups(rd_kafka_event_DeleteGroups_result(ev.get()), &n);
  return n == 1 ? GroupError(res[0]) : RD_KAFKA_RESP_ERR__FAIL;
}

// Sets the group's offset of every partition of `topic` to `offset` from outside the group.
rd_kafka_resp_err_t ResetGroup(rd_kafka_t* rk, const char* group, const char* topic, int partitions, int64_t offset) {
  rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(partitions);
  for (int p = 0; p < partitions; ++p) rd_kafka_topic_partition_list_add(tp, topic, p)->offset = offset;
  rd_kafka_AlterConsumerGroupOffsets_t* alter = rd_kafka_AlterConsumerGroupOffsets_new(group, tp);
  rd_kafka_topic_partition_list_destroy(tp);
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_AlterConsumerGroupOffsets(rk, &alter, 1, o, q); });
  rd_kafka_AlterConsumerGroupOffsets_destroy(alter);
  if (!ev) return RD_KAFKA_RESP_ERR__TIMED_OUT;
  if (rd_kafka_event_error(ev.get())) return rd_kafka_event_error(ev.get());
  size_t n = 0;
  auto** res = rd_kafka_AlterConsumerGroupOffsets_result_groups(rd_kafka_event_AlterConsumerGroupOffsets_result(ev.get()), &n);
  if (n != 1) return RD_KAFKA_RESP_ERR__FAIL;
  if (auto e = GroupError(res[0])) return e;
  const rd_kafka_topic_partition_list_t* parts = rd_kafka_group_result_partitions(res[0]);
  for (int i = 0; parts && i < parts->cnt; ++i)
    if (parts->elems[i].err) return parts->elems[i].err;
  return RD_KAFKA_RESP_ERR_NO_ERROR;
}

// The group's committed offsets of partitions 0 and 1 of `topic`. (librdkafka 2.0.2 sends an empty
// topic list, not the null one that means all topics, when no partitions are given.)
std::map<int, int64_t> GroupOffsets(rd_kafka_t* rk, const char* group, const char* topic) {
  rd_kafka_topic_partition_list_t* tp = rd_kafka_topic_partition_list_new(2);
  for (int p = 0; p < 2; ++p) rd_kafka_topic_partition_list_add(tp, topic, p);
  rd_kafka_ListConsumerGroupOffsets_t* list = rd_kafka_ListConsumerGroupOffsets_new(group, tp);
  rd_kafka_topic_partition_list_destroy(tp);
  Event ev = AdminCall(rk, [&](auto* o, auto* q) { rd_kafka_ListConsumerGroupOffsets(rk, &list, 1, o, q); });
  rd_kafka_ListConsumerGroupOffsets_destroy(list);
  std::map<int, int64_t> out;
  if (!ev) return out;
  size_t n = 0;
  auto** res = rd_kafka_ListConsumerGroupOffsets_result_groups(rd_kafka_event_ListConsumerGroupOffsets_result(ev.get()), &n);
  if (n != 1) return out;
  const rd_kafka_topic_partition_list_t* parts = rd_kafka_group_result_partitions(res[0]);
  for (int i = 0; parts && i < parts->cnt; ++i) out[parts->elems[i].partition] = parts->elems[i].offset;
  return out;
}

TEST(KafkaTestBroker, ConsumerGroupJoinsCommitsIsDescribedResetAndDeleted) {
  auto cluster = StartCluster(3);
  ASSERT_TRUE(cluster->CreateTopic({.name = "payments", .partitions = 2}));
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "0"}}, &errs);
  Produce(admin.get(), errs, "payments", 0, {"a", "b", "c"});
  Produce(admin.get(), errs, "payments", 1, {"d", "e"});

  auto consumer = Client(RD_KAFKA_CONSUMER,
                         {{"bootstrap.servers", cluster->Bootstrap()}, {"group.id", "billing"},
                          {"auto.offset.reset", "earliest"}, {"enable.auto.commit", "false"},
                          {"session.timeout.ms", "6000"}, {"heartbeat.interval.ms", "500"},
                          {"fetch.wait.max.ms", "50"}},
                         &errs);
  rd_kafka_poll_set_consumer(consumer.get());
  rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(1);
  rd_kafka_topic_partition_list_add(sub, "payments", RD_KAFKA_PARTITION_UA);
  ASSERT_EQ(rd_kafka_subscribe(consumer.get(), sub), RD_KAFKA_RESP_ERR_NO_ERROR);
  rd_kafka_topic_partition_list_destroy(sub);
  EXPECT_EQ(Consume(consumer.get(), 5).size(), 5u);
  ASSERT_EQ(rd_kafka_commit(consumer.get(), nullptr, 0), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(cluster->GroupState("billing"), "Stable");

  auto listed = ListGroups(admin.get());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "billing"), listed.end());
  {
    const char* g = "billing";
    Event ev = AdminCall(admin.get(), [&](auto* o, auto* q) { rd_kafka_DescribeConsumerGroups(admin.get(), &g, 1, o, q); });
    ASSERT_TRUE(ev);
    size_t n = 0;
    auto** d = rd_kafka_DescribeConsumerGroups_result_groups(rd_kafka_event_DescribeConsumerGroups_result(ev.get()), &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(rd_kafka_ConsumerGroupDescription_state(d[0]), RD_KAFKA_CONSUMER_GROUP_STATE_STABLE);
    ASSERT_EQ(rd_kafka_ConsumerGroupDescription_member_count(d[0]), 1u);
    const rd_kafka_MemberDescription_t* m = rd_kafka_ConsumerGroupDescription_member(d[0], 0);
    EXPECT_EQ(rd_kafka_MemberAssignment_partitions(rd_kafka_MemberDescription_assignment(m))->cnt, 2);
  }
  EXPECT_EQ(GroupOffsets(admin.get(), "billing", "payments"), (std::map<int, int64_t>{{0, 3}, {1, 2}}));

  // An active group can be neither reset nor deleted from outside.
  EXPECT_EQ(ResetGroup(admin.get(), "billing", "payments", 2, 0), RD_KAFKA_RESP_ERR_UNKNOWN_MEMBER_ID);
  EXPECT_EQ(DeleteGroup(admin.get(), "billing"), RD_KAFKA_RESP_ERR_NON_EMPTY_GROUP);

  rd_kafka_consumer_close(consumer.get());
  consumer.reset();
  EXPECT_EQ(cluster->GroupState("billing"), "Empty");
  EXPECT_EQ(ResetGroup(admin.get(), "billing", "payments", 2, 1), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(GroupOffsets(admin.get(), "billing", "payments"), (std::map<int, int64_t>{{0, 1}, {1, 1}}));

  EXPECT_EQ(DeleteGroup(admin.get(), "billing"), RD_KAFKA_RESP_ERR_NO_ERROR);
  EXPECT_EQ(DeleteGroup(admin.get(), "billing"), RD_KAFKA_RESP_ERR_GROUP_ID_NOT_FOUND);
  listed = ListGroups(admin.get());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "billing"), listed.end());
  EXPECT_EQ(cluster->GroupState("billing"), "Dead");
}

// The groups listed by an admin client asking only for the given states.
std::vector<std::string> ListGroupsIn(rd_kafka_t* rk, std::vector<rd_kafka_consumer_group_state_t> states) {
  Event ev = AdminCall(rk, [&](auto* o, auto* q) {
    if (rd_kafka_error_t* e = rd_kafka_AdminOptions_set_match_consumer_group_states(o, states.data(), states.size()))
      rd_kafka_error_destroy(e);
    rd_kafka_ListConsumerGroups(rk, o, q);
  });
  std::vector<std::string> out;
  if (!ev) return out;
  size_t n = 0;
  auto** groups = rd_kafka_ListConsumerGroups_result_valid(rd_kafka_event_ListConsumerGroups_result(ev.get()), &n);
  for (size_t i = 0; i < n; ++i) out.push_back(rd_kafka_ConsumerGroupListing_group_id(groups[i]));
  std::sort(out.begin(), out.end());
  return out;
}

// librdkafka takes the flexible versions a current cluster serves: ApiVersions v3, OffsetFetch v7,
// and ListGroups v4 whose state filter the broker applies.
TEST(KafkaTestBroker, FlexibleVersionsOfApiVersionsOffsetFetchAndListGroups) {
  auto cluster = StartCluster(1);
  ASSERT_TRUE(cluster->CreateTopic({.name = "t", .partitions = 1}));
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}}, &errs);
  ASSERT_EQ(ResetGroup(admin.get(), "idle", "t", 1, 0), RD_KAFKA_RESP_ERR_NO_ERROR);
  auto consumer = Client(RD_KAFKA_CONSUMER, {{"bootstrap.servers", cluster->Bootstrap()}, {"group.id", "busy"}}, &errs);
  rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(1);
  rd_kafka_topic_partition_list_add(sub, "t", RD_KAFKA_PARTITION_UA);
  ASSERT_EQ(rd_kafka_subscribe(consumer.get(), sub), RD_KAFKA_RESP_ERR_NO_ERROR);
  rd_kafka_topic_partition_list_destroy(sub);
  for (int i = 0; i < 100 && cluster->GroupState("busy") != "Stable"; ++i) rd_kafka_consumer_poll(consumer.get(), 100);
  ASSERT_EQ(cluster->GroupState("busy"), "Stable");

  struct Case {
    std::vector<rd_kafka_consumer_group_state_t> states;
    std::vector<std::string> want;
    std::string filter;
  } cases[] = {
      {{}, {"busy", "idle"}, ""},
      {{RD_KAFKA_CONSUMER_GROUP_STATE_EMPTY}, {"idle"}, "Empty"},
      {{RD_KAFKA_CONSUMER_GROUP_STATE_STABLE}, {"busy"}, "Stable"},
      {{RD_KAFKA_CONSUMER_GROUP_STATE_DEAD}, {}, "Dead"},
  };
  for (const auto& c : cases) {
    cluster->ClearRequests();
    EXPECT_EQ(ListGroupsIn(admin.get(), c.states), c.want) << c.filter;
    auto asked = cluster->Requests(api::ListGroups);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].api_version, 4);
    EXPECT_EQ(asked[0].fields["states"], c.filter);
  }
  // Committed offsets come through OffsetFetch v7.
  cluster->ClearRequests();
  EXPECT_EQ(GroupOffsets(admin.get(), "idle", "t")[0], 0);
  auto fetched = cluster->Requests(api::OffsetFetch);
  ASSERT_FALSE(fetched.empty());
  EXPECT_EQ(fetched[0].api_version, 7);
  EXPECT_EQ(fetched[0].fields["topics"], "t");

  // A new client's first request: ApiVersions v3, with its software name.
  cluster->ClearRequests();
  auto fresh = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}}, &errs);
  EXPECT_EQ(Leaders(fresh.get(), "t").size(), 1u);
  auto hello = cluster->Requests(api::ApiVersions);
  ASSERT_FALSE(hello.empty());
  EXPECT_EQ(hello[0].api_version, 3);
  EXPECT_EQ(hello[0].fields["client_software"], "librdkafka " + std::string(rd_kafka_version_str()));
  rd_kafka_consumer_close(consumer.get());
}

// The partitions currently assigned to a subscribed consumer.
int AssignedCount(rd_kafka_t* rk) {
  rd_kafka_topic_partition_list_t* tp = nullptr;
  if (rd_kafka_assignment(rk, &tp) != RD_KAFKA_RESP_ERR_NO_ERROR) return -1;
  int n = tp->cnt;
  rd_kafka_topic_partition_list_destroy(tp);
  return n;
}

TEST(KafkaTestBroker, TwoConsumersSharePartitionsAndRebalanceWhenOneLeaves) {
  auto cluster = StartCluster(2);
  ASSERT_TRUE(cluster->CreateTopic({.name = "shared", .partitions = 4}));
  Errors errs;
  Conf conf = {{"bootstrap.servers", cluster->Bootstrap()}, {"group.id", "workers"},
               {"session.timeout.ms", "6000"}, {"heartbeat.interval.ms", "100"}, {"fetch.wait.max.ms", "50"}};
  std::unique_ptr<rd_kafka_t, void (*)(rd_kafka_t*)> consumers[] = {Client(RD_KAFKA_CONSUMER, conf, &errs),
                                                                     Client(RD_KAFKA_CONSUMER, conf, &errs)};
  for (auto& c : consumers) {
    rd_kafka_poll_set_consumer(c.get());
    rd_kafka_topic_partition_list_t* sub = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(sub, "shared", RD_KAFKA_PARTITION_UA);
    ASSERT_EQ(rd_kafka_subscribe(c.get(), sub), RD_KAFKA_RESP_ERR_NO_ERROR);
    rd_kafka_topic_partition_list_destroy(sub);
  }
  auto poll_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i)
      for (auto& c : consumers)
        if (c)
          if (rd_kafka_message_t* m = rd_kafka_consumer_poll(c.get(), 20)) rd_kafka_message_destroy(m);
    return done();
  };
  EXPECT_TRUE(poll_until([&] {
    return AssignedCount(consumers[0].get()) == 2 && AssignedCount(consumers[1].get()) == 2 &&
           cluster->GroupState("workers") == "Stable";
  }));
  rd_kafka_consumer_close(consumers[1].get());
  consumers[1].reset();
  EXPECT_TRUE(poll_until([&] {
    return AssignedCount(consumers[0].get()) == 4 && cluster->GroupState("workers") == "Stable";
  }));
  auto joins = cluster->Requests(api::JoinGroup);
  ASSERT_FALSE(joins.empty());
  EXPECT_EQ(joins.front().fields["protocol_type"], "consumer");
  rd_kafka_consumer_close(consumers[0].get());
  EXPECT_EQ(cluster->GroupState("workers"), "Empty");
}

// Waits until a metadata request succeeds or an authentication error is reported.
bool Connects(const Conf& conf) {
  Errors errs;
  auto rk = Client(RD_KAFKA_PRODUCER, conf, &errs);
  for (int i = 0; i < 20; ++i) {
    const rd_kafka_metadata_t* md = nullptr;
    if (rd_kafka_metadata(rk.get(), 1, nullptr, &md, 250) == RD_KAFKA_RESP_ERR_NO_ERROR) {
      rd_kafka_metadata_destroy(md);
      return true;
    }
    rd_kafka_poll(rk.get(), 0);
    if (errs.auth > 0) return false;
  }
  return false;
}

TEST(KafkaTestBroker, SaslLogins) {
  ClusterOptions o;
  o.listeners = {Security::SaslPlaintext};
  o.sasl_users = {{"PLAIN", {{"alice", "alice-secret"}}},
                  {"SCRAM-SHA-256", {{"bob", "bob-secret"}}},
                  {"SCRAM-SHA-512", {{"carol,=x", "carol-secret"}}}};
  auto cluster = StartCluster(o);
  struct Case {
    const char* mechanism;
    const char* user;
    const char* password;
    bool ok;
  } cases[] = {
      {"PLAIN", "alice", "alice-secret", true},        {"PLAIN", "alice", "wrong", false},
      {"SCRAM-SHA-256", "bob", "bob-secret", true},    {"SCRAM-SHA-256", "bob", "wrong", false},
      {"SCRAM-SHA-512", "carol,=x", "carol-secret", true}, {"SCRAM-SHA-512", "nobody", "carol-secret", false},
      {"SCRAM-SHA-256", "alice", "alice-secret", false},  // a PLAIN user only
  };
  for (const auto& c : cases)
    EXPECT_EQ(Connects({{"bootstrap.servers", cluster->Bootstrap()}, {"security.protocol", "SASL_PLAINTEXT"},
                        {"sasl.mechanism", c.mechanism}, {"sasl.username", c.user}, {"sasl.password", c.password}}),
              c.ok)
        << c.mechanism << " " << c.user << " " << c.password;
  std::set<std::string> outcomes;
  for (const auto& r : cluster->Requests(api::SaslAuthenticate)) outcomes.insert(r.fields.at("outcome"));
  EXPECT_TRUE(outcomes.count("authenticated") && outcomes.count("refused"));
}

TEST(KafkaTestBroker, TlsAndMutualTls) {
  std::string dir = std::filesystem::temp_directory_path() / ("kafka-tls-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  TestCerts certs = WriteTestCerts(dir);
  ASSERT_FALSE(certs.ca.empty());
  for (bool mutual : {false, true}) {
    ClusterOptions o;
    o.listeners = {Security::Ssl, Security::SaslSsl};
    o.sasl_users = {{"PLAIN", {{"alice", "alice-secret"}}}};
    o.tls = {certs.server_cert, certs.server_key, certs.ca, mutual};
    auto cluster = StartCluster(o);
    Conf tls = {{"bootstrap.servers", cluster->Bootstrap(0)}, {"security.protocol", "SSL"}, {"ssl.ca.location", certs.ca},
                {"ssl.endpoint.identification.algorithm", "https"}};
    Conf with_cert = tls;
    with_cert["ssl.certificate.location"] = certs.client_cert;
    with_cert["ssl.key.location"] = certs.client_key;
    Conf sasl_ssl = with_cert;
    sasl_ssl["bootstrap.servers"] = cluster->Bootstrap(1);
    sasl_ssl["security.protocol"] = "SASL_SSL";
    sasl_ssl["sasl.mechanism"] = "PLAIN";
    sasl_ssl["sasl.username"] = "alice";
    sasl_ssl["sasl.password"] = "alice-secret";
    Conf untrusted = tls;
    untrusted.erase("ssl.ca.location");
    EXPECT_EQ(Connects(tls), !mutual) << "mutual " << mutual;
    EXPECT_TRUE(Connects(with_cert)) << "mutual " << mutual;
    EXPECT_TRUE(Connects(sasl_ssl)) << "mutual " << mutual;
    EXPECT_FALSE(Connects(untrusted)) << "mutual " << mutual;
  }
  std::filesystem::remove_all(dir);
}

TEST(KafkaTestBroker, InjectedErrorsBrokersDownAndDelays) {
  auto cluster = StartCluster(3);
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}, {"linger.ms", "0"}}, &errs);

  // An injected error answers the next request and changes nothing; the one after works.
  cluster->InjectError(api::CreateTopics, RD_KAFKA_RESP_ERR_POLICY_VIOLATION, 1);
  EXPECT_EQ(CreateTopic(admin.get(), "replicated", 3, 2), RD_KAFKA_RESP_ERR_POLICY_VIOLATION);
  EXPECT_EQ(CreateTopic(admin.get(), "replicated", 3, 2), RD_KAFKA_RESP_ERR_NO_ERROR);
  auto created = cluster->Requests(api::CreateTopics);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[1].fields["topics"], "replicated:3:2");

  // A broker down: its partitions move to their other replica, producing still works.
  auto before = Leaders(admin.get(), "replicated");
  ASSERT_EQ(before.size(), 3u);
  cluster->SetBrokerDown(2, true);
  std::vector<int> after;
  for (int i = 0; i < 50; ++i) {
    rd_kafka_poll(admin.get(), 20);
    after = Leaders(admin.get(), "replicated");
    if (after.size() == 3 && std::find(after.begin(), after.end(), 2) == after.end()) break;
  }
  EXPECT_EQ(std::find(after.begin(), after.end(), 2), after.end());
  for (int p = 0; p < 3; ++p) Produce(admin.get(), errs, "replicated", p, {"x"});
  EXPECT_EQ(errs.failed, 0);
  cluster->SetBrokerDown(2, false);
  EXPECT_EQ(Leaders(admin.get(), "replicated"), before);

  // A delay longer than the caller's limit times it out.
  cluster->SetDelay(api::Metadata, std::chrono::milliseconds(1500));
  const rd_kafka_metadata_t* md = nullptr;
  EXPECT_EQ(rd_kafka_metadata(admin.get(), 1, nullptr, &md, 300), RD_KAFKA_RESP_ERR__TIMED_OUT);
  cluster->SetDelay(api::Metadata, std::chrono::milliseconds(0));
}

// ---- raw frames ----

int Dial(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends one request (header v1) and returns the answer's body, or nothing when the broker closed
// the connection.
std::optional<std::string> Call(int fd, int16_t key, int16_t version, const std::string& body, bool raw = false) {
  Writer w;
  if (!raw) w.i16(key).i16(version).i32(7).str("raw-test");
  w.out += body;
  Writer frame;
  frame.bytes(w.out);
  if (::send(fd, frame.out.data(), frame.out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.out.size())) return std::nullopt;
  auto read_exact = [&](size_t n) -> std::optional<std::string> {
    std::string buf(n, '\0');
    for (size_t got = 0; got < n;) {
      ssize_t k = ::recv(fd, buf.data() + got, n - got, 0);
      if (k <= 0) return std::nullopt;
      got += static_cast<size_t>(k);
    }
    return buf;
  };
  auto size = read_exact(4);
  if (!size) return std::nullopt;
  Reader r(*size);
  auto answer = read_exact(static_cast<size_t>(r.i32()));
  if (!answer || answer->size() < 4) return std::nullopt;
  return answer->substr(4);  // after the correlation id
}

TEST(KafkaTestBroker, RawFramesVersionsAndMalformedInput) {
  auto cluster = StartCluster(2);
  ASSERT_TRUE(cluster->CreateTopic({.name = "raw", .partitions = 2, .configs = {{"cleanup.policy", "delete"}}}));
  ASSERT_TRUE(cluster->CreateTopic({.name = "__consumer_offsets", .partitions = 1, .internal = true}));
  uint16_t port = cluster->Port(2);

  // ApiVersions of a version the broker does not know: UNSUPPORTED_VERSION with the v0 list.
  int fd = Dial(port);
  auto av = Call(fd, api::ApiVersions, 4, "");
  ASSERT_TRUE(av);
  Reader r(*av);
  EXPECT_EQ(r.i16(), 35);
  int32_t n = r.count();
  std::map<int16_t, std::pair<int16_t, int16_t>> ranges;
  for (int32_t i = 0; i < n; ++i) {
    int16_t k = r.i16(), lo = r.i16(), hi = r.i16();
    ranges[k] = {lo, hi};
  }
  EXPECT_EQ(ranges[api::ApiVersions], (std::pair<int16_t, int16_t>{0, 3}));
  EXPECT_EQ(ranges[api::Metadata].second, 8);

  // Metadata v8 names the controller, the lowest live node id.
  Writer md;
  md.array(-1).boolean(false).boolean(false).boolean(false);
  auto meta = Call(fd, api::Metadata, 8, md.out);
  ASSERT_TRUE(meta);
  Reader m(*meta);
  m.i32();
  for (int32_t i = 0, nb = m.count(); i < nb; ++i) {
    m.i32();
    m.str();
    m.i32();
    m.nullable_str();
  }
  m.nullable_str();
  EXPECT_EQ(m.i32(), 1);
  std::map<std::string, bool> internal;
  for (int32_t i = 0, nt = m.count(); i < nt; ++i) {
    m.i16();
    std::string name = m.str();
    internal[name] = m.boolean();
    for (int32_t p = 0, np = m.count(); p < np; ++p) {
      m.i16();
      m.i32();
      m.i32();
      m.i32();
      for (int list = 0; list < 3; ++list)
        for (int32_t k = 0, nk = m.count(); k < nk; ++k) m.i32();
    }
    m.i32();
  }
  EXPECT_TRUE(m.ok());
  EXPECT_EQ(internal, (std::map<std::string, bool>{{"__consumer_offsets", true}, {"raw", false}}));

  // IncrementalAlterConfigs: APPEND to a list, SET a value, then an unknown key refused.
  auto alter = [&](int8_t type, const char* name, const std::vector<std::tuple<std::string, int8_t, std::string>>& ops) {
    Writer w;
    w.array(1).i8(type).str(name).array(ops.size());
    for (const auto& [k, op, v] : ops) w.str(k).i8(op).str(v);
    w.boolean(false);
    auto a = Call(fd, api::IncrementalAlterConfigs, 0, w.out);
    if (!a) return int16_t{-1};
    Reader ar(*a);
    ar.i32();
    ar.count();
    return ar.i16();
  };
  // (resource type 2 is a topic, 4 a broker; operation 0 SET, 1 DELETE, 2 APPEND)
  EXPECT_EQ(alter(2, "raw", {{"cleanup.policy", 2, "compact"}, {"retention.ms", 0, "5000"}}), 0);
  EXPECT_EQ(alter(2, "raw", {{"no.such.config", 0, "1"}}), 40);
  EXPECT_EQ(alter(4, "2", {{"broker.id", 0, "7"}}), 42);  // read-only
  EXPECT_EQ(alter(4, "2", {{"log.retention.ms", 0, "60000"}, {"min.insync.replicas", 0, "1"}}), 0);
  EXPECT_EQ(alter(4, "2", {{"min.insync.replicas", 1, ""}}), 0);
  Errors errs;
  auto admin = Client(RD_KAFKA_PRODUCER, {{"bootstrap.servers", cluster->Bootstrap()}}, &errs);
  rd_kafka_resp_err_t error;
  auto topic = DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_TOPIC, "raw", &error);
  EXPECT_EQ(topic["cleanup.policy"].value, "delete,compact");
  EXPECT_EQ(topic["retention.ms"].value, "5000");
  auto broker = DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_BROKER, "2", &error);
  EXPECT_EQ(broker["log.retention.ms"].value, "60000");
  EXPECT_EQ(broker["log.retention.ms"].source, RD_KAFKA_CONFIG_SOURCE_DYNAMIC_BROKER_CONFIG);
  EXPECT_EQ(broker["min.insync.replicas"].source, RD_KAFKA_CONFIG_SOURCE_DEFAULT_CONFIG);
  EXPECT_EQ(broker["sasl.jaas.config"].value, "");  // sensitive: no value
  EXPECT_EQ(DescribeConfigs(admin.get(), RD_KAFKA_RESOURCE_BROKER, "1", &error)["log.retention.ms"].source,
            RD_KAFKA_CONFIG_SOURCE_DEFAULT_CONFIG);

  // DescribeLogDirs lists the asked partitions this node holds.
  Writer ld;
  ld.array(1).str("raw").array(2).i32(0).i32(1);
  auto dirs = Call(fd, api::DescribeLogDirs, 1, ld.out);
  ASSERT_TRUE(dirs);
  Reader d(*dirs);
  d.i32();
  ASSERT_EQ(d.count(), 1);
  EXPECT_EQ(d.i16(), 0);
  EXPECT_EQ(d.str(), "/tmp/kafka-logs-2");
  ASSERT_EQ(d.count(), 1);
  EXPECT_EQ(d.str(), "raw");
  ASSERT_EQ(d.count(), 1);
  EXPECT_EQ(d.i32(), 1);
  ::close(fd);

  // A commit from outside any generation, then OffsetFetch of all topics (a null topic list) at
  // the group's coordinator.
  fd = Dial(port);
  Writer fc;
  fc.str("simple").i8(0);
  auto coord = Call(fd, api::FindCoordinator, 2, fc.out);
  ASSERT_TRUE(coord);
  Reader cr(*coord);
  cr.i32();
  EXPECT_EQ(cr.i16(), 0);
  cr.nullable_str();
  int coordinator = cr.i32();
  ::close(fd);
  fd = Dial(cluster->Port(coordinator));
  Writer commit;
  commit.str("simple").i32(-1).str("").nullable_str(std::nullopt).array(1).str("raw").array(1).i32(1).i64(42).i32(-1).str("note");
  ASSERT_TRUE(Call(fd, api::OffsetCommit, 7, commit.out));
  Writer fetch;
  fetch.str("simple").array(-1);
  auto fetched = Call(fd, api::OffsetFetch, 5, fetch.out);
  ASSERT_TRUE(fetched);
  Reader fr(*fetched);
  fr.i32();
  ASSERT_EQ(fr.count(), 1);
  EXPECT_EQ(fr.str(), "raw");
  ASSERT_EQ(fr.count(), 1);
  EXPECT_EQ(fr.i32(), 1);
  EXPECT_EQ(fr.i64(), 42);
  fr.i32();
  EXPECT_EQ(fr.nullable_str(), "note");
  EXPECT_EQ(cluster->GroupState("simple"), "Empty");
  ::close(fd);

  // Input the broker cannot parse closes the connection; the broker goes on serving.
  struct Bad {
    const char* what;
    int16_t key, version;
    std::string body;
    bool raw;
  } bad[] = {
      {"unknown key", 999, 0, "", false},
      {"unsupported version", api::DescribeGroups, 9, "", false},
      {"flexible Metadata", api::Metadata, 9, "", false},
      {"truncated body", api::CreateTopics, 2, std::string("\x00\x00\x00\x05", 4), false},
      {"huge array", api::DeleteTopics, 1, std::string("\x7f\xff\xff\xff", 4), false},
      {"short header", 0, 0, std::string("\x00\x12", 2), true},
  };
  for (const auto& b : bad) {
    int bfd = Dial(port);
    EXPECT_FALSE(Call(bfd, b.key, b.version, b.body, b.raw)) << b.what;
    ::close(bfd);
  }
  int ok = Dial(port);
  EXPECT_TRUE(Call(ok, api::ApiVersions, 2, "")) << "still serving";
  ::close(ok);
}

// SaslHandshake v0: the tokens that follow travel as bare length-prefixed frames.
// A record batch v2 of one record with the value, its checksum right or spoiled.
std::string OneRecordBatch(const std::string& value, bool good_crc) {
  Writer rec;
  rec.i8(0).i8(0).i8(0).i8(1).i8(static_cast<int8_t>(value.size() * 2));  // attributes, deltas, no key
  rec.out += value;
  rec.i8(0);  // no headers
  Writer tail;  // from the attributes on, which the checksum covers
  tail.i16(0).i32(0).i64(1000).i64(1000).i64(-1).i16(-1).i32(-1).i32(1).i8(static_cast<int8_t>(rec.out.size() * 2));
  tail.out += rec.out;
  uint32_t crc = Crc32c(tail.out) ^ (good_crc ? 0u : 1u);
  Writer b;
  b.i64(0).i32(static_cast<int32_t>(4 + 1 + 4 + tail.out.size())).i32(-1).i8(2).i32(static_cast<int32_t>(crc));
  b.out += tail.out;
  return b.out;
}

TEST(KafkaTestBroker, ABatchWhoseChecksumDoesNotMatchIsRefusedCorrupt) {
  auto cluster = StartCluster(1);
  ASSERT_TRUE(cluster->CreateTopic({.name = "checked"}));
  int fd = Dial(cluster->Port(1));
  for (auto [good, want] : {std::pair{true, 0}, {false, 2}}) {
    Writer req;
    req.nullable_str(std::nullopt).i16(1).i32(5000).array(1).str("checked").array(1).i32(0).bytes(OneRecordBatch("ok", good));
    auto answer = Call(fd, api::Produce, 3, req.out);
    ASSERT_TRUE(answer);
    Reader r(*answer);
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(r.str(), "checked");
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(r.i32(), 0);
    EXPECT_EQ(r.i16(), want) << (good ? "good" : "spoiled") << " checksum";
  }
  ::close(fd);
  EXPECT_EQ(cluster->HighWatermark("checked", 0), 1);
}

TEST(KafkaTestBroker, SaslHandshakeV0WithBareTokens) {
  ClusterOptions o;
  o.listeners = {Security::SaslPlaintext};
  o.sasl_users = {{"PLAIN", {{"alice", "alice-secret"}}}};
  auto cluster = StartCluster(o);
  for (auto [password, ok] : {std::pair{"alice-secret", true}, std::pair{"wrong", false}}) {
    int fd = Dial(cluster->Port(1));
    Writer before;
    before.array(-1);
    Writer mech;
    mech.str("PLAIN");
    auto hs = Call(fd, api::SaslHandshake, 0, mech.out);
    ASSERT_TRUE(hs);
    EXPECT_EQ(Reader(*hs).i16(), 0);
    Writer token;
    token.bytes(std::string("\0alice\0", 7) + password);
    ASSERT_EQ(::send(fd, token.out.data(), token.out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(token.out.size()));
    char answer[4];
    bool got = ::recv(fd, answer, 4, MSG_WAITALL) == 4;
    EXPECT_EQ(got, ok) << password;
    if (ok) {
      EXPECT_EQ(std::string(answer, 4), std::string(4, '\0'));
      EXPECT_TRUE(Call(fd, api::Metadata, 1, before.out)) << "authenticated";
    }
    ::close(fd);
  }
  // Before authentication only ApiVersions and the SASL requests are served.
  int fd = Dial(cluster->Port(1));
  Writer all;
  all.array(-1);
  EXPECT_FALSE(Call(fd, api::Metadata, 1, all.out));
  ::close(fd);
}

// JoinGroup v5 of `member` (empty: a new one) to `group` with the given session and rebalance
// timeouts: the answer's error code (-1 when the connection closed), the member id and generation.
int16_t RawJoin(int fd, const std::string& group, int32_t session_ms, int32_t rebalance_ms,
                const std::string& member, std::string* id, int32_t* generation) {
  Writer w;
  w.str(group).i32(session_ms).i32(rebalance_ms).str(member).nullable_str(std::nullopt).str("consumer");
  w.array(1).str("range").bytes("meta");
  auto a = Call(fd, api::JoinGroup, 5, w.out);
  if (!a) return -1;
  Reader r(*a);
  r.i32();
  int16_t code = r.i16();
  *generation = r.i32();
  r.str();
  r.str();
  *id = r.str();
  return code;
}

// A new member joined (through MEMBER_ID_REQUIRED) and, as the group's only member, synced with an
// assignment for itself; its member id and generation, or nothing when a step failed.
std::optional<std::pair<std::string, int32_t>> RawJoinAlone(int fd, const std::string& group, int32_t session_ms,
                                                            int32_t rebalance_ms) {
  std::string id;
  int32_t generation = -1;
  if (RawJoin(fd, group, session_ms, rebalance_ms, "", &id, &generation) != 79 || id.empty()) return std::nullopt;
  if (RawJoin(fd, group, session_ms, rebalance_ms, id, &id, &generation) != 0) return std::nullopt;
  Writer sync;
  sync.str(group).i32(generation).str(id).nullable_str(std::nullopt).array(1).str(id).bytes("mine");
  auto synced = Call(fd, api::SyncGroup, 3, sync.out);
  if (!synced) return std::nullopt;
  Reader sr(*synced);
  sr.i32();
  if (sr.i16() != 0 || sr.bytes() != "mine") return std::nullopt;
  return std::pair{id, generation};
}

// A member that stops heartbeating is removed when its session times out.
TEST(KafkaTestBroker, SilentMemberIsRemovedAfterItsSession) {
  auto cluster = StartCluster(1);
  ASSERT_TRUE(cluster->CreateTopic({.name = "jobs"}));
  int fd = Dial(cluster->Port(1));
  auto join = [&](const std::string& member, std::string* id, int32_t* generation) {
    return RawJoin(fd, "quiet", 300, 1000, member, id, generation);
  };
  std::string id;
  int32_t generation = -1;
  ASSERT_EQ(join("", &id, &generation), 79);  // MEMBER_ID_REQUIRED, with the id to use
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(join(id, &id, &generation), 0);
  EXPECT_EQ(generation, 1);
  Writer sync;
  sync.str("quiet").i32(generation).str(id).nullable_str(std::nullopt).array(1).str(id).bytes("mine");
  auto synced = Call(fd, api::SyncGroup, 3, sync.out);
  ASSERT_TRUE(synced);
  Reader sr(*synced);
  sr.i32();
  EXPECT_EQ(sr.i16(), 0);
  EXPECT_EQ(sr.bytes(), "mine");
  EXPECT_EQ(cluster->GroupState("quiet"), "Stable");

  for (int i = 0; i < 250 && cluster->GroupState("quiet") != "Empty"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cluster->GroupState("quiet"), "Empty");
  Writer hb;
  hb.str("quiet").i32(generation).str(id).nullable_str(std::nullopt);
  auto beat = Call(fd, api::Heartbeat, 3, hb.out);
  ASSERT_TRUE(beat);
  Reader hr(*beat);
  hr.i32();
  EXPECT_EQ(hr.i16(), 25);  // UNKNOWN_MEMBER_ID
  ::close(fd);
}

// A silent member is removed once its session (3 s here) has passed since its last heartbeat, not
// before and not much after: when it is the group's only member, and while the group waits in a
// rebalance (a second member joining, with a rebalance timeout far longer than the session) for it
// to join again. The second member's join then completes without it.
TEST(KafkaTestBroker, SilentMemberExpiresWhenItsSessionEnds) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSession = std::chrono::milliseconds(3000);
  constexpr auto kLatest = std::chrono::milliseconds(4500);  // the session and the broker's checks
  auto cluster = StartCluster(1);
  for (bool another_joins : {false, true}) {
    SCOPED_TRACE(another_joins ? "while another member joins" : "alone");
    const std::string group = another_joins ? "joined" : "alone";
    int fd = Dial(cluster->Port(1));
    auto silent = RawJoinAlone(fd, group, static_cast<int32_t>(kSession.count()), 30000);
    const auto last_heard = Clock::now();
    ASSERT_TRUE(silent);
    ASSERT_EQ(cluster->GroupState(group), "Stable");
    std::atomic<int> joined_code{-2};
    std::atomic<int64_t> joined_after_ms{-1};
    std::thread other;
    int other_fd = -1;
    if (another_joins) {
      other_fd = Dial(cluster->Port(1));
      timeval tv{40, 0};
      setsockopt(other_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      other = std::thread([&] {
        std::string id;
        int32_t generation = -1;
        int16_t code = RawJoin(other_fd, group, 30000, 30000, "", &id, &generation);
        if (code == 79) code = RawJoin(other_fd, group, 30000, 30000, id, &id, &generation);
        joined_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_heard).count();
        joined_code = code;
      });
    }
    std::optional<Clock::duration> removed_after;
    auto removed = [&] { return another_joins ? joined_code.load() != -2 : cluster->GroupState(group) == "Empty"; };
    while (Clock::now() - last_heard < std::chrono::seconds(40)) {
      if (removed()) {
        removed_after = Clock::now() - last_heard;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (other.joinable()) other.join();
    ASSERT_TRUE(removed_after);
    auto after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(*removed_after).count();
    if (another_joins) {
      EXPECT_EQ(joined_code.load(), 0);
      after_ms = joined_after_ms.load();
      EXPECT_EQ(cluster->GroupState(group), "CompletingRebalance");
    }
    EXPECT_GE(after_ms, kSession.count());
    EXPECT_LT(after_ms, kLatest.count());
    if (other_fd >= 0) ::close(other_fd);
    ::close(fd);
  }
}

}  // namespace
}  // namespace vorn::testing::kafka
