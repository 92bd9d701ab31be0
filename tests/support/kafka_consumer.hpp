// Test support: a librdkafka consumer of a group that joins, commits and leaves, and a producer
// of records with given times.
#pragma once

#include <gtest/gtest.h>
#include <librdkafka/rdkafka.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing::kafka {

// A consumer of the group: joins on construction, commits on request, leaves on Close.
class Consumer {
 public:
  Consumer(const std::string& bootstrap, const std::string& group, const std::string& topic) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    for (auto [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"bootstrap.servers", bootstrap},
             {"group.id", group},
             {"client.id", "groups-test"},
             {"enable.auto.commit", "false"},
             {"auto.offset.reset", "earliest"},
             {"session.timeout.ms", "6000"},
             {"heartbeat.interval.ms", "500"},
             {"topic.metadata.refresh.interval.ms", "1000"}}) {
      EXPECT_EQ(rd_kafka_conf_set(conf, k, v.c_str(), err, sizeof err), RD_KAFKA_CONF_OK) << err;
    }
    rk_ = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
    EXPECT_NE(rk_, nullptr) << err;
    rd_kafka_poll_set_consumer(rk_);
    rd_kafka_topic_partition_list_t* subs = rd_kafka_topic_partition_list_new(1);
    rd_kafka_topic_partition_list_add(subs, topic.c_str(), RD_KAFKA_PARTITION_UA);
    EXPECT_EQ(rd_kafka_subscribe(rk_, subs), RD_KAFKA_RESP_ERR_NO_ERROR);
    rd_kafka_topic_partition_list_destroy(subs);
  }
  ~Consumer() { Close(); }

  // Polls until the group gave this consumer partitions.
  bool WaitAssigned(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (rd_kafka_message_t* m = rd_kafka_consumer_poll(rk_, 100)) rd_kafka_message_destroy(m);
      rd_kafka_topic_partition_list_t* a = nullptr;
      if (rd_kafka_assignment(rk_, &a) == RD_KAFKA_RESP_ERR_NO_ERROR) {
        const int n = a->cnt;
        rd_kafka_topic_partition_list_destroy(a);
        if (n > 0) return true;
      }
    }
    return false;
  }

  void Commit(const std::string& topic, std::map<int32_t, int64_t> offsets) {
    rd_kafka_topic_partition_list_t* l = rd_kafka_topic_partition_list_new(1);
    for (auto [p, o] : offsets) rd_kafka_topic_partition_list_add(l, topic.c_str(), p)->offset = o;
    EXPECT_EQ(rd_kafka_commit(rk_, l, 0), RD_KAFKA_RESP_ERR_NO_ERROR);
    rd_kafka_topic_partition_list_destroy(l);
  }

  void Close() {
    if (rk_ == nullptr) return;
    rd_kafka_consumer_close(rk_);
    rd_kafka_destroy(rk_);
    rk_ = nullptr;
  }

 private:
  rd_kafka_t* rk_ = nullptr;
};

// A producer that stays connected: once it has sent a record, its later records go to the
// partitions' leaders without asking the cluster anything else.
class Producer {
 public:
  // `max_message_bytes`: room for records past librdkafka's default limit (0 keeps it).
  explicit Producer(const std::string& bootstrap, size_t max_message_bytes = 0) {
    char err[512];
    rd_kafka_conf_t* conf = rd_kafka_conf_new();
    rd_kafka_conf_set(conf, "bootstrap.servers", bootstrap.c_str(), err, sizeof err);
    rd_kafka_conf_set(conf, "linger.ms", "0", err, sizeof err);
    if (max_message_bytes > 0) {
      const std::string max = std::to_string(max_message_bytes);
      rd_kafka_conf_set(conf, "message.max.bytes", max.c_str(), err, sizeof err);
    }
    rk_ = rd_kafka_new(RD_KAFKA_PRODUCER, conf, err, sizeof err);
    EXPECT_NE(rk_, nullptr) << err;
  }
  ~Producer() { rd_kafka_destroy(rk_); }
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // Queues one record (a timestamp of 0 is the time of sending).
  void Send(const std::string& topic, int partition, const std::string& value,
            int64_t timestamp_ms = 0) {
    EXPECT_EQ(
        rd_kafka_producev(rk_, RD_KAFKA_V_TOPIC(topic.c_str()), RD_KAFKA_V_PARTITION(partition),
                          RD_KAFKA_V_VALUE(const_cast<char*>(value.data()), value.size()),
                          RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY),
                          RD_KAFKA_V_TIMESTAMP(timestamp_ms), RD_KAFKA_V_END),
        RD_KAFKA_RESP_ERR_NO_ERROR);
  }
  // Queues one record with a key and headers (in order).
  void Send(const std::string& topic, int partition, const std::string& key,
            const std::string& value, const std::vector<std::pair<std::string, std::string>>& headers) {
    rd_kafka_headers_t* hs = rd_kafka_headers_new(headers.size());
    for (const auto& [name, v] : headers) {
      rd_kafka_header_add(hs, name.data(), static_cast<ssize_t>(name.size()), v.data(),
                          static_cast<ssize_t>(v.size()));
    }
    EXPECT_EQ(
        rd_kafka_producev(rk_, RD_KAFKA_V_TOPIC(topic.c_str()), RD_KAFKA_V_PARTITION(partition),
                          RD_KAFKA_V_KEY(key.data(), key.size()),
                          RD_KAFKA_V_VALUE(const_cast<char*>(value.data()), value.size()),
                          RD_KAFKA_V_HEADERS(hs), RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY),
                          RD_KAFKA_V_END),
        RD_KAFKA_RESP_ERR_NO_ERROR);
  }
  // Waits until the cluster took every record queued.
  // (A minute: a sanitizer build of the test broker takes a flood of records slowly.)
  void Flush() { EXPECT_EQ(rd_kafka_flush(rk_, 60000), RD_KAFKA_RESP_ERR_NO_ERROR); }

 private:
  rd_kafka_t* rk_ = nullptr;
};

// `records` records in each partition of the topic, at times 1000, 2000, ... ms.
inline void ProduceTimed(const std::string& bootstrap, const std::string& name, int partitions,
                         int records) {
  Producer producer(bootstrap);
  for (int p = 0; p < partitions; ++p) {
    for (int i = 0; i < records; ++i) {
      producer.Send(name, p, "v" + std::to_string(i), 1000 * (i + 1));
    }
  }
  producer.Flush();
}

// One record of the given bytes (key, value, headers in order) into partition 0 of `topic`,
// produced by librdkafka directly.
inline void ProduceBytes(const std::string& bootstrap, const std::string& topic,
                         const std::string& key, const std::string& value,
                         const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  // Room for the record however large (the topic's own limit still applies).
  size_t size = key.size() + value.size();
  for (const auto& [name, v] : headers) size += name.size() + v.size();
  Producer producer(bootstrap, std::max<size_t>(size + 65536, 1000000));
  producer.Send(topic, 0, key, value, headers);
  producer.Flush();
}

// The keys and values of the first `count` records of partition 0 of `topic`, read by librdkafka's
// simple consumer from the partition's start (fewer when 10 s pass first).
inline std::vector<std::pair<std::string, std::string>> ConsumeBytes(const std::string& bootstrap,
                                                                     const std::string& topic,
                                                                     size_t count) {
  char err[512];
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  rd_kafka_conf_set(conf, "bootstrap.servers", bootstrap.c_str(), err, sizeof err);
  rd_kafka_t* rk = rd_kafka_new(RD_KAFKA_CONSUMER, conf, err, sizeof err);
  rd_kafka_topic_t* t = rd_kafka_topic_new(rk, topic.c_str(), nullptr);
  std::vector<std::pair<std::string, std::string>> out;
  EXPECT_EQ(rd_kafka_consume_start(t, 0, RD_KAFKA_OFFSET_BEGINNING), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.size() < count && std::chrono::steady_clock::now() < until) {
    rd_kafka_message_t* m = rd_kafka_consume(t, 0, 200);
    if (m == nullptr) continue;
    if (m->err == RD_KAFKA_RESP_ERR_NO_ERROR) {
      out.emplace_back(std::string(static_cast<const char*>(m->key), m->key_len),
                       std::string(static_cast<const char*>(m->payload), m->len));
    }
    rd_kafka_message_destroy(m);
  }
  rd_kafka_consume_stop(t, 0);
  rd_kafka_topic_destroy(t);
  rd_kafka_destroy(rk);
  return out;
}

}  // namespace vorn::testing::kafka
