// librdkafka helpers over a leased handle (handle_cache.hpp): one admin request's own result
// queue polled in short slices, the error record of a librdkafka code, and the handle itself.
#pragma once

#include <librdkafka/rdkafka.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::client {

// One librdkafka client instance and what its event callback saw.
class Handle {
 public:
  Handle(rd_kafka_t* rk, bool consumer) : rk_(rk), consumer_(consumer) {}
  ~Handle();  // destroys the instance on a detached thread
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  rd_kafka_t* rk() const { return rk_; }
  void Attach(rd_kafka_t* rk) { rk_ = rk; }
  bool consumer() const { return consumer_; }
  void SetLastError(std::string text, int code = 0);
  std::string LastError() const;
  // Counts the errors reported so far; the code of the last one.
  uint64_t ErrorCount() const { return error_count_.load(); }
  int LastErrorCode() const { return last_code_.load(); }
  std::atomic<int64_t> last_used_ms{0};

 private:
  rd_kafka_t* rk_;
  bool consumer_;
  mutable std::mutex mu_;
  std::string last_error_;
  std::atomic<uint64_t> error_count_{0};
  std::atomic<int> last_code_{0};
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
