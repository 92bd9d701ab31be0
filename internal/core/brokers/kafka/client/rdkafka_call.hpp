// librdkafka helpers over a leased handle (handle_cache.hpp): one admin request's own result
// queue polled in short slices, the error record of a librdkafka code, and the handle itself.
#pragma once

#include <librdkafka/rdkafka.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::client {

// A consumer fetches ahead while its queue holds fewer records than this (queued.min.messages).
inline constexpr int kQueuedMinMessages = 300;

// What a client's callbacks saw: its own errors and the servers that failed a connection. It is
// the callbacks' opaque and lives until the client instance is destroyed, which may be after the
// Handle that owns it (the instance is destroyed on a detached thread and reports on the way).
// The reason of a call that an answer past the client's bound ended.
inline constexpr std::string_view kOversizedAnswer =
    "an answer of the cluster was larger than 64 MiB, the most the client takes";

class ClientReports {
 public:
  void SetLastError(std::string text, int code = 0);
  std::string LastError() const;
  // How many errors were reported so far: a call tells the ones reported while it ran.
  uint64_t ErrorCount() const { return errors_.load(); }
  // An answer of the cluster larger than the client takes ended its connection (the library
  // only logs it); the last error says so (kOversizedAnswer).
  void NoteOversizedAnswer();
  uint64_t OversizedAnswers() const { return oversized_.load(); }
  int64_t AllDownAtMs() const { return all_down_ms_.load(); }
  size_t FailedServersSince(int64_t since_ms) const;

 private:
  mutable std::mutex mu_;
  std::string last_error_;
  std::atomic<uint64_t> errors_{0};
  std::atomic<uint64_t> oversized_{0};
  std::atomic<int64_t> all_down_ms_{0};
  std::map<std::string, int64_t> failed_servers_;  // "host:port/id" -> when
};

// One librdkafka client instance and what its callbacks saw.
class Handle {
 public:
  Handle(rd_kafka_t* rk, bool consumer)
      : rk_(rk), consumer_(consumer), reports_(std::make_shared<ClientReports>()) {}
  ~Handle();  // destroys the instance on a detached thread
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  rd_kafka_t* rk() const { return rk_; }
  void Attach(rd_kafka_t* rk) { rk_ = rk; }
  bool consumer() const { return consumer_; }
  // The callbacks' opaque.
  ClientReports* reports() const { return reports_.get(); }
  void SetLastError(std::string text, int code = 0) { reports_->SetLastError(std::move(text), code); }
  std::string LastError() const { return reports_->LastError(); }
  // When the client last said that every broker is down (steady clock, ms; 0: never).
  int64_t AllDownAtMs() const { return reports_->AllDownAtMs(); }
  // How many distinct servers failed a connection (transport, TLS, login) at or after `since_ms`.
  size_t FailedServersSince(int64_t since_ms) const {
    return reports_->FailedServersSince(since_ms);
  }
  // Set once a call got an answer from the cluster.
  std::atomic<bool> answered{false};
  std::atomic<int64_t> last_used_ms{0};
  // A small request that wakes the consumer's fetch is unanswered (at most one at a time).
  std::atomic<bool> waking{false};

  // A consumer's assignment kept after a read, for a read that goes on where it ended: the next
  // offset its queue gives in each partition. Only the lease holder, or the cache while the
  // handle is idle, touches it.
  void Park(std::map<TopicPartition, int64_t> next);
  // Not to be resumed; still assigned until the cache's sweep clears it.
  void Forget();
  void Unpark();
  bool parked() const { return parked_ms_ != 0; }
  const std::map<TopicPartition, int64_t>& parked_at() const { return parked_at_; }
  int64_t parked_ms() const { return parked_ms_; }

 private:
  rd_kafka_t* rk_;
  bool consumer_;
  std::shared_ptr<ClientReports> reports_;
  std::map<TopicPartition, int64_t> parked_at_;
  int64_t parked_ms_ = 0;  // 0: no assignment kept
};

// What a produced record's opaque points to (a heap `std::shared_ptr<Delivery>`, deleted after
// Done): the admin handle's event thread calls Done with the delivery report.
struct Delivery {
  virtual ~Delivery() = default;
  virtual void Done(const rd_kafka_message_t& report) = 0;
};

// The record of a librdkafka or protocol error code.
KafkaError ToKafkaError(rd_kafka_resp_err_t err, const char* message = nullptr);
KafkaError ToKafkaError(const rd_kafka_error_t* err);

struct EventDeleter {
  void operator()(rd_kafka_event_t* e) const { rd_kafka_event_destroy(e); }
};
using AdminEvent = std::unique_ptr<rd_kafka_event_t, EventDeleter>;

// One admin request: its options and its own result queue. Wait polls the queue in 100 ms slices
// until the result arrives, the stop token fires (kErrCanceled) or the limit passes; an event
// carrying a request-level error is returned as that error.
class AdminCall {
 public:
  explicit AdminCall(rd_kafka_t* rk);
  ~AdminCall();
  AdminCall(const AdminCall&) = delete;
  AdminCall& operator=(const AdminCall&) = delete;

  // Options of the request with the limit as request and operation time-out.
  rd_kafka_AdminOptions_t* Options(rd_kafka_admin_op_t op, const CallLimit& limit);
  rd_kafka_queue_t* queue() const { return queue_; }
  Result<AdminEvent> Wait(const CallLimit& limit);

 private:
  rd_kafka_t* rk_;
  rd_kafka_queue_t* queue_;
  rd_kafka_AdminOptions_t* options_ = nullptr;
};

}  // namespace vorn::kafka::client
