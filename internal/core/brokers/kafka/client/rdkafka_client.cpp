#include "internal/core/brokers/kafka/client/rdkafka_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "internal/core/brokers/kafka/client/broker_probe.hpp"
#include "internal/core/brokers/kafka/client/rdkafka_call.hpp"

namespace vorn::kafka::client {
namespace {

using Clock = std::chrono::steady_clock;

// The cluster's internal topics.
bool IsInternalTopic(std::string_view name) {
  return name == "__consumer_offsets" || name == "__transaction_state";
}

struct PartitionListDeleter {
  void operator()(rd_kafka_topic_partition_list_t* l) const {
    rd_kafka_topic_partition_list_destroy(l);
  }
};
using PartitionList = std::unique_ptr<rd_kafka_topic_partition_list_t, PartitionListDeleter>;

RecordView ViewOf(const rd_kafka_message_t& m) {
  RecordView r;
  r.partition = m.partition;
  r.offset = m.offset;
  rd_kafka_timestamp_type_t tt = RD_KAFKA_TIMESTAMP_NOT_AVAILABLE;
  r.timestamp_ms = rd_kafka_message_timestamp(&m, &tt);
  r.timestamp_type = static_cast<int>(tt);
  auto view = [](const void* p, size_t n) -> std::optional<std::string_view> {
    if (p == nullptr) return std::nullopt;
    return std::string_view(static_cast<const char*>(p), n);
  };
  r.key = view(m.key, m.key_len);
  r.value = view(m.payload, m.len);
  rd_kafka_headers_t* hdrs = nullptr;
  if (rd_kafka_message_headers(&m, &hdrs) == RD_KAFKA_RESP_ERR_NO_ERROR && hdrs != nullptr) {
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    for (size_t i = 0;
         rd_kafka_header_get_all(hdrs, i, &name, &value, &size) == RD_KAFKA_RESP_ERR_NO_ERROR;
         ++i) {
      r.headers.emplace_back(name, view(value, size));
    }
  }
  return r;
}

// The record copied out of the client's buffers.
ConsumedRecord ToRecord(const rd_kafka_message_t& m) {
  const RecordView v = ViewOf(m);
  auto copy = [](const std::optional<std::string_view>& s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    return std::string(*s);
  };
  ConsumedRecord r;
  r.topic = rd_kafka_topic_name(m.rkt);
  r.partition = v.partition;
  r.offset = v.offset;
  r.timestamp_ms = v.timestamp_ms;
  r.timestamp_type = v.timestamp_type;
  r.key = copy(v.key);
  r.value = copy(v.value);
  for (const auto& [name, value] : v.headers) r.headers.push_back({std::string(name), copy(value)});
  return r;
}

// How many records (and the client's notices) the consumer's queue holds.
int QueuedRecords(rd_kafka_t* rk) {
  rd_kafka_queue_t* q = rd_kafka_queue_get_consumer(rk);
  if (q == nullptr) return 0;
  const size_t n = rd_kafka_queue_length(q);
  rd_kafka_queue_destroy(q);
  return static_cast<int>(std::min<size_t>(n, INT32_MAX));
}

// The messages a read answers with, kept until its page goes; the handle they came from goes
// after them.
struct HeldMessages {
  std::shared_ptr<Handle> handle;
  std::vector<rd_kafka_message_t*> messages;
  ~HeldMessages() {
    for (rd_kafka_message_t* m : messages) rd_kafka_message_destroy(m);
  }
};

// A partition's error that no retry ends: a record the client cannot take or decode.
bool RecordRefused(rd_kafka_resp_err_t err) {
  return err == RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE || err == RD_KAFKA_RESP_ERR__BAD_MSG ||
         err == RD_KAFKA_RESP_ERR__BAD_COMPRESSION || err == RD_KAFKA_RESP_ERR_INVALID_MSG;
}

class RdTail : public TailReader {
 public:
  explicit RdTail(Lease lease) : lease_(std::move(lease)) {}
  ~RdTail() override { rd_kafka_assign(lease_.get(), nullptr); }

  Result<std::vector<ConsumedRecord>> Poll(const CallLimit& limit, std::chrono::milliseconds wait,
                                           size_t max) override {
    std::vector<ConsumedRecord> out;
    const auto until = Clock::now() + std::min(wait, limit.timeout);
    while (out.size() < max) {
      if (limit.stop.stop_requested()) return Fail(kErrCanceled);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      rd_kafka_message_t* m = rd_kafka_consumer_poll(
          lease_.get(), static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100)));
      if (m == nullptr) {
        if (left.count() <= 0) break;
        continue;
      }
      const rd_kafka_resp_err_t err = m->err;
      if (err == RD_KAFKA_RESP_ERR_NO_ERROR) out.push_back(ToRecord(*m));
      rd_kafka_message_destroy(m);
      // The cluster refusing a partition's read (the client retries what can be retried itself);
      // the client's own notices, such as a partition's end, are no failure.
      if (err > RD_KAFKA_RESP_ERR_NO_ERROR) return Fail(ToKafkaError(err).Text());
    }
    return out;
  }

 private:
  Lease lease_;
};

class RdKafkaClient : public KafkaClient {
 public:
  RdKafkaClient(std::shared_ptr<HandleCache> cache, std::string broker, ConnectionSettings settings)
      : cache_(std::move(cache)), broker_(std::move(broker)), settings_(std::move(settings)) {}

  Result<ClusterMetadata> Metadata(const CallLimit& limit,
                                   const std::vector<std::string>& topics) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    auto handle = lease.Share();
    std::optional<std::string> only;
    if (topics.size() == 1) only = topics.front();
    // Every server refusing the connection (said just before the call or during it) ends the
    // wait at once.
    const int64_t since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count() -
        1000;
    // So does a client that never reached the cluster once each bootstrap server has failed.
    size_t servers = 0;
    for (const auto& a : settings_.bootstrap_servers) servers += a.empty() ? 0 : 1;
    auto r = RunBlocking<ClusterMetadata>(
        limit,
        [handle, only](int timeout_ms) {
          auto md = FetchMetadata(handle->rk(), only, timeout_ms);
          if (md) handle->answered = true;
          return md;
        },
        [handle, since, servers]() -> std::optional<Error> {
          if (handle->AllDownAtMs() >= since) {
            return Error::WrapWith(kErrUnreachable, handle->LastError());
          }
          if (!handle->answered && servers > 0 && handle->FailedServersSince(since) >= servers) {
            return Error::WrapWith(kErrUnreachable, handle->LastError());
          }
          return std::nullopt;
        });
    if (!r) return Fail(CallError(lease, r.error()));
    if (r->brokers.size() > kMaxClusterBrokers) {
      // librdkafka keeps a thread for each broker it learns of: the handles of this cluster go.
      const size_t listed = r->brokers.size();
      lease = Lease();
      handle.reset();
      cache_->Clear(broker_);
      return Fail(TooManyBrokersText(listed));
    }
    if (topics.size() > 1) {
      std::map<std::string, TopicMetadata> by_name;
      for (auto& t : r->topics) by_name[t.name] = std::move(t);
      r->topics.clear();
      for (const auto& name : topics) {
        auto it = by_name.find(name);
        if (it != by_name.end()) {
          r->topics.push_back(std::move(it->second));
        } else {
          TopicMetadata t;
          t.name = name;
          t.error = ToKafkaError(RD_KAFKA_RESP_ERR_UNKNOWN_TOPIC_OR_PART);
          r->topics.push_back(std::move(t));
        }
      }
    }
    return r;
  }

  // The earliest and the latest offsets asked at once.
  Result<std::vector<Watermarks>> ListWatermarks(
      const CallLimit& limit, const std::vector<TopicPartition>& partitions) override {
    if (partitions.empty()) return std::vector<Watermarks>{};
    std::vector<TimeQuery> earliest, latest;
    for (const auto& tp : partitions) {
      earliest.push_back({tp, -2});
      latest.push_back({tp, -1});
    }
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    auto low_call = StartOffsetsForTimes(lease, limit, earliest);
    auto high_call = StartOffsetsForTimes(lease, limit, latest);
    auto lo = low_call.Wait();
    auto hi = high_call.Wait();
    if (!lo) return Fail(CallError(lease, lo.error()));
    if (!hi) return Fail(CallError(lease, hi.error()));
    std::vector<Watermarks> out;
    for (size_t i = 0; i < partitions.size(); ++i) {
      Watermarks w;
      w.tp = partitions[i];
      w.low = std::max<int64_t>(0, (*lo)[i].offset);
      w.high = std::max<int64_t>(0, (*hi)[i].offset);
      w.error = !(*lo)[i].error.ok() ? (*lo)[i].error : (*hi)[i].error;
      out.push_back(std::move(w));
    }
    return out;
  }

  // ListOffsets with the given times (-1 latest, -2 earliest), one request per leader.
  Result<std::vector<TimeOffset>> OffsetsForTimes(const CallLimit& limit,
                                                  const std::vector<TimeQuery>& queries) override {
    if (queries.empty()) return std::vector<TimeOffset>{};
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    auto r = StartOffsetsForTimes(lease, limit, queries).Wait();
    if (!r) return Fail(CallError(lease, r.error()));
    return r;
  }

  Result<std::vector<ConfigResourceResult>> DescribeConfigs(
      const CallLimit& limit, const std::vector<ConfigResource>& resources) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    std::vector<rd_kafka_ConfigResource_t*> rs;
    for (const auto& r : resources) {
      rs.push_back(rd_kafka_ConfigResource_new(ToResType(r.type), r.name.c_str()));
    }
    rd_kafka_DescribeConfigs(lease.get(), rs.data(), rs.size(),
                             call.Options(RD_KAFKA_ADMIN_OP_DESCRIBECONFIGS, limit), call.queue());
    rd_kafka_ConfigResource_destroy_array(rs.data(), rs.size());
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(lease, ev.error()));
    const rd_kafka_DescribeConfigs_result_t* res = rd_kafka_event_DescribeConfigs_result(ev->get());
    size_t n = 0;
    const rd_kafka_ConfigResource_t** out_rs = rd_kafka_DescribeConfigs_result_resources(res, &n);
    std::vector<ConfigResourceResult> out;
    for (size_t i = 0; i < n; ++i) {
      ConfigResourceResult r;
      r.resource.type = rd_kafka_ConfigResource_type(out_rs[i]) == RD_KAFKA_RESOURCE_BROKER
                            ? ResourceType::Broker
                            : ResourceType::Topic;
      r.resource.name = rd_kafka_ConfigResource_name(out_rs[i]);
      if (auto e = rd_kafka_ConfigResource_error(out_rs[i]); e != RD_KAFKA_RESP_ERR_NO_ERROR) {
        r.error = ToKafkaError(e, rd_kafka_ConfigResource_error_string(out_rs[i]));
      }
      size_t cn = 0;
      const rd_kafka_ConfigEntry_t** entries = rd_kafka_ConfigResource_configs(out_rs[i], &cn);
      for (size_t j = 0; j < cn; ++j) {
        ConfigEntry e;
        e.name = rd_kafka_ConfigEntry_name(entries[j]);
        if (const char* v = rd_kafka_ConfigEntry_value(entries[j])) e.value = v;
        e.read_only = rd_kafka_ConfigEntry_is_read_only(entries[j]) == 1;
        e.sensitive = rd_kafka_ConfigEntry_is_sensitive(entries[j]) == 1;
        e.is_default = rd_kafka_ConfigEntry_is_default(entries[j]) == 1;
        e.source = static_cast<int>(rd_kafka_ConfigEntry_source(entries[j]));
        r.entries.push_back(std::move(e));
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  // Read the resource's own overrides, apply the changes and write the whole set back in one
  // AlterConfigs: the overrides not named keep their values. An override whose value the cluster
  // does not show (a sensitive one) cannot be written back, so the change is refused rather than
  // wiping it.
  Result<KafkaError> IncrementalAlterConfigs(const CallLimit& limit, const ConfigResource& resource,
                                             const std::vector<ConfigChange>& changes) override {
    VORN_ASSIGN_OR_RETURN(auto described, DescribeConfigs(limit, {resource}));
    if (described.empty()) return Fail("no config found for " + resource.name);
    const ConfigResourceResult& cur = described.front();
    if (!cur.error.ok()) return cur.error;
    const int own_source = resource.type == ResourceType::Topic ? 1 : 2;
    std::map<std::string, std::string> next;
    std::set<std::string> changed;
    for (const auto& c : changes) changed.insert(c.name);
    for (const auto& e : cur.entries) {
      if (e.source != own_source) continue;
      if (!e.value) {
        if (changed.count(e.name) != 0) continue;
        return Fail(fmt::format(
            "cannot change the configs of {}: its override {} is not readable and would be lost",
            resource.name, e.name));
      }
      next[e.name] = *e.value;
    }
    for (const auto& c : changes) {
      if (c.op == ConfigOp::Set) {
        next[c.name] = c.value;
      } else {
        next.erase(c.name);
      }
    }
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    rd_kafka_ConfigResource_t* r =
        rd_kafka_ConfigResource_new(ToResType(resource.type), resource.name.c_str());
    for (const auto& [k, v] : next) rd_kafka_ConfigResource_set_config(r, k.c_str(), v.c_str());
    rd_kafka_AlterConfigs(lease.get(), &r, 1, call.Options(RD_KAFKA_ADMIN_OP_ALTERCONFIGS, limit),
                          call.queue());
    rd_kafka_ConfigResource_destroy(r);
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(lease, ev.error()));
    size_t n = 0;
    const rd_kafka_ConfigResource_t** rs =
        rd_kafka_AlterConfigs_result_resources(rd_kafka_event_AlterConfigs_result(ev->get()), &n);
    for (size_t i = 0; i < n; ++i) {
      if (auto e = rd_kafka_ConfigResource_error(rs[i]); e != RD_KAFKA_RESP_ERR_NO_ERROR) {
        return ToKafkaError(e, rd_kafka_ConfigResource_error_string(rs[i]));
      }
    }
    return KafkaError{};
  }

  Result<std::vector<ItemResult>> CreateTopics(const CallLimit& limit,
                                               const std::vector<NewTopic>& topics) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    std::vector<rd_kafka_NewTopic_t*> nts;
    char err[512];
    for (const auto& t : topics) {
      rd_kafka_NewTopic_t* nt = rd_kafka_NewTopic_new(t.name.c_str(), t.partitions,
                                                      t.replication_factor, err, sizeof err);
      if (nt == nullptr) {
        rd_kafka_NewTopic_destroy_array(nts.data(), nts.size());
        return Fail(std::string(err));
      }
      for (const auto& [k, v] : t.configs) rd_kafka_NewTopic_set_config(nt, k.c_str(), v.c_str());
      nts.push_back(nt);
    }
    rd_kafka_CreateTopics(lease.get(), nts.data(), nts.size(),
                          call.Options(RD_KAFKA_ADMIN_OP_CREATETOPICS, limit), call.queue());
    rd_kafka_NewTopic_destroy_array(nts.data(), nts.size());
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(lease, ev.error()));
    size_t n = 0;
    auto** rs =
        rd_kafka_CreateTopics_result_topics(rd_kafka_event_CreateTopics_result(ev->get()), &n);
    return TopicResults(rs, n);
  }

  Result<std::vector<ItemResult>> DeleteTopics(const CallLimit& limit,
                                               const std::vector<std::string>& topics) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    std::vector<rd_kafka_DeleteTopic_t*> ds;
    for (const auto& t : topics) ds.push_back(rd_kafka_DeleteTopic_new(t.c_str()));
    rd_kafka_DeleteTopics(lease.get(), ds.data(), ds.size(),
                          call.Options(RD_KAFKA_ADMIN_OP_DELETETOPICS, limit), call.queue());
    rd_kafka_DeleteTopic_destroy_array(ds.data(), ds.size());
    auto ev = call.Wait(limit);
    cache_->ForgetParked(broker_);  // a topic made again under the name starts from 0
    if (!ev) return Fail(CallError(lease, ev.error()));
    size_t n = 0;
    auto** rs =
        rd_kafka_DeleteTopics_result_topics(rd_kafka_event_DeleteTopics_result(ev->get()), &n);
    return TopicResults(rs, n);
  }

  Result<std::vector<ItemResult>> CreatePartitions(const CallLimit& limit, const std::string& topic,
                                                   int32_t total) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    char err[512];
    rd_kafka_NewPartitions_t* np = rd_kafka_NewPartitions_new(
        topic.c_str(), static_cast<size_t>(std::max(total, 0)), err, sizeof err);
    if (np == nullptr) return Fail(std::string(err));
    rd_kafka_CreatePartitions(
        lease.get(), &np, 1, call.Options(RD_KAFKA_ADMIN_OP_CREATEPARTITIONS, limit), call.queue());
    rd_kafka_NewPartitions_destroy(np);
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(lease, ev.error()));
    size_t n = 0;
    auto** rs = rd_kafka_CreatePartitions_result_topics(
        rd_kafka_event_CreatePartitions_result(ev->get()), &n);
    return TopicResults(rs, n);
  }

  Result<std::vector<ItemResult>> DeleteRecords(
      const CallLimit& limit,
      const std::vector<std::pair<TopicPartition, int64_t>>& upto) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    AdminCall call(lease.get());
    PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(upto.size())));
    for (const auto& [tp, off] : upto) {
      rd_kafka_topic_partition_list_add(list.get(), tp.topic.c_str(), tp.partition)->offset =
          off < 0 ? RD_KAFKA_OFFSET_END : off;
    }
    rd_kafka_DeleteRecords_t* dr = rd_kafka_DeleteRecords_new(list.get());
    rd_kafka_DeleteRecords(lease.get(), &dr, 1,
                           call.Options(RD_KAFKA_ADMIN_OP_DELETERECORDS, limit), call.queue());
    rd_kafka_DeleteRecords_destroy(dr);
    auto ev = call.Wait(limit);
    cache_->ForgetParked(broker_);
    if (!ev) return Fail(CallError(lease, ev.error()));
    const rd_kafka_topic_partition_list_t* offs =
        rd_kafka_DeleteRecords_result_offsets(rd_kafka_event_DeleteRecords_result(ev->get()));
    std::vector<ItemResult> out;
    for (int i = 0; offs != nullptr && i < offs->cnt; ++i) {
      ItemResult r;
      r.name = fmt::format("{}-{}", offs->elems[i].topic, offs->elems[i].partition);
      if (offs->elems[i].err != RD_KAFKA_RESP_ERR_NO_ERROR)
        r.error = ToKafkaError(offs->elems[i].err);
      out.push_back(std::move(r));
    }
    return out;
  }

  Result<ProduceResult> Produce(const CallLimit& limit, const ProduceRecord& record) override {
    VORN_ASSIGN_OR_RETURN(Lease lease, Admin(limit));
    struct State : Delivery {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
      KafkaError error;
      ProduceResult result;
      void Done(const rd_kafka_message_t& m) override {
        std::lock_guard lk(mu);
        if (m.err != RD_KAFKA_RESP_ERR_NO_ERROR) error = ToKafkaError(m.err);
        result.partition = m.partition;
        result.offset = m.offset;
        result.timestamp_ms = rd_kafka_message_timestamp(&m, nullptr);
        done = true;
        cv.notify_all();
      }
    };
    auto state = std::make_shared<State>();
    rd_kafka_headers_t* hdrs = rd_kafka_headers_new(record.headers.size());
    for (const auto& h : record.headers) {
      rd_kafka_header_add(hdrs, h.key.data(), static_cast<ssize_t>(h.key.size()),
                          h.value ? h.value->data() : nullptr,
                          h.value ? static_cast<ssize_t>(h.value->size()) : 0);
    }
    auto* opaque = new std::shared_ptr<Delivery>(state);
    const int32_t partition = record.partition.value_or(RD_KAFKA_PARTITION_UA);
    const void* key = record.key ? record.key->data() : nullptr;
    const size_t key_len = record.key ? record.key->size() : 0;
    void* value = record.value ? const_cast<char*>(record.value->data()) : nullptr;
    const size_t value_len = record.value ? record.value->size() : 0;
    const int64_t timestamp = record.timestamp_ms.value_or(0);
    rd_kafka_resp_err_t err = rd_kafka_producev(
        lease.get(), RD_KAFKA_V_TOPIC(record.topic.c_str()), RD_KAFKA_V_PARTITION(partition),
        RD_KAFKA_V_MSGFLAGS(RD_KAFKA_MSG_F_COPY), RD_KAFKA_V_KEY(key, key_len),
        RD_KAFKA_V_VALUE(value, value_len), RD_KAFKA_V_TIMESTAMP(timestamp),
        RD_KAFKA_V_HEADERS(hdrs), RD_KAFKA_V_OPAQUE(opaque), RD_KAFKA_V_END);
    if (err != RD_KAFKA_RESP_ERR_NO_ERROR) {
      rd_kafka_headers_destroy(hdrs);
      delete opaque;
      return Fail(ToKafkaError(err).Text());
    }
    const auto give_up = Clock::now() + limit.timeout;
    std::unique_lock lk(state->mu);
    while (!state->done) {
      if (limit.stop.stop_requested()) return Fail(kErrCanceled);
      if (Clock::now() >= give_up) return Fail(CallError(lease, Error("kafka produce timed out")));
      state->cv.wait_for(lk, std::chrono::milliseconds(50));
    }
    if (state->error.code == RD_KAFKA_RESP_ERR_MSG_SIZE_TOO_LARGE) {
      return Fail(Error::WrapWith(kErrRecordTooLarge, state->error.Text()));
    }
    if (!state->error.ok()) return Fail(state->error.Text());
    return state->result;
  }

  // A consumer that read its windows to their ends, with more records after them, keeps its
  // assignment: the read that goes on from there (the next page) takes it back and finds what it
  // fetched ahead in its queue.
  Result<ReadPage> Read(const CallLimit& limit, const std::vector<ReadWindow>& windows) override {
    VORN_ASSIGN_OR_RETURN(auto page, ReadWindows(limit, windows, false));
    return std::move(*page);
  }

  Result<std::optional<ReadPage>> ReadOn(const CallLimit& limit,
                                         const std::vector<ReadWindow>& windows) override {
    return ReadWindows(limit, windows, true);
  }

  // Read and ReadOn (`kept_only`).
  Result<std::optional<ReadPage>> ReadWindows(const CallLimit& limit,
                                              const std::vector<ReadWindow>& windows,
                                              bool kept_only) {
    ReadPage out;
    struct Progress {
      const ReadWindow* w;
      size_t count = 0;
      bool done = false;
    };
    std::map<TopicPartition, Progress> progress;
    std::map<TopicPartition, int64_t> next;  // the offset the queue gives next, per partition
    for (const auto& w : windows) {
      if (w.start < w.end && w.max > 0) {
        progress[w.tp] = Progress{&w};
        next[w.tp] = w.start;
      }
    }
    if (progress.empty()) return kept_only ? std::nullopt : std::optional(std::move(out));
    VORN_ASSIGN_OR_RETURN(Lease lease,
                          cache_->LeaseReader(limit, broker_, settings_, &next, kept_only));
    if (lease.get() == nullptr) return std::optional<ReadPage>();
    const std::shared_ptr<Handle> handle = lease.Share();
    handle->Unpark();
    auto held = std::make_shared<HeldMessages>();
    held->handle = handle;
    out.hold = held;
    if (!lease.resumed()) {
      PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(progress.size())));
      for (const auto& [tp, p] : progress) {
        rd_kafka_topic_partition_list_add(list.get(), tp.topic.c_str(), tp.partition)->offset =
            p.w->start;
      }
      if (auto err = rd_kafka_assign(lease.get(), list.get()); err != RD_KAFKA_RESP_ERR_NO_ERROR) {
        rd_kafka_assign(lease.get(), nullptr);
        return Fail(ToKafkaError(err).Text());
      }
    }
    struct Unassign {
      rd_kafka_t* rk;
      bool keep = false;
      ~Unassign() {
        if (!keep) rd_kafka_assign(rk, nullptr);
      }
    } unassign{lease.get()};
    size_t open = progress.size();
    bool at_end = false;  // a partition said it has nothing more, or refused the offset
    // What the client or the cluster refused while reading (an answer past the client's bound, a
    // batch it cannot decode), said when nothing was read in time.
    std::string refused;
    ClientReports* reports = handle->reports();
    const uint64_t reports_before = reports->ErrorCount();
    const uint64_t oversized_before = reports->OversizedAnswers();
    const auto give_up = Clock::now() + limit.timeout;
    while (open > 0) {
      if (limit.stop.stop_requested()) return Fail(kErrCanceled);
      if (Clock::now() >= give_up) break;  // what was read in time
      rd_kafka_message_t* m = rd_kafka_consumer_poll(lease.get(), 100);
      // An answer past the bound ends its connection, and the client asks again without end.
      if (reports->OversizedAnswers() != oversized_before) {
        if (m != nullptr) rd_kafka_message_destroy(m);
        return Fail("the records could not be read: " + std::string(kOversizedAnswer));
      }
      if (m == nullptr) continue;
      std::unique_ptr<rd_kafka_message_t, void (*)(rd_kafka_message_t*)> owned(
          m, rd_kafka_message_destroy);
      // The consumer's own errors without a partition (a request its connection's end failed)
      // are said only when nothing else is.
      if (m->rkt == nullptr) {
        if (m->err != RD_KAFKA_RESP_ERR_NO_ERROR && refused.empty()) {
          refused = ToKafkaError(m->err, rd_kafka_message_errstr(m)).Text();
        }
        continue;
      }
      if (m->err != RD_KAFKA_RESP_ERR_NO_ERROR && m->err != RD_KAFKA_RESP_ERR__PARTITION_EOF &&
          m->err != RD_KAFKA_RESP_ERR_OFFSET_OUT_OF_RANGE) {
        refused = ToKafkaError(m->err, rd_kafka_message_errstr(m)).Text();
        // A record the client cannot take is not taken by waiting longer.
        if (RecordRefused(m->err)) return Fail("the records could not be read: " + refused);
      }
      const TopicPartition tp{rd_kafka_topic_name(m->rkt), m->partition};
      auto it = progress.find(tp);
      if (it == progress.end()) continue;
      if (m->err == RD_KAFKA_RESP_ERR_NO_ERROR) next[tp] = m->offset + 1;
      Progress& p = it->second;
      if (p.done) continue;
      bool finish = false;
      if (m->err == RD_KAFKA_RESP_ERR__PARTITION_EOF) {
        finish = at_end = true;
      } else if (m->err != RD_KAFKA_RESP_ERR_NO_ERROR) {
        if (m->err != RD_KAFKA_RESP_ERR_OFFSET_OUT_OF_RANGE) continue;
        finish = at_end = true;
      } else if (m->offset < p.w->start) {
        continue;
      } else if (m->offset < p.w->end) {
        out.records.push_back(ViewOf(*m));
        held->messages.push_back(owned.release());
        ++p.count;
        finish = p.count >= p.w->max || m->offset + 1 >= p.w->end;
      } else {
        finish = true;
      }
      if (finish) {
        p.done = true;
        --open;
      }
    }
    if (out.records.empty() && open > 0) {
      // Nothing came in time: a refusal seen meanwhile is the answer, not an empty page.
      if (reports->OversizedAnswers() != oversized_before) refused = kOversizedAnswer;
      if (refused.empty() && reports->ErrorCount() != reports_before) {
        refused = lease.LastError();
      }
      if (!refused.empty()) return Fail("the records could not be read: " + refused);
    }
    if (open == 0 && !at_end) {
      // Kept only where every partition has records after it: one that stands at its end would
      // keep asking the cluster for more while it waits.
      bool more = true;
      for (const auto& [tp, offset] : next) {
        int64_t low = 0, high = 0;
        rd_kafka_get_watermark_offsets(lease.get(), tp.topic.c_str(), tp.partition, &low, &high);
        more = more && offset < high;
      }
      if (more) {
        // librdkafka 2.0 stops fetching ahead at the queue's bounds and looks again only about
        // once a second unless its broker thread has work: a small request wakes it, so the queue
        // fills again while the answer goes out. One still unanswered wakes it when it comes, so
        // pages read meanwhile start none (each would hold a thread waiting for its answer). A
        // queue still holding as many records as the fetch waits for needs no wake: the pages it
        // serves ask the cluster nothing.
        const TopicPartition any = next.begin()->first;
        handle->Park(std::move(next));
        unassign.keep = true;
        if (QueuedRecords(lease.get()) < kQueuedMinMessages && !handle->waking.exchange(true)) {
          RunDetached([handle, any] {
            PartitionList list(rd_kafka_topic_partition_list_new(1));
            rd_kafka_topic_partition_list_add(list.get(), any.topic.c_str(), any.partition)
                ->offset = RD_KAFKA_OFFSET_END;
            rd_kafka_offsets_for_times(handle->rk(), list.get(), 2000);
            handle->waking = false;
          });
        }
      }
    }
    return std::optional<ReadPage>(std::move(out));
  }

  Result<std::unique_ptr<TailReader>> OpenTail(const CallLimit& limit,
                                               const std::vector<TailStart>& starts) override {
    // "The end" is the end now: records sent once the tail is open are read, whenever the
    // consumer gets to fetch.
    std::vector<TimeQuery> ends;
    for (const auto& s : starts) {
      if (s.offset == -1) ends.push_back({s.tp, -1});
    }
    std::map<TopicPartition, int64_t> end_of;
    if (!ends.empty()) {
      VORN_ASSIGN_OR_RETURN(auto offs, OffsetsForTimes(limit, ends));
      for (const auto& o : offs) {
        if (o.error.ok() && o.offset >= 0) end_of[o.tp] = o.offset;
      }
    }
    VORN_ASSIGN_OR_RETURN(Lease lease, cache_->LeaseConsumer(limit, broker_, settings_));
    PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(starts.size())));
    for (const auto& s : starts) {
      int64_t offset = s.offset == -2 ? RD_KAFKA_OFFSET_BEGINNING : s.offset;
      if (s.offset == -1) {
        auto it = end_of.find(s.tp);
        offset = it != end_of.end() ? it->second : RD_KAFKA_OFFSET_END;
      }
      rd_kafka_topic_partition_list_add(list.get(), s.tp.topic.c_str(), s.tp.partition)->offset =
          offset;
    }
    if (auto err = rd_kafka_assign(lease.get(), list.get()); err != RD_KAFKA_RESP_ERR_NO_ERROR) {
      return Fail(ToKafkaError(err).Text());
    }
    return std::unique_ptr<TailReader>(std::make_unique<RdTail>(std::move(lease)));
  }

 private:
  Result<Lease> Admin(const CallLimit& limit) {
    return cache_->LeaseAdmin(limit, broker_, settings_);
  }

  static BlockingCall<std::vector<TimeOffset>> StartOffsetsForTimes(
      const Lease& lease, const CallLimit& limit, const std::vector<TimeQuery>& queries) {
    return BlockingCall<std::vector<TimeOffset>>(limit, [handle = lease.Share(),
                                                         queries](int timeout_ms) {
      PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(queries.size())));
      for (const auto& q : queries) {
        rd_kafka_topic_partition_list_add(list.get(), q.tp.topic.c_str(), q.tp.partition)->offset =
            q.timestamp_ms;
      }
      rd_kafka_resp_err_t err = rd_kafka_offsets_for_times(handle->rk(), list.get(), timeout_ms);
      if (err != RD_KAFKA_RESP_ERR_NO_ERROR) {
        return Result<std::vector<TimeOffset>>(Fail(ToKafkaError(err).Text()));
      }
      std::vector<TimeOffset> out;
      for (const auto& q : queries) {
        TimeOffset o;
        o.tp = q.tp;
        const rd_kafka_topic_partition_t* p =
            rd_kafka_topic_partition_list_find(list.get(), q.tp.topic.c_str(), q.tp.partition);
        if (p != nullptr) {
          o.offset = p->offset;
          if (p->err != RD_KAFKA_RESP_ERR_NO_ERROR) o.error = ToKafkaError(p->err);
        }
        out.push_back(std::move(o));
      }
      return Result<std::vector<TimeOffset>>(std::move(out));
    });
  }

  static rd_kafka_ResourceType_t ToResType(ResourceType t) {
    return t == ResourceType::Broker ? RD_KAFKA_RESOURCE_BROKER : RD_KAFKA_RESOURCE_TOPIC;
  }

  static std::vector<ItemResult> TopicResults(const rd_kafka_topic_result_t** rs, size_t n) {
    std::vector<ItemResult> out;
    for (size_t i = 0; i < n; ++i) {
      ItemResult r;
      r.name = rd_kafka_topic_result_name(rs[i]);
      if (auto e = rd_kafka_topic_result_error(rs[i]); e != RD_KAFKA_RESP_ERR_NO_ERROR) {
        r.error = ToKafkaError(e, rd_kafka_topic_result_error_string(rs[i]));
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  static Result<ClusterMetadata> FetchMetadata(rd_kafka_t* rk,
                                               const std::optional<std::string>& only,
                                               int timeout_ms) {
    rd_kafka_topic_t* rkt = only ? rd_kafka_topic_new(rk, only->c_str(), nullptr) : nullptr;
    const rd_kafka_metadata_t* md = nullptr;
    rd_kafka_resp_err_t err = rd_kafka_metadata(rk, only ? 0 : 1, rkt, &md, timeout_ms);
    if (rkt != nullptr) rd_kafka_topic_destroy(rkt);
    if (err != RD_KAFKA_RESP_ERR_NO_ERROR) {
      // The client's own failures (transport, time-out, login) mean no answer came.
      if (err == RD_KAFKA_RESP_ERR__TRANSPORT || err == RD_KAFKA_RESP_ERR__TIMED_OUT ||
          err == RD_KAFKA_RESP_ERR__ALL_BROKERS_DOWN || err == RD_KAFKA_RESP_ERR__AUTHENTICATION ||
          err == RD_KAFKA_RESP_ERR__SSL || err == RD_KAFKA_RESP_ERR__RESOLVE) {
        return Fail(Error::WrapWith(kErrUnreachable, ToKafkaError(err).Text()));
      }
      return Fail(ToKafkaError(err).Text());
    }
    if (static_cast<size_t>(md->topic_cnt) > kMaxClusterTopics) {
      const int listed = md->topic_cnt;
      rd_kafka_metadata_destroy(md);
      return Fail(fmt::format("the cluster lists {} topics, more than the {} a list of them takes",
                              listed, kMaxClusterTopics));
    }
    ClusterMetadata out;
    for (int i = 0; i < md->broker_cnt; ++i) {
      out.brokers.push_back({md->brokers[i].id, md->brokers[i].host, md->brokers[i].port});
    }
    for (int i = 0; i < md->topic_cnt; ++i) {
      const rd_kafka_metadata_topic_t& t = md->topics[i];
      TopicMetadata tm;
      tm.name = t.topic;
      tm.internal = IsInternalTopic(tm.name);
      if (t.err != RD_KAFKA_RESP_ERR_NO_ERROR) tm.error = ToKafkaError(t.err);
      for (int j = 0; j < t.partition_cnt; ++j) {
        const rd_kafka_metadata_partition_t& p = t.partitions[j];
        PartitionMetadata pm;
        pm.id = p.id;
        pm.leader = p.leader;
        pm.replicas.assign(p.replicas, p.replicas + p.replica_cnt);
        pm.in_sync_replicas.assign(p.isrs, p.isrs + p.isr_cnt);
        if (p.err != RD_KAFKA_RESP_ERR_NO_ERROR) pm.error = ToKafkaError(p.err);
        tm.partitions.push_back(std::move(pm));
      }
      out.topics.push_back(std::move(tm));
    }
    rd_kafka_metadata_destroy(md);
    out.controller_id = rd_kafka_controllerid(rk, 0);
    return out;
  }

  std::shared_ptr<HandleCache> cache_;
  std::string broker_;
  ConnectionSettings settings_;
};

}  // namespace

std::unique_ptr<KafkaClient> NewRdKafkaClient(std::shared_ptr<HandleCache> cache,
                                              std::string broker, ConnectionSettings settings) {
  return std::make_unique<RdKafkaClient>(std::move(cache), std::move(broker), std::move(settings));
}

}  // namespace vorn::kafka::client
