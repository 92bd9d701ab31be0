// The structured logger: console or JSON lines on standard error, levels, fields and caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::log {

enum class Level { kDebug = 0, kInfo, kWarn, kError, kDPanic, kPanic, kFatal };

// Accepts "debug", "info", "warn", "warning", "error", "dpanic", "panic", "fatal" in any letter
// case; the empty text means info. Else fails with "unrecognized level: %q".
Result<Level> ParseLevel(std::string_view text);

// Where a record was logged from; filled in by default arguments.
struct Caller {
  const char* file;
  int line;
  static constexpr Caller Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return Caller{file, line};
  }
};

// One field of a record. Durations print as text ("10s") in console lines and as seconds in JSON.
struct Field {
  using Value = std::variant<std::string, int64_t, double, bool, std::chrono::nanoseconds>;
  std::string key;
  Value value;
};
inline Field F(std::string key, std::string_view v) { return {std::move(key), std::string(v)}; }
inline Field F(std::string key, const char* v) { return {std::move(key), std::string(v)}; }
inline Field F(std::string key, std::string v) { return {std::move(key), std::move(v)}; }
inline Field F(std::string key, int v) { return {std::move(key), static_cast<int64_t>(v)}; }
inline Field F(std::string key, int64_t v) { return {std::move(key), v}; }
inline Field F(std::string key, uint64_t v) { return {std::move(key), static_cast<int64_t>(v)}; }
inline Field F(std::string key, double v) { return {std::move(key), v}; }
inline Field F(std::string key, bool v) { return {std::move(key), v}; }
inline Field F(std::string key, std::chrono::nanoseconds v) { return {std::move(key), v}; }
// The "error" field.
inline Field Err(const Error& e) { return {"error", e.Text()}; }

using Fields = std::initializer_list<Field>;

class Sink;

// Texts a record never shows: each `first` is written as its `second`.
using Masks = std::vector<std::pair<std::string, std::string>>;
// `text` with the masks applied in order: each occurrence of `first`, left to right, replaced by
// `second`.
std::string ApplyMasks(std::string_view text, const Masks& masks);

class Logger {
 public:
  enum class Format { kConsole, kJson };

  // Writes records at or above `level` to `sink` (standard error when null).
  Logger(Level level, Format format, std::shared_ptr<Sink> sink = nullptr);
  ~Logger();

  void Debug(std::string_view msg, Fields fields = {}, Caller c = Caller::Here()) { Log(Level::kDebug, msg, fields, c); }
  void Info(std::string_view msg, Fields fields = {}, Caller c = Caller::Here()) { Log(Level::kInfo, msg, fields, c); }
  void Warn(std::string_view msg, Fields fields = {}, Caller c = Caller::Here()) { Log(Level::kWarn, msg, fields, c); }
  void Error(std::string_view msg, Fields fields = {}, Caller c = Caller::Here()) { Log(Level::kError, msg, fields, c); }
  // Writes the record, flushes, and ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view msg, Fields fields = {}, Caller c = Caller::Here());

  // A fatal record ends the process as Fatal() does.
  void Log(Level level, std::string_view msg, Fields fields, Caller c);
  bool Enabled(Level level) const { return level >= level_; }
  void Flush();
  // From now on the message and every text field of a record have the masks applied in order
  // (each occurrence of `first` replaced by `second`) before the record is written; may be called
  // from any thread while others log.
  void SetMasks(Masks masks);

 private:
  struct Impl;
  Level level_;
  std::unique_ptr<Impl> impl_;
};

// Where log lines go. The default writes to standard error; tests capture lines.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view line) = 0;  // one whole record, newline included
  virtual void Flush() {}
};

// newZapLogger: level trimmed and lower-cased, empty means "debug"; a rejected level fails with
// "invalid log.level %q: %w". The format "json" (trimmed, any case) gives JSON lines.
Result<std::unique_ptr<Logger>> NewLogger(std::string_view level, std::string_view format,
                                          std::shared_ptr<Sink> sink = nullptr);

// The process-wide logger. Before one is installed, a console logger at info level.
Logger& L();
void Install(std::unique_ptr<Logger> logger);

}  // namespace vorn::log
