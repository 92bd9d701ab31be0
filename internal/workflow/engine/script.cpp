#include "internal/workflow/engine/script.hpp"

#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/JSON.h>
#include <js/MemoryMetrics.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::workflow::engine {

namespace {

// Limit of one thread's garbage-collected heap when its context is made; each run sets its own
// (the contents of arrays, strings and buffers are held outside that heap and bounded by the
// measuring below).
constexpr uint32_t kHeapLimitBytes = 256u << 20;
constexpr size_t kMaxStackQuota = 4u << 20;
// How often a running script's memory is measured, at most (measuring a large heap takes longer,
// and is then done less often: at most a tenth of the script's time goes to it).
constexpr std::chrono::milliseconds kMeasureEvery{20};

// The memory limits of one runner and what its running scripts hold together.
struct MemoryBudget {
  size_t per_run = 0;
  size_t total_limit = 0;
  std::atomic<size_t> total{0};
};

const JSClass kGlobalClass = {
    "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// What the script running on a thread may be ended by and where its variables go.
struct Execution {
  std::stop_token stop;
  std::atomic<bool> timed_out{false};
  const SetVariableCallback* on_set = nullptr;
  // The rest is used on the script's own thread only.
  MemoryBudget* memory = nullptr;
  size_t held = 0;  // as last measured; counted in memory->total
  std::chrono::steady_clock::time_point next_measure{};
  bool out_of_memory = false;

  bool Ended() const {
    return out_of_memory || stop.stop_requested() || timed_out.load(std::memory_order_acquire);
  }
  // Counts `now_held` in the runner's total instead of what was held before; gives the new total.
  size_t Hold(size_t now_held) {
    size_t total = 0;
    if (now_held >= held) {
      total = memory->total.fetch_add(now_held - held) + (now_held - held);
    } else {
      total = memory->total.fetch_sub(held - now_held) - (held - now_held);
    }
    held = now_held;
    return total;
  }
};

// The promise jobs of one thread's scripts; what a run leaves behind is dropped before the next.
class JobQueue final : public JS::JobQueue {
 public:
  JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }

  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                         JS::HandleObject) override {
    jobs_.emplace_back(cx, job);
    return true;
  }

  // Stops at the first job that fails (an uncaught error stays pending; a script that was ended
  // leaves none) and remembers that it did.
  void runJobs(JSContext* cx) override {
    while (!jobs_.empty()) {
      JS::RootedObject job(cx, jobs_.front());
      jobs_.pop_front();
      JS::RootedValue ignored(cx);
      if (!JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &ignored)) {
        failed_ = true;
        return;
      }
    }
  }
  bool failed() const { return failed_; }

  bool empty() const override { return jobs_.empty(); }
  void Clear() {
    jobs_.clear();
    failed_ = false;
  }

 private:
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext*) override { return nullptr; }

  std::list<JS::PersistentRootedObject> jobs_;
  bool failed_ = false;
};

size_t ThreadStackSize() {
  size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size == 0 ? (1u << 20) : size;
}

// The interpreter is set up once per process, before the first context, and shut down at exit,
// after the contexts of all threads are gone (the main thread's goes before any static object,
// the others with their threads, which are joined before exit); without that shutdown its helper
// threads would still hold locks that its own static objects destroy.
class Engine {
 public:
  static bool Ready() {
    static const Engine engine;
    return engine.ready_;
  }

 private:
  Engine() : ready_(JS_Init()) {}
  ~Engine() {
    if (ready_) JS_ShutDown();
  }
  bool ready_;
};

bool OnInterrupt(JSContext* cx);

// The interpreter context of the calling thread, made on its first script and destroyed when the
// thread ends.
class ThreadContext {
 public:
  static ThreadContext* Current() {
    thread_local std::unique_ptr<ThreadContext> current;
    thread_local bool failed = false;
    if (!current && !failed) {
      current = Make();
      failed = current == nullptr;
    }
    return current.get();
  }

  ~ThreadContext() {
    queue_.Clear();
    JS_DestroyContext(cx_);
  }

  JSContext* cx() const { return cx_; }
  JobQueue& queue() { return queue_; }
  Execution* execution = nullptr;

 private:
  static std::unique_ptr<ThreadContext> Make() {
    if (!Engine::Ready()) return nullptr;
    JSContext* cx = JS_NewContext(kHeapLimitBytes);
    if (cx == nullptr) return nullptr;
    // Deep recursion in a script ends with "too much recursion" well before the thread's stack.
    JS_SetNativeStackQuota(cx, std::min(ThreadStackSize() / 2, kMaxStackQuota));
    std::unique_ptr<ThreadContext> tc(new ThreadContext(cx));
    JS::SetJobQueue(cx, &tc->queue_);
    if (!JS::InitSelfHostedCode(cx)) return nullptr;
    JS_AddInterruptCallback(cx, OnInterrupt);
    JS_SetContextPrivate(cx, tc.get());
    return tc;
  }

  explicit ThreadContext(JSContext* cx) : cx_(cx) {}

  JSContext* cx_;
  JobQueue queue_;
};

size_t MallocSize(const void* p) { return malloc_usable_size(const_cast<void*>(p)); }

// Measures what the running script holds when it is time to; false when that is past its limit
// or the runner's.
bool WithinMemory(JSContext* cx, Execution& e) {
  using Clock = std::chrono::steady_clock;
  if (e.memory == nullptr) return true;
  const Clock::time_point start = Clock::now();
  if (start < e.next_measure) return true;
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (!global) return true;
  auto measure = [&]() -> std::optional<size_t> {
    JS::TabSizes sizes;
    if (!JS::AddSizeOfTab(cx, global, MallocSize, nullptr, &sizes)) return std::nullopt;
    return sizes.objects_ + sizes.strings_ + sizes.private_ + sizes.other_;
  };
  std::optional<size_t> measured = measure();
  if (!measured) return true;
  auto over = [&](size_t held) {
    return held > e.memory->per_run ||
           e.memory->total.load() - e.held + held > e.memory->total_limit;
  };
  // What is measured includes garbage not yet collected: past a limit, only what a collection
  // leaves counts.
  if (over(*measured)) {
    JS_GC(cx);
    measured = measure();
    if (!measured) return true;
  }
  const size_t held = *measured;
  const Clock::time_point end = Clock::now();
  e.next_measure = end + std::max<Clock::duration>(kMeasureEvery, (end - start) * 10);
  const size_t total = e.Hold(held);
  if (held > e.memory->per_run || total > e.memory->total_limit) {
    e.out_of_memory = true;
    return false;
  }
  return true;
}

// Returning false ends the script without an exception that it could catch.
bool OnInterrupt(JSContext* cx) {
  auto* tc = static_cast<ThreadContext*>(JS_GetContextPrivate(cx));
  if (tc == nullptr || tc->execution == nullptr) return true;
  if (tc->execution->Ended()) return false;
  return WithinMemory(cx, *tc->execution);
}

std::optional<std::string> Utf8(JSContext* cx, JS::HandleString s) {
  JSLinearString* linear = JS_EnsureLinearString(cx, s);
  if (linear == nullptr) return std::nullopt;
  std::string out(JS::GetDeflatedUTF8StringLength(linear), '\0');
  out.resize(JS::DeflateStringToUTF8Buffer(linear, mozilla::Span(out.data(), out.size())));
  return out;
}

bool AppendUtf16(const char16_t* buf, uint32_t len, void* data) {
  static_cast<std::u16string*>(data)->append(buf, len);
  return true;
}

// The value as JSON, as JSON.stringify gives it (undefined and functions give null).
bool ToJSONValue(JSContext* cx, JS::HandleValue v, json::Value& out) {
  JS::RootedValue value(cx, v);
  std::u16string text;
  if (!JS_Stringify(cx, &value, nullptr, JS::NullHandleValue, AppendUtf16, &text)) return false;
  out = json::Value();
  if (text.empty()) return true;
  JS::RootedString s(cx, JS_NewUCStringCopyN(cx, text.data(), text.size()));
  if (!s) return false;
  auto utf8 = Utf8(cx, s);
  if (!utf8) return false;
  auto parsed = json::Parse(*utf8);
  if (!parsed) {
    JS_ReportErrorUTF8(cx, "setVariable: %s", parsed.error().Text().c_str());
    return false;
  }
  out = std::move(*parsed);
  return true;
}

bool SetVariable(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* tc = static_cast<ThreadContext*>(JS_GetContextPrivate(cx));
  if (tc == nullptr || tc->execution == nullptr) {
    JS_ReportErrorUTF8(cx, "setVariable: no script is running");
    return false;
  }
  JS::RootedString name_text(cx, JS::ToString(cx, args.get(0)));
  if (!name_text) return false;
  auto name = Utf8(cx, name_text);
  if (!name) return false;
  if (name->empty()) {
    JS_ReportErrorUTF8(cx, "%s", "setVariable: имя переменной пустое");
    return false;
  }
  json::Value value;
  if (!ToJSONValue(cx, args.get(1), value)) return false;
  if (Status st = (*tc->execution->on_set)(*name, std::move(value)); !st) {
    JS_ReportErrorUTF8(cx, "%s", st.error().Text().c_str());
    return false;
  }
  args.rval().setUndefined();
  return true;
}

// The pending exception as text: "TypeError: x is null at script:3:7".
Error TakeException(JSContext* cx) {
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) return Error("script failed");
  JS::ErrorReportBuilder report(cx);
  if (!report.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects) ||
      !report.toStringResult()) {
    JS_ClearPendingException(cx);
    return Error("script failed");
  }
  std::string text = report.toStringResult().c_str();
  if (const JSErrorReport* r = report.report(); r != nullptr && r->filename != nullptr) {
    text += fmt::format(" at {}:{}:{}", r->filename, r->lineno, r->column);
  }
  JS_ClearPendingException(cx);
  return Error(std::move(text));
}

// Evaluates the source in a fresh global, then its promise jobs. False when the script failed or
// was ended; an uncaught exception is then taken into `exception` (inside the script's realm,
// where its value lives).
bool Evaluate(JSContext* cx, std::string_view source, JobQueue& queue,
              std::optional<Error>& exception) {
  JS::RealmOptions options;
  JS::RootedObject global(
      cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) {
    JS_ClearPendingException(cx);
    exception = Error("the script's global object could not be made");
    return false;
  }
  JSAutoRealm realm(cx, global);
  auto failed = [&] {
    if (JS_IsThrowingOutOfMemory(cx)) {
      // The interpreter's own heap limit, or an allocation that failed.
      JS_ClearPendingException(cx);
      exception = kErrScriptOutOfMemory;
    } else if (JS_IsExceptionPending(cx)) {
      exception = TakeException(cx);
    }
    return false;
  };
  JS::RootedObject execution(cx, JS_NewPlainObject(cx));
  if (!execution ||
      !JS_DefineFunction(cx, execution, "setVariable", SetVariable, 2, JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, global, "execution", execution, JSPROP_ENUMERATE)) {
    return failed();
  }
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("script", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) return failed();
  JS::RootedValue completion(cx);
  if (!JS::Evaluate(cx, compile, text, &completion)) return failed();
  queue.runJobs(cx);
  if (queue.failed()) return failed();
  return true;
}

}  // namespace

struct ScriptRunner::Memory {
  MemoryBudget budget;
};

// Interrupts each script whose time is up, on a thread of its own, and every running script
// often enough for its memory to be measured.
class ScriptRunner::Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  class Watch;

 private:
  struct Entry {
    JSContext* cx;
    Execution* execution;
    Watch* watch;
  };
  using Due = std::multimap<Clock::time_point, Entry>;

 public:
  // Watches one script for as long as the value lives.
  class Watch {
   public:
    Watch(Watchdog& w, Clock::time_point deadline, JSContext* cx, Execution* e) : w_(w) {
      std::lock_guard lock(w_.mu_);
      if (!w_.thread_.joinable()) w_.thread_ = std::thread([&w] { w.Run(); });
      it_ = w_.due_.emplace(deadline, Entry{cx, e, this});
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
          for (const auto& [when, e] : due_) JS_RequestInterruptCallback(e.cx);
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
      e.execution->timed_out.store(true, std::memory_order_release);
      JS_RequestInterruptCallback(e.cx);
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

// The interpreter is set up with the first script that runs (a failure shows in each run), so
// that a process that runs none never pays for it.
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
  ThreadContext* tc = ThreadContext::Current();
  if (tc == nullptr) return Fail("the script interpreter could not be started");
  if (stop.stop_requested()) return tl::unexpected(kErrScriptStopped);
  JSContext* cx = tc->cx();

  Execution execution;
  execution.stop = stop;
  execution.on_set = &on_set;
  execution.memory = &memory_->budget;
  // The interpreter's own heap stops at twice the run's limit: the measuring ends a run well
  // before that, where a heap stopped at the limit itself would only collect again and again.
  JS_SetGCParameter(cx, JSGC_MAX_BYTES,
                    static_cast<uint32_t>(std::min<size_t>(options_.memory_limit_bytes * 2,
                                                           std::numeric_limits<uint32_t>::max())));
  bool ok = false;
  std::optional<Error> failure;
  {
    tc->execution = &execution;
    Watchdog::Watch watch(*watchdog_, Watchdog::Clock::now() + options_.time_limit, cx, &execution);
    std::stop_callback on_stop(stop, [cx] { JS_RequestInterruptCallback(cx); });
    ok = Evaluate(cx, source, tc->queue(), failure);
  }
  // Jobs left by a script that was ended must not run in a later one.
  tc->queue().Clear();
  if (!ok && !failure) {
    if (execution.out_of_memory) {
      failure = kErrScriptOutOfMemory;
    } else if (execution.timed_out.load(std::memory_order_acquire)) {
      failure = Error::WrapWith(kErrScriptTimeLimit,
                                fmt::format("script ran longer than its time limit of {} ms",
                                            options_.time_limit.count()));
    } else if (stop.stop_requested()) {
      failure = kErrScriptStopped;
    } else {
      failure = Error("script was terminated");
    }
  }
  tc->execution = nullptr;
  execution.Hold(0);
  // What a run that was ended for its memory held is given back now, not at some later run.
  if (execution.out_of_memory) {
    JS_GC(cx);
  } else {
    JS_MaybeGC(cx);
  }
  if (failure) return tl::unexpected(*failure);
  return {};
}

}  // namespace vorn::workflow::engine
