// Test support: one Kafka topic in memory behind the client port, with the windows read, the
// records produced and the purges asked for.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"

namespace vorn::kafka::messages::testing {

using namespace client;

// One topic in memory: the records of each partition, offsets from `low`.
struct FakeTopic {
  struct Part {
    int64_t low = 0;
    std::vector<ConsumedRecord> records;  // offsets low, low+1, ...
    int64_t High() const { return low + static_cast<int64_t>(records.size()); }
  };
  std::string name = "t";
  std::vector<Part> parts;
  std::vector<ReadWindow> reads;  // every window asked for
  std::vector<ProduceRecord> produced;
  std::vector<std::pair<TopicPartition, int64_t>> deleted;
  int alter_calls = 0;
  std::optional<std::string> produce_error;  // the cluster refuses the next record
  int fail_at = -1;  // the cluster refuses the record of this produce call (0 the first)
  int produce_calls = 0;
  bool times_fail = false;
  std::mutex mu;  // produce calls from a background series

  void Fill(int32_t p, int64_t n, int64_t value_bytes = 1, int64_t t0 = 1000) {
    if (static_cast<int32_t>(parts.size()) <= p) parts.resize(p + 1);
    for (int64_t i = 0; i < n; ++i) {
      ConsumedRecord r;
      r.topic = name;
      r.partition = p;
      r.offset = parts[p].High();
      r.timestamp_ms = t0 + r.offset * 10;
      r.key = "k" + std::to_string(r.offset);
      r.value = std::string(value_bytes, 'v');
      parts[p].records.push_back(std::move(r));
    }
  }
};

class FakeClient : public KafkaClient {
 public:
  explicit FakeClient(FakeTopic* t) : t_(t) {}
  Result<ClusterMetadata> Metadata(const CallLimit&,
                                   const std::vector<std::string>& names) override {
    ClusterMetadata md;
    for (const auto& n : names) {
      TopicMetadata tm;
      tm.name = n;
      if (n != t_->name) {
        tm.error = {3, "UNKNOWN_TOPIC_OR_PARTITION", "unknown"};
      } else {
        for (int32_t p = 0; p < static_cast<int32_t>(t_->parts.size()); ++p) {
          tm.partitions.push_back(PartitionMetadata{p, 1, {1}, {1}, {}});
        }
      }
      md.topics.push_back(tm);
    }
    return md;
  }
  Result<std::vector<Watermarks>> ListWatermarks(const CallLimit&,
                                                 const std::vector<TopicPartition>& tps) override {
    std::vector<Watermarks> out;
    for (const auto& tp : tps) {
      if (tp.partition < 0 || tp.partition >= static_cast<int32_t>(t_->parts.size())) {
        out.push_back({tp, 0, 0, {3, "UNKNOWN_TOPIC_OR_PARTITION", "unknown"}});
        continue;
      }
      const auto& part = t_->parts.at(tp.partition);
      out.push_back({tp, part.low, part.High(), {}});
    }
    return out;
  }
  Result<std::vector<TimeOffset>> OffsetsForTimes(const CallLimit&,
                                                  const std::vector<TimeQuery>& qs) override {
    if (t_->times_fail) return Fail("offsets by time refused");
    std::vector<TimeOffset> out;
    for (const auto& q : qs) {
      TimeOffset o{q.tp, -1, {}};
      for (const auto& r : t_->parts.at(q.tp.partition).records) {
        if (r.timestamp_ms >= q.timestamp_ms) {
          o.offset = r.offset;
          break;
        }
      }
      out.push_back(o);
    }
    return out;
  }
  Result<std::vector<ConfigResourceResult>> DescribeConfigs(
      const CallLimit&, const std::vector<ConfigResource>&) override {
    return Fail("unused");
  }
  Result<KafkaError> IncrementalAlterConfigs(const CallLimit&, const ConfigResource&,
                                             const std::vector<ConfigChange>&) override {
    ++t_->alter_calls;
    return KafkaError{};
  }
  Result<std::vector<ItemResult>> CreateTopics(const CallLimit&,
                                               const std::vector<NewTopic>&) override {
    return Fail("unused");
  }
  Result<std::vector<ItemResult>> DeleteTopics(const CallLimit&,
                                               const std::vector<std::string>&) override {
    return Fail("unused");
  }
  Result<std::vector<ItemResult>> CreatePartitions(const CallLimit&, const std::string&,
                                                   int32_t) override {
    return Fail("unused");
  }
  Result<std::vector<ItemResult>> DeleteRecords(
      const CallLimit&, const std::vector<std::pair<TopicPartition, int64_t>>& upto) override {
    std::vector<ItemResult> out;
    for (const auto& [tp, off] : upto) {
      t_->deleted.push_back({tp, off});
      ItemResult r{tp.topic + "-" + std::to_string(tp.partition), {}};
      if (tp.partition == 1) r.error = {87, "POLICY_VIOLATION", "refused"};
      out.push_back(r);
    }
    return out;
  }
  Result<ProduceResult> Produce(const CallLimit&, const ProduceRecord& r) override {
    std::lock_guard lk(t_->mu);
    if (t_->produce_calls++ == t_->fail_at) return Fail("[87] INVALID_RECORD: refused");
    if (t_->produce_error) {
      std::string e = *t_->produce_error;
      t_->produce_error.reset();
      return Fail(e);
    }
    t_->produced.push_back(r);
    return ProduceResult{r.partition.value_or(0), 0, 0};
  }
  // The records' views point into the topic's own records, which outlive the page.
  Result<ReadPage> Read(const CallLimit&, const std::vector<ReadWindow>& windows) override {
    ReadPage out;
    for (const auto& w : windows) {
      t_->reads.push_back(w);
      const auto& part = t_->parts.at(w.tp.partition);
      size_t n = 0;
      for (int64_t o = std::max(w.start, part.low); o < w.end && o < part.High() && n < w.max;
           ++o, ++n) {
        out.records.push_back(ViewOf(part.records[o - part.low]));
      }
    }
    return out;
  }
  Result<std::unique_ptr<TailReader>> OpenTail(const CallLimit&,
                                               const std::vector<TailStart>&) override {
    return Fail("unused");
  }

 private:
  FakeTopic* t_;
};

// A connection factory whose one broker "k" reads and writes the topic; its Schema Registry at
// `registry_url` when one is given.
inline std::shared_ptr<BrokerService> BrokersOver(FakeTopic* topic,
                                                  const std::string& registry_url = "") {
  auto store = std::make_shared<KafkaBrokerStorage>();
  KafkaBroker b;
  b.name = "k";
  if (!registry_url.empty()) {
    b.schema_registry_properties = KafkaSchemaRegistryProperties{};
    b.schema_registry_properties->url = registry_url;
  }
  store->UpdateBrokers({b});
  auto brokers = std::make_shared<BrokerService>(store, nullptr);
  brokers->SetClientFactory([topic](const KafkaBroker&) {
    return Result<std::unique_ptr<KafkaClient>>(std::make_unique<FakeClient>(topic));
  });
  return brokers;
}

}  // namespace vorn::kafka::messages::testing
