// One task that carries every streamed etcd watch and every periodic renewal of the area, so no
// watch and no kept-alive lease holds a thread of its own. Watches are streamed gateway responses
// ("/v3/watch") driven together by one libcurl multi handle; a watch whose stream ends without
// being cancelled is opened again after a back-off, with the request its owner gives at that time
// (so it resumes from the owner's last revision). The task is owned by the pump and joined when the
// pump stops (the service context's end, or destruction).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/platform/json/json_value.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::etcd::client {

class Client;

class StreamPump {
 public:
  struct WatchSpec {
    std::shared_ptr<Client> client;
    // The watch's create request as JSON ({"create_request": {...}}), asked for at every (re)open.
    std::function<std::string()> request;
    // Each response's "result", on the pump's task. Must not wait for the pump.
    std::function<void(const json::Value& result)> on_response;
  };

  class Watch {
   public:
    // Asks the watch to end; returns at once. No response is delivered after it returns.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

   private:
    friend class StreamPump;
    std::atomic<bool> cancelled_{false};
    StreamPump* pump_ = nullptr;
  };

  StreamPump(std::stop_token ctx, log::Logger* logger);
  ~StreamPump();
  StreamPump(const StreamPump&) = delete;
  StreamPump& operator=(const StreamPump&) = delete;

  std::shared_ptr<Watch> StartWatch(WatchSpec spec);
  // Runs `fn` on the pump every `every` until it returns false or `until` stops.
  void Every(std::chrono::milliseconds every, std::stop_token until, std::function<bool()> fn);

  // Ends the task and joins it; watches end, renewals stop.
  void Stop();

  // The number of watches with an open or pending stream (for tests).
  size_t ActiveWatches() const;
  // Ends every open stream as a lost connection would (for tests): each is opened again after its
  // back-off.
  void CutStreams();

  // Back-off bounds for reopening an ended watch.
  static constexpr std::chrono::milliseconds kFirstBackoff{300};
  static constexpr std::chrono::milliseconds kMaxBackoff{10000};

  struct Entry;  // one watch's stream state

 private:
  struct Periodic {
    std::chrono::steady_clock::time_point due;
    std::chrono::milliseconds every;
    std::stop_token until;
    std::function<bool()> fn;
  };
  void Run(std::stop_token stop);
  void StartLocked();  // with `mu_` held
  void RequestStop();
  void Wake();
  void Open(Entry& e, std::stop_token stop);
  void Close(Entry& e);

  log::Logger* logger_;
  std::atomic<void*> multi_{nullptr};  // made with the thread
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::vector<Periodic> periodic_;
  std::atomic<bool> cut_{false};
  // The pump's thread starts with its first watch or periodic call; under `mu_`.
  bool started_ = false;
  bool stopped_ = false;
  std::jthread task_;
  std::stop_callback<std::function<void()>> on_ctx_end_;
};

// The framing of a watch stream: the complete lines at the front of `pending` that hold more than
// blanks, each without its line feed; `*used` gets the bytes of every complete line, blank ones
// included. The rest of `pending` waits for more bytes.
std::vector<std::string_view> CompleteLines(std::string_view pending, size_t* used);

}  // namespace vorn::etcd::client
