// The script interpreter module (libvorn_script.so): SpiderMonkey behind the plain interface of
// script_interpreter.hpp. Built apart from the program and linked with libmozjs only.
#include "internal/workflow/engine/script_interpreter.hpp"

#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/JSON.h>
#include <js/Promise.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <jsapi.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "internal/workflow/engine/script_allocations.hpp"

namespace vorn::workflow::engine::interpreter {

namespace {

// Limit of one thread's garbage-collected heap when its context is made; each run sets its own.
constexpr uint32_t kHeapLimitBytes = 256u << 20;
constexpr size_t kMaxStackQuota = 4u << 20;
constexpr uint32_t kMaxNurseryBytes = 4u << 20;
// How often a running script's memory is looked at, at least.
constexpr std::chrono::milliseconds kMeasureEvery{5};
// What a run counts in the runner's total grows in steps of this.
constexpr size_t kCountStep = size_t{1} << 20;
// A thread's leftovers of finished runs (their globals) are collected after this many runs, or at
// once after a run that held more than kCollectAfter.
constexpr int kCollectEvery = 32;
constexpr size_t kCollectAfter = size_t{1} << 20;

// A limit and the headroom above it that a run may not pass: past the limit itself the run is
// measured again (after a collection) and ended if it still holds too much; a large block that
// would carry it past the headroom is refused, and a run that comes past it anyway ends at once.
constexpr size_t WithHeadroom(size_t limit) { return limit + limit / 32; }

// The chunks of the thread's collected heap (the ones in use and the empty ones it keeps) and its
// nursery.
size_t CollectedHeapSize(JSContext* cx) {
  return size_t{JS_GetGCParameter(cx, JSGC_TOTAL_CHUNKS)} *
             JS_GetGCParameter(cx, JSGC_CHUNK_BYTES) +
         JS_GetGCParameter(cx, JSGC_NURSERY_BYTES);
}

const JSClass kGlobalClass = {
    "global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The script running on a thread: what ends it, where its variables go and what it holds. What
// it holds is its thread's heap blocks taken since it began (the thread's account, exact) and what
// the garbage-collected heap grew by (its chunks and its nursery, read when the run is measured and
// bounded by the heap limit meanwhile).
struct Execution final : allocations::Watcher {
  Run* run = nullptr;
  JSContext* cx = nullptr;
  allocations::Account* account = nullptr;
  int64_t account_start = 0;
  size_t gc_start = 0;  // the collected heap's size when the run began
  size_t gc_heap = 0;   // what it grew by, as last measured
  size_t counted = 0;   // what the run counts in run->memory->total
  std::chrono::steady_clock::time_point next_measure{};
  bool measure_now = false;
  bool out_of_memory = false;

  bool Ended() const { return out_of_memory || run->ended.load(std::memory_order_acquire); }

  // Reads what the collected heap grew by.
  void MeasureCollectedHeap() {
    const size_t now = CollectedHeapSize(cx);
    gc_heap = now > gc_start ? now - gc_start : 0;
  }
  size_t Held() const {
    const int64_t taken = account->bytes.load(std::memory_order_relaxed) - account_start;
    return (taken > 0 ? static_cast<size_t>(taken) : 0) + gc_heap;
  }
  // Counts `held` in the runner's total instead of what was counted before; gives the new total.
  size_t Count(size_t held) {
    MemoryBudget* memory = run->memory;
    size_t total = 0;
    if (held >= counted) {
      total = memory->total.fetch_add(held - counted) + (held - counted);
    } else {
      total = memory->total.fetch_sub(counted - held) - (counted - held);
    }
    counted = held;
    return total;
  }
  // Past a limit: measured at the script's next check (asked for without taking any lock: this is
  // called from within the interpreter's allocations).
  void MeasureSoon() {
    if (measure_now) return;
    measure_now = true;
    JS_RequestInterruptCallbackCanWait(cx);
  }

  // A block that would carry the run past a limit and its headroom is refused, and the run ends.
  bool MayTake(size_t size) override {
    MemoryBudget* memory = run->memory;
    if (memory == nullptr) return true;
    const size_t held = Held() + size;
    const size_t others = memory->total.load(std::memory_order_relaxed) - counted;
    if (held <= WithHeadroom(memory->per_run) &&
        others + held <= WithHeadroom(memory->total_limit)) {
      return true;
    }
    out_of_memory = true;
    JS_RequestInterruptCallbackCanWait(cx);
    return false;
  }
  void Mapped() override { MeasureSoon(); }
  void Took() override {
    MemoryBudget* memory = run->memory;
    if (memory == nullptr) return;
    const size_t held = Held();
    if (held <= counted) return;
    const size_t total = Count((held + kCountStep - 1) / kCountStep * kCountStep);
    if (held > WithHeadroom(memory->per_run) || total > WithHeadroom(memory->total_limit)) {
      // Past its headroom too before the check could come: it ends at once.
      out_of_memory = true;
      JS_RequestInterruptCallbackCanWait(cx);
    } else if (held > memory->per_run || total > memory->total_limit) {
      MeasureSoon();
    }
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
  // The interpreter's heap blocks are counted from its first one on.
  Engine() : ready_(allocations::Install() && JS_Init()) {}
  ~Engine() {
    if (ready_) JS_ShutDown();
  }
  bool ready_;
};

bool OnInterrupt(JSContext* cx);
void OnCollection(JSContext* cx, JSGCStatus status, JS::GCReason reason, void* data);
void OnNurseryCollection(JSContext* cx, JS::GCNurseryProgress progress, JS::GCReason reason);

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
    allocations::SetThreadAccount(nullptr);
    // Blocks of this thread that outlive its interpreter are taken off its account when freed.
    if (account_->bytes.load() == 0) delete account_;
  }

  JSContext* cx() const { return cx_; }
  JobQueue& queue() { return queue_; }
  allocations::Account* account() const { return account_; }
  Execution* execution = nullptr;
  int runs = 0;  // since the leftovers of finished runs were last collected

 private:
  static std::unique_ptr<ThreadContext> Make() {
    if (!Engine::Ready()) return nullptr;
    auto* account = new allocations::Account();
    allocations::SetThreadAccount(account);
    JSContext* cx = JS_NewContext(kHeapLimitBytes);
    if (cx == nullptr) {
      allocations::SetThreadAccount(nullptr);
      if (account->bytes.load() == 0) delete account;
      return nullptr;
    }
    // Deep recursion in a script ends with "too much recursion" well before the thread's stack.
    JS_SetNativeStackQuota(cx, std::min(ThreadStackSize() / 2, kMaxStackQuota));
    std::unique_ptr<ThreadContext> tc(new ThreadContext(cx, account));
    JS::SetJobQueue(cx, &tc->queue_);
    if (!JS::InitSelfHostedCode(cx)) return nullptr;
    JS_AddInterruptCallback(cx, OnInterrupt);
    JS_SetGCCallback(cx, OnCollection, nullptr);
    JS::SetGCNurseryCollectionCallback(cx, OnNurseryCollection);
    // A small nursery: what survives a nursery collection moves to the collected heap at once,
    // before the run can be measured again.
    JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, kMaxNurseryBytes);
    // No pool of empty chunks filled on a helper thread: the thread that needs a chunk maps it,
    // and the run is measured then; a few that a collection emptied are kept for reuse.
    JS_SetGCParameter(cx, JSGC_MIN_EMPTY_CHUNK_COUNT, 0);
    JS_SetGCParameter(cx, JSGC_MAX_EMPTY_CHUNK_COUNT, 4);
    // No WebAssembly: its memories are mapped apart from the heap the limits count.
    JS::ContextOptionsRef(cx).setWasm(false);
    // A heap that comes to its limit is collected whenever it does, not once a minute.
    JS_SetGCParameter(cx, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
    JS_SetContextPrivate(cx, tc.get());
    return tc;
  }

  ThreadContext(JSContext* cx, allocations::Account* account) : cx_(cx), account_(account) {}

  JSContext* cx_;
  allocations::Account* account_;
  JobQueue queue_;
};

// Measures what the running script holds when it is time to (or it passed a limit meanwhile);
// false when that is past its limit or the runner's.
bool WithinMemory(JSContext* cx, Execution& e) {
  using Clock = std::chrono::steady_clock;
  MemoryBudget* memory = e.run->memory;
  if (memory == nullptr) return true;
  const Clock::time_point now = Clock::now();
  if (!e.measure_now && now < e.next_measure) return true;
  e.measure_now = false;
  e.next_measure = now + kMeasureEvery;
  auto measure = [&] {
    e.MeasureCollectedHeap();
    const size_t held = e.Held();
    const size_t total = e.Count(held);
    return held > memory->per_run || total > memory->total_limit;
  };
  // What is held includes garbage not yet collected: past a limit, only what a collection leaves
  // counts.
  if (measure()) {
    JS_GC(cx);
    if (measure()) {
      e.out_of_memory = true;
      return false;
    }
  }
  return true;
}

// A collection is no time to refuse a block, and what it leaves is measured at the next check:
// after a nursery collection, that is what the collected heap grew by as its survivors moved.
void Collecting(JSContext* cx, bool begins) {
  if (begins) {
    allocations::BeginCollection();
    return;
  }
  allocations::EndCollection();
  auto* tc = static_cast<ThreadContext*>(JS_GetContextPrivate(cx));
  if (tc != nullptr && tc->execution != nullptr) tc->execution->MeasureSoon();
}
void OnCollection(JSContext* cx, JSGCStatus status, JS::GCReason, void*) {
  Collecting(cx, status == JSGC_BEGIN);
}
void OnNurseryCollection(JSContext* cx, JS::GCNurseryProgress progress, JS::GCReason) {
  Collecting(cx, progress == JS::GCNurseryProgress::GC_NURSERY_COLLECTION_START);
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

// The value as JSON text in UTF-8, as JSON.stringify gives it (empty for undefined and functions).
bool ToJSONText(JSContext* cx, JS::HandleValue v, std::string& out) {
  JS::RootedValue value(cx, v);
  std::u16string text;
  if (!JS_Stringify(cx, &value, nullptr, JS::NullHandleValue, AppendUtf16, &text)) return false;
  out.clear();
  if (text.empty()) return true;
  JS::RootedString s(cx, JS_NewUCStringCopyN(cx, text.data(), text.size()));
  if (!s) return false;
  auto utf8 = Utf8(cx, s);
  if (!utf8) return false;
  out = std::move(*utf8);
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
  std::string json;
  if (!ToJSONText(cx, args.get(1), json)) return false;
  const Run* run = tc->execution->run;
  if (const char* error =
          run->set_variable(run->host, name->data(), name->size(), json.data(), json.size());
      error != nullptr) {
    JS_ReportErrorUTF8(cx, "%s", error);
    return false;
  }
  args.rval().setUndefined();
  return true;
}

// The pending exception as text: "TypeError: x is null at script:3:7".
std::string TakeException(JSContext* cx) {
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) return "script failed";
  JS::ErrorReportBuilder report(cx);
  if (!report.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects) ||
      !report.toStringResult()) {
    JS_ClearPendingException(cx);
    return "script failed";
  }
  std::string text = report.toStringResult().c_str();
  if (const JSErrorReport* r = report.report(); r != nullptr && r->filename != nullptr) {
    text += " at " + std::string(r->filename) + ":" + std::to_string(r->lineno) + ":" +
            std::to_string(r->column);
  }
  JS_ClearPendingException(cx);
  return text;
}

// Evaluates the source in a fresh global, then its promise jobs. An uncaught exception is taken
// into `exception` (inside the script's realm, where its value lives).
Outcome Evaluate(JSContext* cx, Execution& e, JobQueue& queue, std::string& exception) {
  const Run& run = *e.run;
  JS::RealmOptions options;
  // A zone of its own, whose heap is the run's.
  options.creationOptions().setNewCompartmentAndZone();
  JS::RootedObject global(
      cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
  if (!global) {
    JS_ClearPendingException(cx);
    exception = "the script's global object could not be made";
    return Outcome::kFailed;
  }
  JSAutoRealm realm(cx, global);
  auto failed = [&] {
    if (JS_IsThrowingOutOfMemory(cx)) {
      // The interpreter's own heap limit, or an allocation that failed.
      JS_ClearPendingException(cx);
      return Outcome::kOutOfMemory;
    }
    if (JS_IsExceptionPending(cx)) {
      exception = TakeException(cx);
      return Outcome::kFailed;
    }
    return Outcome::kEnded;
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
  if (!text.init(cx, run.source, run.source_size, JS::SourceOwnership::Borrowed)) return failed();
  JS::RootedValue completion(cx);
  if (!JS::Evaluate(cx, compile, text, &completion)) return failed();
  queue.runJobs(cx);
  if (queue.failed()) return failed();
  return Outcome::kDone;
}

Context* ThreadInterpreter() { return reinterpret_cast<Context*>(ThreadContext::Current()); }

void Interrupt(Context* context) {
  JS_RequestInterruptCallback(reinterpret_cast<ThreadContext*>(context)->cx());
}

Outcome RunScript(Context* context, Run* run) {
  auto* tc = reinterpret_cast<ThreadContext*>(context);
  JSContext* cx = tc->cx();
  Execution execution;
  execution.run = run;
  execution.cx = cx;
  execution.account = tc->account();
  execution.account_start = tc->account()->bytes.load();
  execution.gc_start = CollectedHeapSize(cx);
  // The heap limit is the run's above what the thread's interpreter holds already.
  const size_t heap_limit =
      std::min<size_t>(size_t{JS_GetGCParameter(cx, JSGC_BYTES)} + run->heap_limit_bytes,
                       std::numeric_limits<uint32_t>::max());
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, static_cast<uint32_t>(heap_limit));
  std::string exception;
  tc->execution = &execution;
  allocations::SetThreadWatcher(&execution);
  Outcome outcome = Evaluate(cx, execution, tc->queue(), exception);
  allocations::SetThreadWatcher(nullptr);
  tc->execution = nullptr;
  // Jobs left by a script that was ended must not run in a later one.
  tc->queue().Clear();
  if (execution.out_of_memory && outcome == Outcome::kEnded) outcome = Outcome::kOutOfMemory;
  execution.MeasureCollectedHeap();
  // What the run held is given back now; the small leftovers of many runs (their globals) now and
  // then.
  const bool held_much = execution.out_of_memory || execution.Held() > kCollectAfter;
  if (held_much || ++tc->runs >= kCollectEvery) {
    tc->runs = 0;
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, held_much ? JS::GCOptions::Shrink : JS::GCOptions::Normal,
                         JS::GCReason::API);
  }
  execution.Count(0);
  if (outcome == Outcome::kFailed) run->set_error(run->host, exception.data(), exception.size());
  return outcome;
}

const Api kApi = {kVersion, ThreadInterpreter, Interrupt, RunScript};

}  // namespace

}  // namespace vorn::workflow::engine::interpreter

extern "C" __attribute__((visibility("default"))) const vorn::workflow::engine::interpreter::Api*
vorn_script_interpreter() {
  return &vorn::workflow::engine::interpreter::kApi;
}
