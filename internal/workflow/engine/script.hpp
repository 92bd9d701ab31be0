// Scenario scripts on an embedded JavaScript interpreter (SpiderMonkey). Each run gets a fresh
// global with the standard built-in objects and one host object, `execution`, whose only member
// `setVariable(name, value)` hands a variable to the caller; nothing else is defined (no console,
// no timers, no files or network, no WebAssembly). A script ends with its own completion, an uncaught exception or
// syntax error (returned as the error), its time limit, its memory limits, or its stop token.
//
// Memory: what a run holds is counted where the interpreter allocates: every block it takes from
// the heap on the run's thread (objects' slots and elements, strings, the contents of arrays,
// typed arrays and buffers), until the block is freed on whatever thread, and what its
// garbage-collected heap grew by (measured whenever the thread maps a chunk of it or collects it,
// and stopped by the interpreter's heap limit). A run that holds more
// than its own limit, or while all the runs of the runner together hold more than theirs, is ended
// with kErrScriptOutOfMemory as soon as it passes (after a collection, if that does not bring it
// back); one block that would carry it a thirty-second past a limit is refused where it is taken.
// The process goes on; the thread's interpreter stays usable, and what a run held is given back
// when it ends (the small leftovers of many runs, their globals, every few dozen runs).
//
// The interpreter is a module of its own beside the program (script_interpreter.hpp), opened by the
// first script that runs; when it is missing, each run fails with "the script interpreter is not
// available: ...".
//
// Threads: the interpreter needs one context per thread. Each thread that runs scripts gets its own
// context on its first script and keeps it until the thread ends (it needs at least 1 MiB of stack,
// half of which scripts may use); scripts on different threads never share anything. The runner
// itself is shared: it owns one watchdog thread that interrupts scripts whose time is up, started
// by the constructor and joined by the destructor, which must not run while scripts still run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace vorn::workflow::engine {

// The script was ended by its stop token: a cancellation (it wraps kErrCanceled).
inline const Error kErrScriptStopped = Error::WrapWith(kErrCanceled, "script stopped");
// The script ran longer than its time limit (the error's text names the limit).
inline const Error kErrScriptTimeLimit = Error::Sentinel("script time limit exceeded");
// The script held more memory than it may, alone or with the runs beside it.
inline const Error kErrScriptOutOfMemory = Error::Sentinel("out of memory");

struct ScriptOptions {
  // How long one run may take (above 0), promise jobs included.
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  // What one run may hold at once (above 0).
  size_t memory_limit_bytes = size_t{256} << 20;
  // What all the runs of the runner may hold together at once (above 0).
  size_t total_memory_limit_bytes = size_t{1024} << 20;
};

// Receives each variable that a script sets: the name (never empty) and the value as JSON (a
// number, text, boolean, list or object; null for null and undefined). An error it returns is
// thrown inside the script.
using SetVariableCallback = std::function<Status(const std::string& name, json::Value value)>;

namespace interpreter {
struct Api;
}  // namespace interpreter

// The script interpreter module at `path` (a runner opens the one beside the program, with its
// first script), checked to be of the program's version. Fails with "the script interpreter is
// not available: ..." when the module is missing or is not one.
Result<const interpreter::Api*> OpenScriptInterpreter(const std::string& path);

class ScriptRunner {
 public:
  explicit ScriptRunner(ScriptOptions options = {});
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs `source` as a classic script on the calling thread, then the promise jobs it queued; its
  // completion value is ignored. Errors: the interpreter's text of a syntax error or uncaught
  // exception ("ReferenceError: x is not defined at script:1:1"), kErrScriptStopped,
  // kErrScriptTimeLimit, kErrScriptOutOfMemory.
  Status RunJavaScript(std::string_view source, const SetVariableCallback& on_set,
                       std::stop_token stop = {}) const;

  const ScriptOptions& options() const { return options_; }

 private:
  class Watchdog;
  struct Memory;
  ScriptOptions options_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace vorn::workflow::engine
