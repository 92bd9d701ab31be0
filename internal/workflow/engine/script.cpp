#include "internal/workflow/engine/script.hpp"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "internal/platform/base/program_folder.hpp"
#include "internal/platform/base/shared_library.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/workflow/engine/script_interpreter.hpp"

namespace vorn::workflow::engine {

namespace {

constexpr std::string_view kNotAvailable = "the script interpreter is not available";
// How often every running script is interrupted for its memory to be measured.
constexpr std::chrono::milliseconds kMeasureEvery{5};

// What one run hands over to the interpreter and gets back from it.
struct Host {
  const SetVariableCallback* on_set = nullptr;
  std::string error;  // the last error text given to the interpreter, or the run's failure

  static const char* SetVariable(void* host, const char* name, size_t name_size, const char* json,
                                 size_t json_size) {
    auto* h = static_cast<Host*>(host);
    json::Value value;
    if (json_size > 0) {
      auto parsed = json::Parse(std::string_view(json, json_size));
      if (!parsed) {
        h->error = "setVariable: " + parsed.error().Text();
        return h->error.c_str();
      }
      value = std::move(*parsed);
    }
    if (Status st = (*h->on_set)(std::string(name, name_size), std::move(value)); !st) {
      h->error = st.error().Text();
      return h->error.c_str();
    }
    return nullptr;
  }
  static void SetError(void* host, const char* text, size_t size) {
    static_cast<Host*>(host)->error.assign(text, size);
  }
};

}  // namespace

Result<const interpreter::Api*> OpenScriptInterpreter(const std::string& path) {
  auto lib = SharedLibrary::Open(path.c_str());
  if (!lib) return FailWrap(kNotAvailable, lib.error());
  const interpreter::Api* (*entry)() = nullptr;
  if (auto bound = lib->Bind(interpreter::kEntry, entry); !bound) {
    return FailWrap(kNotAvailable, bound.error());
  }
  const interpreter::Api* api = entry();
  if (api == nullptr || api->version != interpreter::kVersion) {
    return Failf("{}: {} is of another version than the program", kNotAvailable, path);
  }
  return api;
}

namespace {

// The module beside the program, opened once.
Result<const interpreter::Api*> ScriptInterpreter() {
  static const Result<const interpreter::Api*> loaded = []() -> Result<const interpreter::Api*> {
    auto folder = ProgramFolder();
    if (!folder) return FailWrap(kNotAvailable, folder.error());
    return OpenScriptInterpreter((*folder / interpreter::kModuleFile).string());
  }();
  return loaded;
}

}  // namespace

struct ScriptRunner::Memory {
  interpreter::MemoryBudget budget;
};

// Interrupts each script whose time is up, on a thread of its own, and every running script
// often enough for its memory to be measured.
class ScriptRunner::Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  class Watch;

  // A run as the watchdog sees it.
  struct Watched {
    const interpreter::Api* api = nullptr;
    interpreter::Context* context = nullptr;
    interpreter::Run run;
    std::atomic<bool> timed_out{false};

    // Ends the run from any thread.
    void End() {
      run.ended.store(true, std::memory_order_release);
      api->interrupt(context);
    }
  };

 private:
  struct Entry {
    Watched* watched;
    Watch* watch;
  };
  using Due = std::multimap<Clock::time_point, Entry>;

 public:
  // Watches one script for as long as the value lives.
  class Watch {
   public:
    Watch(Watchdog& w, Clock::time_point deadline, Watched* watched) : w_(w) {
      std::lock_guard lock(w_.mu_);
      if (!w_.thread_.joinable()) w_.thread_ = std::thread([&w] { w.Run(); });
      it_ = w_.due_.emplace(deadline, Entry{watched, this});
      w_.cv_.notify_one();
    }
    ~Watch() {
      std::lock_guard lock(w_.mu_);
      if (armed_) w_.due_.erase(it_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

   private:
    friend class Watchdog;
    Watchdog& w_;
    Due::iterator it_;
    bool armed_ = true;  // guarded by the watchdog's mutex
  };

  // The thread starts with the first script watched.
  Watchdog() = default;

  ~Watchdog() {
    std::thread thread;
    {
      std::lock_guard lock(mu_);
      quit_ = true;
      thread.swap(thread_);
    }
    cv_.notify_one();
    if (thread.joinable()) thread.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (!quit_) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      const Clock::time_point now = Clock::now();
      if (now < first->first) {
        if (now >= next_tick_) {
          for (const auto& [when, e] : due_) e.watched->api->interrupt(e.watched->context);
          next_tick_ = now + kMeasureEvery;
        }
        // A copy: the entry may be gone while the lock is released.
        const Clock::time_point when = std::min(first->first, next_tick_);
        cv_.wait_until(lock, when);
        continue;
      }
      // The script's thread removes its entry under the lock before its context is used for
      // anything else, so the context is alive here.
      const Entry& e = first->second;
      e.watched->timed_out.store(true, std::memory_order_release);
      e.watched->End();
      e.watch->armed_ = false;
      due_.erase(first);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  Due due_;
  Clock::time_point next_tick_{};
  bool quit_ = false;
  std::thread thread_;  // under `mu_`
};

// The interpreter is opened and set up with the first script that runs (a failure shows in each
// run), so that a process that runs none never pays for it.
ScriptRunner::ScriptRunner(ScriptOptions options)
    : options_(options),
      memory_(std::make_unique<Memory>()),
      watchdog_(std::make_unique<Watchdog>()) {
  memory_->budget.per_run = options_.memory_limit_bytes;
  memory_->budget.total_limit = options_.total_memory_limit_bytes;
}

ScriptRunner::~ScriptRunner() = default;

Status ScriptRunner::RunJavaScript(std::string_view source, const SetVariableCallback& on_set,
                                   std::stop_token stop) const {
  VORN_ASSIGN_OR_RETURN(const interpreter::Api* api, ScriptInterpreter());
  interpreter::Context* context = api->thread_context();
  if (context == nullptr) return Fail("the script interpreter could not be started");
  if (stop.stop_requested()) return tl::unexpected(kErrScriptStopped);

  Host host;
  host.on_set = &on_set;
  Watchdog::Watched watched;
  watched.api = api;
  watched.context = context;
  interpreter::Run& run = watched.run;
  run.source = source.data();
  run.source_size = source.size();
  run.memory = &memory_->budget;
  // The interpreter's own heap stops a little above the run's limit: the measuring ends a run at
  // the limit, where a heap stopped at the limit itself would only collect again and again.
  const size_t limit = options_.memory_limit_bytes;
  run.heap_limit_bytes = limit + std::min(limit / 32, std::numeric_limits<size_t>::max() - limit);
  run.host = &host;
  run.set_variable = &Host::SetVariable;
  run.set_error = &Host::SetError;
  interpreter::Outcome outcome;
  {
    Watchdog::Watch watch(*watchdog_, Watchdog::Clock::now() + options_.time_limit, &watched);
    std::stop_callback on_stop(stop, [&watched] { watched.End(); });
    outcome = api->run(context, &run);
  }
  switch (outcome) {
    case interpreter::Outcome::kDone:
      return {};
    case interpreter::Outcome::kFailed:
      return Fail(std::move(host.error));
    case interpreter::Outcome::kOutOfMemory:
      return tl::unexpected(kErrScriptOutOfMemory);
    case interpreter::Outcome::kEnded:
      break;
  }
  if (watched.timed_out.load(std::memory_order_acquire)) {
    return tl::unexpected(Error::WrapWith(
        kErrScriptTimeLimit, fmt::format("script ran longer than its time limit of {} ms",
                                         options_.time_limit.count())));
  }
  if (stop.stop_requested()) return tl::unexpected(kErrScriptStopped);
  return Fail("script was terminated");
}

}  // namespace vorn::workflow::engine
