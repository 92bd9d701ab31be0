#include "internal/core/brokers/etcd/client/stream_pump.hpp"

#include <algorithm>

#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::etcd::client {

using Clock = std::chrono::steady_clock;

struct StreamPump::Entry {
  WatchSpec spec;
  std::shared_ptr<Watch> watch;
  std::optional<httpclient::Streams::Id> stream;  // while its stream is open
  std::string pending;                            // bytes of a response line not complete yet
  Clock::time_point due{};
  std::chrono::milliseconds backoff = kFirstBackoff;
  bool failed_auth = false;
  bool done = false;
};

namespace {

constexpr size_t kMaxLineBytes = 16 << 20;

}  // namespace

void StreamPump::Watch::Cancel() {
  if (cancelled_.exchange(true)) return;
  if (pump_ != nullptr) pump_->Wake();
}

StreamPump::StreamPump(std::stop_token ctx, log::Logger* logger)
    : logger_(logger),
      streams_(std::make_unique<httpclient::Streams>()),
      on_ctx_end_(ctx, std::function<void()>([this] {
                    RequestStop();
                    Wake();
                  })) {}

void StreamPump::StartLocked() {
  if (started_ || stopped_) return;
  started_ = true;
  task_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void StreamPump::RequestStop() {
  std::lock_guard lk(mu_);
  stopped_ = true;
  task_.request_stop();
}

StreamPump::~StreamPump() { Stop(); }

void StreamPump::Stop() {
  RequestStop();
  Wake();
  // Once stopped, `task_` changes no more.
  if (task_.joinable() && task_.get_id() != std::this_thread::get_id()) task_.join();
}

void StreamPump::Wake() { streams_->Wake(); }

size_t StreamPump::ActiveWatches() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

void StreamPump::CutStreams() {
  cut_ = true;
  Wake();
}

std::shared_ptr<StreamPump::Watch> StreamPump::StartWatch(WatchSpec spec) {
  auto e = std::make_shared<Entry>();
  e->spec = std::move(spec);
  e->watch = std::make_shared<Watch>();
  e->watch->pump_ = this;
  e->due = Clock::now();
  auto w = e->watch;
  {
    std::lock_guard lk(mu_);
    entries_.push_back(std::move(e));
    StartLocked();
  }
  Wake();
  return w;
}

void StreamPump::Every(std::chrono::milliseconds every, std::stop_token until,
                       std::function<bool()> fn) {
  {
    std::lock_guard lk(mu_);
    periodic_.push_back(Periodic{Clock::now() + every, every, std::move(until), std::move(fn)});
    StartLocked();
  }
  Wake();
}

std::vector<std::string_view> CompleteLines(std::string_view pending, size_t* used) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t nl = pending.find('\n'); nl != std::string_view::npos;
       nl = pending.find('\n', start)) {
    std::string_view line = pending.substr(start, nl - start);
    start = nl + 1;
    if (line.find_first_not_of(" \r\t") != std::string_view::npos) out.push_back(line);
  }
  *used = start;
  return out;
}

// A watch's bytes: complete lines are responses; each "result" is handed to the owner, an "error"
// ends the stream (it is reopened after the back-off).
// False ends the stream.
static bool OnWatchData(StreamPump::Entry* e, std::string_view data) {
  e->pending.append(data);
  size_t used = 0;
  for (std::string_view line : CompleteLines(e->pending, &used)) {
    auto v = json::ParseAnswer(line);
    if (!v) continue;
    if (auto err = ReplyError(*v)) {
      const std::string& t = err->Text();
      e->failed_auth = t.find("auth") != std::string::npos || t.find("token") != std::string::npos;
      e->pending.clear();
      return false;  // ends the transfer
    }
    const json::Value* result = v->Find("result");
    if (result == nullptr) continue;
    if (e->watch->Cancelled()) return false;
    e->backoff = StreamPump::kFirstBackoff;
    e->spec.on_response(*result);
    if (const json::Value* c = result->Find("canceled");
        c != nullptr && c->is_bool() && c->bool_value()) {
      e->pending.clear();
      return false;
    }
  }
  e->pending.erase(0, used);
  if (e->pending.size() > kMaxLineBytes) return false;
  return true;
}

void StreamPump::Open(Entry& e, std::stop_token stop) {
  Client& client = *e.spec.client;
  if (e.failed_auth && !client.config().username.empty()) {
    if (auto st = client.RenewToken(stop); !st && logger_ != nullptr) {
      logger_->Warn("etcd watch could not renew its token", {log::Err(st.error())});
    }
    e.failed_auth = false;
  }
  httpclient::Request req = client.NewRequest("/v3/watch", e.spec.request());
  e.pending.clear();
  req.on_body = [entry = &e](std::string_view data) { return OnWatchData(entry, data); };
  // A stream that stays silent is alive; a dead peer is found by TCP keep-alive.
  req.tcp_keepalive = true;
  auto id = streams_->Start(client.Http(), std::move(req));
  if (!id) {
    if (logger_ != nullptr) logger_->Warn("etcd watch could not start", {log::Err(id.error())});
    return;
  }
  e.stream = *id;
}

void StreamPump::Close(Entry& e) {
  if (e.stream) streams_->Cancel(*e.stream);
  e.stream.reset();
}

void StreamPump::Run(std::stop_token stop) {
  streams_->Perform();  // sets the transfers up on this thread, before any wake is awaited
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(500);
    std::vector<std::shared_ptr<Entry>> entries;
    {
      std::lock_guard lk(mu_);
      entries = entries_;
    }
    // Cancelled watches, and those of closed clients, end; due ones (re)open.
    const bool cut = cut_.exchange(false);
    std::vector<std::shared_ptr<Entry>> gone;
    for (auto& e : entries) {
      if (cut && e->stream) {
        Close(*e);
        e->due = now + e->backoff;
        next = std::min(next, e->due);
        continue;
      }
      if (e->watch->Cancelled() || e->spec.client->Closed()) {
        Close(*e);
        gone.push_back(e);
        continue;
      }
      if (!e->stream) {
        if (e->due <= now) {
          Open(*e, stop);
        } else {
          next = std::min(next, e->due);
        }
      }
    }
    if (!gone.empty()) {
      std::lock_guard lk(mu_);
      std::erase_if(entries_, [&](const auto& e) {
        return std::find(gone.begin(), gone.end(), e) != gone.end();
      });
    }
    for (const auto& [id, how] : streams_->Perform()) {
      auto it = std::find_if(entries.begin(), entries.end(),
                             [id = id](const auto& e) { return e->stream == id; });
      if (it == entries.end()) continue;
      Entry& e = **it;
      e.stream.reset();
      // Reopened after the back-off from the owner's revision of that time.
      e.due = Clock::now() + e.backoff;
      e.backoff = std::min(kMaxBackoff, e.backoff * 2);
      next = std::min(next, e.due);
    }
    // Periodic renewals that are due.
    std::vector<Periodic> due;
    {
      std::lock_guard lk(mu_);
      for (auto it = periodic_.begin(); it != periodic_.end();) {
        if (it->until.stop_requested()) {
          it = periodic_.erase(it);
        } else if (it->due <= now) {
          due.push_back(std::move(*it));
          it = periodic_.erase(it);
        } else {
          next = std::min(next, it->due);
          ++it;
        }
      }
    }
    for (auto& p : due) {
      if (stop.stop_requested()) break;
      if (p.fn()) {
        p.due = Clock::now() + p.every;
        next = std::min(next, p.due);
        std::lock_guard lk(mu_);
        periodic_.push_back(std::move(p));
      }
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    streams_->Poll(std::chrono::milliseconds(std::clamp<int64_t>(wait.count(), 0, 500)));
  }
  std::lock_guard lk(mu_);
  for (auto& e : entries_) Close(*e);
  entries_.clear();
  periodic_.clear();
}

}  // namespace vorn::etcd::client
