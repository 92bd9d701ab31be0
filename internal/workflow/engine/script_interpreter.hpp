// The interface between the program and its script interpreter. The interpreter (SpiderMonkey) is a
// module of its own, libvorn_script.so beside the program, opened the first time a script runs: a
// process that runs none never loads it, its pages or its relocations. Only plain types cross this
// interface, so the module links nothing of the program; both sides are built from this header and
// the module's table carries kVersion, which the program checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vorn::workflow::engine::interpreter {

inline constexpr uint32_t kVersion = 1;
// The module's file name, looked for beside the running program only.
inline constexpr char kModuleFile[] = "libvorn_script.so";
// The module's one exported function: `extern "C" const Api* vorn_script_interpreter()`.
inline constexpr char kEntry[] = "vorn_script_interpreter";

// The memory limits of one runner and what its running scripts hold together.
struct MemoryBudget {
  size_t per_run = 0;
  size_t total_limit = 0;
  std::atomic<size_t> total{0};
};

// One run of a script, filled by the program.
struct Run {
  const char* source = nullptr;
  size_t source_size = 0;
  MemoryBudget* memory = nullptr;
  // The interpreter's own heap limit for this run.
  size_t heap_limit_bytes = 0;
  // Set by another thread (then Api::interrupt) to end the run.
  std::atomic<bool> ended{false};
  void* host = nullptr;
  // execution.setVariable(name, value): the name (never empty) and the value as JSON text (empty
  // for undefined and functions), both UTF-8. Returns nullptr, or an error text that is thrown
  // inside the script (kept by the program until its next call).
  const char* (*set_variable)(void* host, const char* name, size_t name_size, const char* json,
                              size_t json_size) = nullptr;
  // The text of the failure when Api::run gives kFailed.
  void (*set_error)(void* host, const char* text, size_t size) = nullptr;
};

enum class Outcome : int {
  kDone = 0,
  // A syntax error, an uncaught exception or the interpreter's own failure (its text was set).
  kFailed = 1,
  // The run held more memory than it may, alone or with the runs beside it.
  kOutOfMemory = 2,
  // Ended without an exception: Run::ended was set, or the interpreter stopped the script.
  kEnded = 3,
};

struct Context;  // the interpreter of one thread

struct Api {
  uint32_t version;
  // The calling thread's interpreter, made on its first call and kept until the thread ends;
  // nullptr when it cannot be started.
  Context* (*thread_context)();
  // From any thread: makes the script running in `context` check soon whether it has ended and
  // measure its memory.
  void (*interrupt)(Context* context);
  // Runs `run` on the calling thread, whose interpreter `context` is, with its promise jobs.
  Outcome (*run)(Context* context, Run* run);
};

}  // namespace vorn::workflow::engine::interpreter
