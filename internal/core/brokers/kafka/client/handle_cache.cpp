#include "internal/core/brokers/kafka/client/handle_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <thread>
#include <vector>

#include "internal/core/brokers/cache_entries.hpp"
#include "internal/core/brokers/kafka/client/broker_probe.hpp"
#include "internal/core/brokers/kafka/client/rdkafka_call.hpp"
#include "internal/platform/base/shared_library.hpp"

namespace vorn::kafka::client {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The threads of the detached tasks: a task is taken by a thread waiting for one, or by a new
// thread when none waits, so every task runs at once; a thread with nothing to do for a while ends.
struct Detached {
  std::mutex mu;
  std::condition_variable cv;       // `running` changed
  std::condition_variable work_cv;  // a task was queued
  std::deque<std::function<void()>> queue;
  size_t running = 0;  // tasks queued or running
  size_t waiting = 0;  // threads waiting for a task
};
constexpr auto kDetachedIdle = std::chrono::seconds(2);
Detached& DetachedState() {
  static Detached* d = new Detached;  // outlives every detached task
  return *d;
}

// The admin handle's event thread: delivery reports and the client's own errors.
void OnEvent(rd_kafka_t* /*rk*/, rd_kafka_event_t* ev, void* opaque) {
  auto* reports = static_cast<ClientReports*>(opaque);
  switch (rd_kafka_event_type(ev)) {
    case RD_KAFKA_EVENT_DR: {
      while (const rd_kafka_message_t* m = rd_kafka_event_message_next(ev)) {
        auto* d = static_cast<std::shared_ptr<Delivery>*>(m->_private);
        if (d == nullptr) continue;
        (*d)->Done(*m);
        delete d;
      }
      break;
    }
    case RD_KAFKA_EVENT_ERROR:
      if (reports != nullptr) {
        reports->SetLastError(
            ToKafkaError(rd_kafka_event_error(ev), rd_kafka_event_error_string(ev)).Text(),
            static_cast<int>(rd_kafka_event_error(ev)));
      }
      break;
    default:
      break;
  }
  rd_kafka_event_destroy(ev);
}

void OnConsumerError(rd_kafka_t* /*rk*/, int err, const char* reason, void* opaque) {
  if (opaque != nullptr) {
    static_cast<ClientReports*>(opaque)->SetLastError(
        ToKafkaError(static_cast<rd_kafka_resp_err_t>(err), reason).Text(), err);
  }
}

// Logs of the library go nowhere: they may name the servers' addresses with login failures. An
// answer past receive.message.max.bytes, which the library only logs, is noted in the reports.
void OnLog(const rd_kafka_t* rk, int, const char*, const char* line) {
  if (line == nullptr || std::strstr(line, "Invalid response size") == nullptr) return;
  if (auto* reports = static_cast<ClientReports*>(rd_kafka_opaque(rk))) {
    reports->NoteOversizedAnswer();
  }
}

// librdkafka speaks PLAIN and SCRAM itself, and the settings accept no other mechanism; the Cyrus
// SASL library it starts with its first handle would load every plugin of the system's folder
// (and the database library they need) for mechanisms nothing here names. Its plugin folder is
// made empty first. Without Cyrus in the process there is nothing to do.
void LoadNoSaslPlugins() {
  static const bool done = [] {
    constexpr const char* kCyrus = "libsasl2.so.2";
    if (!SharedLibraryLoaded(kCyrus)) return false;
    auto lib = SharedLibrary::Open(kCyrus);
    int (*set_path)(int, const char*) = nullptr;
    if (!lib || !lib->Bind("sasl_set_path", set_path)) return false;
    constexpr int kPluginPath = 0;  // SASL_PATH_TYPE_PLUGIN of <sasl/sasl.h>
    return set_path(kPluginPath, "") == 0;
  }();
  (void)done;
}

// A consumer's fetch at a partition's end waits up to `fetch_wait_ms` for records to come.
Result<std::shared_ptr<Handle>> NewHandle(const CallLimit& limit,
                                          const ConnectionSettings& settings, bool consumer,
                                          std::string_view group_id, int fetch_wait_ms = 100) {
  // A cluster listing more brokers than the client connects to is refused before the handle
  // starts a thread for each of them; the look keeps to the call's limit and stop.
  VORN_TRY(
      ProbeBrokerCount(settings, limit.stop, std::chrono::steady_clock::now() + limit.timeout));
  char err[512];
  rd_kafka_conf_t* conf = rd_kafka_conf_new();
  auto set = [&](const std::string& k, const std::string& v) -> Status {
    if (rd_kafka_conf_set(conf, k.c_str(), v.c_str(), err, sizeof err) != RD_KAFKA_CONF_OK) {
      return Failf("kafka client setting {}: {}", k, err);
    }
    return {};
  };
  auto fail = [&](const Error& e) -> Result<std::shared_ptr<Handle>> {
    rd_kafka_conf_destroy(conf);
    return Fail(e);
  };
  for (const auto& [k, v] : settings.config) {
    if (auto s = set(k, v); !s) return fail(s.error());
  }
  // An answer of the cluster is held to the answer bound (librdkafka's own is 100 MB): a larger
  // one ends its connection, and the call that waited for it fails with the client's reason.
  if (auto s = set("receive.message.max.bytes", std::to_string(kMaxAnswerBytes)); !s) {
    return fail(s.error());
  }
  if (consumer) {
    // A fetch asks for no more than an answer may hold, its framing left room.
    if (auto s = set("fetch.max.bytes", std::to_string(kMaxAnswerBytes - kFetchFraming)); !s) {
      return fail(s.error());
    }
    for (auto [k, v] : {std::pair{"enable.auto.commit", "false"},
                        {"enable.auto.offset.store", "false"},
                        {"enable.partition.eof", "true"},
                        {"auto.offset.reset", "earliest"},
                        // What a consumer fetches ahead stays small: a kept assignment holds
                        // a few pages' records per partition, at most this much.
                        {"queued.max.messages.kbytes", "512"},
                        {"isolation.level", "read_uncommitted"}}) {
      if (auto s = set(k, v); !s) return fail(s.error());
    }
    if (auto s = set("queued.min.messages", std::to_string(kQueuedMinMessages)); !s) {
      return fail(s.error());
    }
    if (auto s = set("fetch.wait.max.ms", std::to_string(fetch_wait_ms)); !s) {
      return fail(s.error());
    }
    // librdkafka assigns partitions only to a consumer of some group; a reader never joins or
    // commits, so its group stays unused.
    const std::string group = group_id.empty() ? "vorn-reader" : std::string(group_id);
    if (auto s = set("group.id", group); !s) return fail(s.error());
  } else {
    // Metadata of a topic that does not exist never creates it.
    for (auto [k, v] : {std::pair{"linger.ms", "0"},
                        {"allow.auto.create.topics", "false"},
                        {"message.timeout.ms", "30000"}}) {
      if (auto s = set(k, v); !s) return fail(s.error());
    }
    // A record of the backend's limit with room for its batch's framing (librdkafka's own
    // default is 1,000,000 bytes, less than the limit); the cluster's topic limit is its own.
    if (auto s = set("message.max.bytes", std::to_string(kMaxRecordBytes + 64 * 1024)); !s) {
      return fail(s.error());
    }
  }
  rd_kafka_conf_set_log_cb(conf, OnLog);
  // The handle object is made first so that callbacks always find its reports.
  auto handle = std::make_shared<Handle>(nullptr, consumer);
  rd_kafka_conf_set_opaque(conf, handle->reports());
  if (consumer) {
    rd_kafka_conf_set_error_cb(conf, OnConsumerError);
  } else {
    rd_kafka_conf_set_background_event_cb(conf, OnEvent);
    rd_kafka_conf_set_events(conf, RD_KAFKA_EVENT_DR | RD_KAFKA_EVENT_ERROR);
  }
  LoadNoSaslPlugins();
  rd_kafka_t* rk =
      rd_kafka_new(consumer ? RD_KAFKA_CONSUMER : RD_KAFKA_PRODUCER, conf, err, sizeof err);
  if (rk == nullptr) {
    rd_kafka_conf_destroy(conf);
    return Failf("failed to create kafka client: {}", err);
  }
  // rd_kafka_new owns the configuration from here.
  handle->Attach(rk);
  if (!consumer) {
    // Delivery reports and errors go to the event thread.
    rd_kafka_queue_t* main_q = rd_kafka_queue_get_main(rk);
    rd_kafka_queue_t* background = rd_kafka_queue_get_background(rk);
    if (main_q != nullptr && background != nullptr) rd_kafka_queue_forward(main_q, background);
    if (background != nullptr) rd_kafka_queue_destroy(background);
    if (main_q != nullptr) rd_kafka_queue_destroy(main_q);
  }
  handle->last_used_ms = NowMs();
  return handle;
}

}  // namespace

// Handle -----------------------------------------------------------------------------------------

void Handle::Park(std::map<TopicPartition, int64_t> next) {
  parked_at_ = std::move(next);
  parked_ms_ = NowMs();
}

void Handle::Forget() {
  parked_at_.clear();
  if (parked_ms_ != 0) parked_ms_ = 1;  // kept so long ago that the next sweep clears it
}

void Handle::Unpark() {
  parked_at_.clear();
  parked_ms_ = 0;
}

Handle::~Handle() {
  if (rk_ == nullptr) return;
  rd_kafka_t* rk = rk_;
  // The callbacks may still report while the instance goes down: their record goes with it.
  RunDetached([rk, reports = reports_] {
    rd_kafka_purge(rk, RD_KAFKA_PURGE_F_QUEUE | RD_KAFKA_PURGE_F_INFLIGHT);
    rd_kafka_destroy_flags(rk, RD_KAFKA_DESTROY_F_NO_CONSUMER_CLOSE);
  });
}

static_assert(kMaxAnswerBytes == 64u << 20, "kOversizedAnswer names the bound");

void ClientReports::NoteOversizedAnswer() {
  SetLastError(std::string(kOversizedAnswer));
  ++oversized_;
}

void ClientReports::SetLastError(std::string text, int code) {
  std::lock_guard lk(mu_);
  ++errors_;
  if (code == RD_KAFKA_RESP_ERR__ALL_BROKERS_DOWN) all_down_ms_ = NowMs();
  if (code == RD_KAFKA_RESP_ERR__TRANSPORT || code == RD_KAFKA_RESP_ERR__SSL ||
      code == RD_KAFKA_RESP_ERR__AUTHENTICATION || code == RD_KAFKA_RESP_ERR__RESOLVE) {
    // The description starts with the server's name: "127.0.0.1:1/bootstrap: Connect to ...".
    const size_t at = text.find(": ", text.find("] ") == std::string::npos ? 0 : text.find("] "));
    const size_t colon = text.find(": ", at + 2);
    if (colon != std::string::npos) failed_servers_[text.substr(at + 2, colon - at - 2)] = NowMs();
  }
  // "every broker is down" says less than the failure before it.
  if (code != RD_KAFKA_RESP_ERR__ALL_BROKERS_DOWN || last_error_.empty()) {
    last_error_ = std::move(text);
  }
}

size_t ClientReports::FailedServersSince(int64_t since_ms) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& [server, at] : failed_servers_) n += at >= since_ms ? 1 : 0;
  return n;
}

std::string ClientReports::LastError() const {
  std::lock_guard lk(mu_);
  return last_error_;
}

// Errors -----------------------------------------------------------------------------------------

std::string KafkaError::Text() const { return fmt::format("[{}] {}: {}", code, name, description); }

KafkaError ToKafkaError(rd_kafka_resp_err_t err, const char* message) {
  KafkaError e;
  e.code = static_cast<int>(err);
  e.name = rd_kafka_err2name(err);
  e.description = message != nullptr && *message != '\0' ? message : rd_kafka_err2str(err);
  return e;
}

KafkaError ToKafkaError(const rd_kafka_error_t* err) {
  if (err == nullptr) return {};
  return ToKafkaError(rd_kafka_error_code(err), rd_kafka_error_string(err));
}

// Admin calls ------------------------------------------------------------------------------------

AdminCall::AdminCall(rd_kafka_t* rk) : rk_(rk), queue_(rd_kafka_queue_new(rk)) {}

AdminCall::~AdminCall() {
  if (options_ != nullptr) rd_kafka_AdminOptions_destroy(options_);
  rd_kafka_queue_destroy(queue_);
}

rd_kafka_AdminOptions_t* AdminCall::Options(rd_kafka_admin_op_t op, const CallLimit& limit) {
  if (options_ != nullptr) rd_kafka_AdminOptions_destroy(options_);
  options_ = rd_kafka_AdminOptions_new(rk_, op);
  char err[256];
  const int ms = static_cast<int>(limit.timeout.count());
  rd_kafka_AdminOptions_set_request_timeout(options_, ms, err, sizeof err);
  rd_kafka_AdminOptions_set_operation_timeout(options_, ms, err, sizeof err);
  return options_;
}

Result<AdminEvent> AdminCall::Wait(const CallLimit& limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit.timeout + std::chrono::seconds(1);
  while (true) {
    if (limit.stop.stop_requested()) return Fail(kErrCanceled);
    if (std::chrono::steady_clock::now() >= give_up) return Fail("kafka request timed out");
    rd_kafka_event_t* ev = rd_kafka_queue_poll(queue_, 100);
    if (ev == nullptr) continue;
    AdminEvent owned(ev);
    if (rd_kafka_event_error(ev) != RD_KAFKA_RESP_ERR_NO_ERROR) {
      return Fail(ToKafkaError(rd_kafka_event_error(ev), rd_kafka_event_error_string(ev)).Text());
    }
    return owned;
  }
}

// Detached tasks ---------------------------------------------------------------------------------

namespace {

void DetachedThread() {
  Detached& d = DetachedState();
  std::unique_lock lk(d.mu);
  for (;;) {
    ++d.waiting;
    const bool got = d.work_cv.wait_for(lk, kDetachedIdle, [&] { return !d.queue.empty(); });
    --d.waiting;
    if (!got) return;
    std::function<void()> fn = std::move(d.queue.front());
    d.queue.pop_front();
    lk.unlock();
    fn();
    fn = nullptr;  // what the task holds goes before it counts as ended
    lk.lock();
    --d.running;
    d.cv.notify_all();
  }
}

}  // namespace

void RunDetached(std::function<void()> fn) {
  Detached& d = DetachedState();
  std::lock_guard lk(d.mu);
  ++d.running;
  d.queue.push_back(std::move(fn));
  // Each waiting thread takes one queued task.
  if (d.queue.size() > d.waiting) {
    std::thread(DetachedThread).detach();
  } else {
    d.work_cv.notify_one();
  }
}

void WaitDetached(std::chrono::milliseconds limit) {
  Detached& d = DetachedState();
  std::unique_lock lk(d.mu);
  d.cv.wait_for(lk, limit, [&] { return d.running == 0; });
}

// The cache --------------------------------------------------------------------------------------

struct CacheState {
  struct Entry {
    std::string broker;
    std::shared_ptr<Handle> admin;
    std::vector<std::shared_ptr<Handle>> idle_consumers;
    int64_t last_used_ms = 0;
  };
  mutable std::mutex mu;
  std::map<std::string, Entry> entries;  // key: broker, NUL, fingerprint, NUL, group
};

Lease::Lease(std::shared_ptr<Handle> h, std::weak_ptr<CacheState> cache, std::string key,
             bool exclusive)
    : handle_(std::move(h)),
      cache_(std::move(cache)),
      key_(std::move(key)),
      exclusive_(exclusive) {}

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    Release();
    handle_ = std::move(o.handle_);
    cache_ = std::move(o.cache_);
    key_ = std::move(o.key_);
    exclusive_ = o.exclusive_;
  }
  return *this;
}

Lease::~Lease() { Release(); }

void Lease::Release() {
  if (!handle_) return;
  handle_->last_used_ms = NowMs();
  if (exclusive_) {
    if (auto cache = cache_.lock()) {
      std::lock_guard lk(cache->mu);
      auto it = cache->entries.find(key_);
      if (it != cache->entries.end() && it->second.idle_consumers.size() < 4) {
        it->second.idle_consumers.push_back(std::move(handle_));
      }
    }
  }
  std::shared_ptr<Handle> drop = std::move(handle_);  // destroyed outside the cache's lock
}

rd_kafka_t* Lease::get() const { return handle_ ? handle_->rk() : nullptr; }
std::string Lease::LastError() const { return handle_ ? handle_->LastError() : std::string(); }

Error CallError(const Lease& lease, const Error& e) {
  std::string last = lease.LastError();
  if (last.empty() || e.Is(kErrCanceled) || e.Text() == last) return e;
  return Error::WrapWith(e, e.Text() + " (" + last + ")");
}

HandleCache::HandleCache() : HandleCache(Options{}) {}
HandleCache::HandleCache(Options options)
    : options_(options), state_(std::make_shared<CacheState>()) {}

void HandleCache::StartSweep() {
  std::call_once(sweeper_started_, [this] {
    sweeper_ = std::jthread([this](std::stop_token stop) { Sweep(std::move(stop)); });
  });
}

HandleCache::~HandleCache() {
  sweeper_.request_stop();
  if (sweeper_.joinable()) sweeper_.join();
  Clear();
  state_.reset();
  WaitDetached(std::chrono::seconds(3));
}

Result<AdminLease> HandleCache::LeaseAdmin(const CallLimit& limit, std::string_view broker,
                                           const ConnectionSettings& settings) {
  StartSweep();
  Expire();
  const std::string key = std::string(broker) + '\0' + settings.fingerprint + '\0' + "admin";
  {
    std::lock_guard lk(state_->mu);
    auto it = state_->entries.find(key);
    if (it != state_->entries.end() && it->second.admin) {
      it->second.last_used_ms = NowMs();
      return Lease(it->second.admin, state_, key, false);
    }
  }
  VORN_ASSIGN_OR_RETURN(auto handle, NewHandle(limit, settings, false, {}));
  std::vector<std::shared_ptr<Handle>> drop;
  std::lock_guard lk(state_->mu);
  auto& e = state_->entries[key];
  if (e.admin) {
    drop.push_back(std::move(handle));  // another caller made one first
  } else {
    e.broker = std::string(broker);
    e.admin = handle;
  }
  e.last_used_ms = NowMs();
  return Lease(e.admin, state_, key, false);
}

Result<ConsumerLease> HandleCache::LeaseConsumer(const CallLimit& limit, std::string_view broker,
                                                 const ConnectionSettings& settings,
                                                 std::string_view group_id,
                                                 const std::map<TopicPartition, int64_t>* resume,
                                                 bool resumed_only) {
  return LeaseConsumerOf(limit, broker, settings, group_id, resume, resumed_only, false);
}

Result<ConsumerLease> HandleCache::LeaseReader(const CallLimit& limit, std::string_view broker,
                                               const ConnectionSettings& settings,
                                               const std::map<TopicPartition, int64_t>* resume,
                                               bool resumed_only) {
  return LeaseConsumerOf(limit, broker, settings, {}, resume, resumed_only, true);
}

Result<ConsumerLease> HandleCache::LeaseConsumerOf(const CallLimit& limit, std::string_view broker,
                                                   const ConnectionSettings& settings,
                                                   std::string_view group_id,
                                                   const std::map<TopicPartition, int64_t>* resume,
                                                   bool resumed_only, bool reader) {
  StartSweep();
  Expire();
  std::string key = std::string(broker) + '\0' + settings.fingerprint + '\0' +
                    (reader ? "reader:" : "consumer:") + std::string(group_id);
  {
    std::lock_guard lk(state_->mu);
    auto& e = state_->entries[key];
    e.broker = std::string(broker);
    const int64_t now = NowMs();
    e.last_used_ms = now;
    auto& idle = e.idle_consumers;
    auto pick = idle.end();
    bool resumed = false;
    if (resume != nullptr && !resume->empty()) {
      pick = std::find_if(idle.begin(), idle.end(), [&](const auto& h) {
        return h->parked() && now - h->parked_ms() <= options_.parked_expiry.count() &&
               h->parked_at() == *resume;
      });
      resumed = pick != idle.end();
    }
    if (resumed_only && !resumed) return Lease();
    // Else one that keeps no assignment another read may go on from.
    if (pick == idle.end()) {
      pick = std::find_if(idle.begin(), idle.end(), [](const auto& h) { return !h->parked(); });
    }
    if (pick == idle.end() && !idle.empty()) pick = std::prev(idle.end());
    if (pick != idle.end()) {
      auto h = std::move(*pick);
      idle.erase(pick);
      Lease lease(std::move(h), state_, key, true);
      lease.resumed_ = resumed;
      return lease;
    }
  }
  if (resumed_only) return Lease();
  VORN_ASSIGN_OR_RETURN(auto handle, NewHandle(limit, settings, true, group_id, reader ? 3 : 100));
  return Lease(std::move(handle), state_, key, true);
}

void HandleCache::Clear(std::string_view broker) {
  std::vector<CacheState::Entry> drop;
  std::lock_guard lk(state_->mu);
  drop = core::brokers::TakeEntries(state_->entries, [&](const auto&, const CacheState::Entry& e) {
    return broker.empty() || e.broker == broker;
  });
}

void HandleCache::Expire() {
  std::vector<CacheState::Entry> drop;
  const int64_t now = NowMs();
  std::unique_lock lk(state_->mu);
  drop = core::brokers::TakeEntries(state_->entries, [&](const auto&, const CacheState::Entry& e) {
    int64_t last = e.last_used_ms;
    if (e.admin) last = std::max<int64_t>(last, e.admin->last_used_ms);
    // A shared admin handle still leased by someone stays.
    const bool in_use = e.admin && e.admin.use_count() > 1;
    return !in_use && now - last > options_.idle_expiry.count();
  });
  while (state_->entries.size() > options_.max_keys) {
    auto oldest = state_->entries.begin();
    for (auto it = state_->entries.begin(); it != state_->entries.end(); ++it) {
      if (it->second.last_used_ms < oldest->second.last_used_ms) oldest = it;
    }
    drop.push_back(std::move(oldest->second));
    state_->entries.erase(oldest);
  }
  lk.unlock();
  ClearParked();
}

void HandleCache::ForgetParked(std::string_view broker) {
  std::lock_guard lk(state_->mu);
  for (auto& [key, e] : state_->entries) {
    if (e.broker != broker) continue;
    for (auto& h : e.idle_consumers) {
      h->Forget();
    }
  }
}

void HandleCache::ClearParked() {
  const int64_t now = NowMs();
  std::vector<std::pair<std::string, std::shared_ptr<Handle>>> stale;
  {
    std::lock_guard lk(state_->mu);
    for (auto& [key, e] : state_->entries) {
      auto& idle = e.idle_consumers;
      for (auto it = idle.begin(); it != idle.end();) {
        if ((*it)->parked() && now - (*it)->parked_ms() > options_.parked_expiry.count()) {
          stale.emplace_back(key, std::move(*it));
          it = idle.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  if (stale.empty()) return;
  // Out of the idle lists meanwhile, so nobody leases them while they let go of their partitions.
  for (auto& [key, h] : stale) {
    rd_kafka_assign(h->rk(), nullptr);
    h->Unpark();
  }
  std::vector<std::shared_ptr<Handle>> drop;
  std::lock_guard lk(state_->mu);
  for (auto& [key, h] : stale) {
    auto it = state_->entries.find(key);
    if (it != state_->entries.end() &&
        it->second.idle_consumers.size() < options_.max_idle_consumers) {
      it->second.idle_consumers.push_back(std::move(h));
    } else {
      drop.push_back(std::move(h));
    }
  }
}

void HandleCache::Sweep(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lk(mu);
  while (!cv.wait_for(lk, stop, options_.sweep_interval, [] { return false; })) {
    if (stop.stop_requested()) return;
    lk.unlock();
    Expire();
    lk.lock();
  }
}

size_t HandleCache::Size() const {
  std::lock_guard lk(state_->mu);
  size_t n = 0;
  for (const auto& [k, e] : state_->entries) n += (e.admin ? 1 : 0) + e.idle_consumers.size();
  return n;
}

}  // namespace vorn::kafka::client
