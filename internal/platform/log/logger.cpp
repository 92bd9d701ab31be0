#include "internal/platform/log/logger.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <span>
#include <vector>

#include "internal/platform/config/config.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::log {
namespace {

constexpr std::array<std::string_view, 7> kLower = {"debug",  "info",  "warn", "error",
                                                    "dpanic", "panic", "fatal"};
constexpr std::array<std::string_view, 7> kUpper = {"DEBUG",  "INFO",  "WARN", "ERROR",
                                                    "DPANIC", "PANIC", "FATAL"};

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Shortest text that reads back as `v`, without an exponent; NaN and infinities as JSON strings.
void AppendFloat(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "\"+Inf\"" : "\"-Inf\"";
    return;
  }
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  if (ec == std::errc()) {
    out.append(buf, end);
  } else {
    out += fmt::format("{}", v);
  }
}

double Seconds(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e9; }

// "lastdir/file.cpp:42" from the full source path.
void AppendCaller(std::string& out, const Caller& c) {
  if (c.file == nullptr) {
    out += "undefined";
    return;
  }
  std::string_view path = c.file;
  size_t last = path.rfind('/');
  if (last != std::string_view::npos && last > 0) {
    size_t prev = path.rfind('/', last - 1);
    if (prev != std::string_view::npos) path.remove_prefix(prev + 1);
  }
  out += path;
  out += ':';
  out += std::to_string(c.line);
}

// Local time as 2026-04-20T14:03:07.123+0300.
void AppendLocalTime(std::string& out, std::chrono::system_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns / 1000000000);
  int64_t rem = ns % 1000000000;
  if (rem < 0) {
    rem += 1000000000;
    --secs;
  }
  struct tm tm {};
  localtime_r(&secs, &tm);
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  out += fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}{}{:02}{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, rem / 1000000,
                     sign, off / 60, off % 60);
}

void AppendFieldValue(std::string& out, const Field::Value& v, bool durations_as_text) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          json::AppendQuoted(out, x);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          AppendFloat(out, x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else {
          if (durations_as_text) {
            json::AppendQuoted(out, config::FormatDuration(x));
          } else {
            AppendFloat(out, Seconds(x));
          }
        }
      },
      v);
}

void AppendFields(std::string& out, std::span<const Field> fields, bool durations_as_text) {
  for (const Field& f : fields) {
    out += ',';
    json::AppendQuoted(out, f.key);
    out += ':';
    AppendFieldValue(out, f.value, durations_as_text);
  }
}

// The calling stack, one frame per two lines ("function" then "\tmodule(+offset) [address]"),
// starting at the frame that called the logger.
std::string StackTrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  if (symbols == nullptr) return {};
  std::string out;
  bool in_caller = false;
  for (int i = 0; i < n; ++i) {
    std::string_view sym = symbols[i];
    // "module(mangled+0xoff) [0xaddr]"
    std::string name;
    size_t open = sym.find('(');
    size_t plus = sym.find('+', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && plus != std::string_view::npos && plus > open + 1) {
      std::string mangled(sym.substr(open + 1, plus - open - 1));
      int status = 0;
      char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
      name = status == 0 && demangled != nullptr ? demangled : mangled;
      std::free(demangled);
    } else {
      name = "??";
    }
    if (!in_caller) {
      // Frames of the logger itself are left out.
      if (name.rfind("vorn::log::", 0) == 0 || i == 0) continue;
      in_caller = true;
    }
    if (!out.empty()) out += '\n';
    out += name;
    out += "\n\t";
    out += sym;
  }
  std::free(symbols);
  return out;
}

class StderrSink : public Sink {
 public:
  void Write(std::string_view line) override {
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t w = ::write(STDERR_FILENO, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        return;
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
};

// Sampling in the manner of a per-second window per (level, message): the first kFirst records
// are written, then every kThereafter-th. Messages share counters by hash, bounding memory.
constexpr uint64_t kFirst = 100;
constexpr uint64_t kThereafter = 100;
constexpr size_t kBuckets = 4096;
constexpr auto kTick = std::chrono::seconds(1);

uint32_t Fnv32a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

Result<Level> ParseLevel(std::string_view text) {
  std::string lower = AsciiLower(text);
  if (lower.empty()) return Level::kInfo;
  if (lower == "warning") return Level::kWarn;
  for (size_t i = 0; i < kLower.size(); ++i) {
    if (lower == kLower[i]) return static_cast<Level>(i);
  }
  return Failf("unrecognized level: {}", Quote(text));
}

struct Logger::Impl {
  struct Counter {
    std::chrono::steady_clock::time_point reset_after{};
    uint64_t n = 0;
  };

  Format format;
  std::shared_ptr<Sink> sink;
  std::mutex write_mu;
  std::mutex sample_mu;
  std::vector<Counter> counters;  // kBuckets per level, JSON form only
  std::mutex masks_mu;
  std::shared_ptr<const Masks> masks;  // guarded by masks_mu

  std::shared_ptr<const Masks> CurrentMasks() {
    std::lock_guard<std::mutex> lock(masks_mu);
    return masks;
  }

  // True when the record is to be written.
  bool Sample(Level level, std::string_view msg) {
    if (format != Format::kJson || level == Level::kFatal) return true;
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(sample_mu);
    Counter& c = counters[static_cast<size_t>(level) * kBuckets + Fnv32a(msg) % kBuckets];
    if (now >= c.reset_after) {
      c.n = 0;
      c.reset_after = now + kTick;
    }
    uint64_t n = ++c.n;
    return n <= kFirst || (n - kFirst) % kThereafter == 0;
  }
};

Logger::Logger(Level level, Format format, std::shared_ptr<Sink> sink)
    : level_(level), impl_(std::make_unique<Impl>()) {
  impl_->format = format;
  impl_->sink = sink ? std::move(sink) : std::make_shared<StderrSink>();
  if (format == Format::kJson) impl_->counters.resize(kBuckets * kLower.size());
}

Logger::~Logger() = default;

std::string ApplyMasks(std::string_view text, const Masks& masks) {
  std::string out(text);
  for (const auto& [from, to] : masks) {
    if (from.empty()) continue;
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
    }
  }
  return out;
}

void Logger::SetMasks(Masks masks) {
  auto next = std::make_shared<const Masks>(std::move(masks));
  std::lock_guard<std::mutex> lock(impl_->masks_mu);
  impl_->masks = std::move(next);
}

void Logger::Log(Level level, std::string_view msg, Fields given, Caller c) {
  if (Enabled(level) && impl_->Sample(level, msg)) {
    std::span<const Field> fields(given.begin(), given.size());
    std::string masked_msg;
    std::vector<Field> masked_fields;
    if (auto masks = impl_->CurrentMasks(); masks && !masks->empty()) {
      masked_msg = ApplyMasks(msg, *masks);
      msg = masked_msg;
      masked_fields.assign(given.begin(), given.end());
      for (Field& f : masked_fields) {
        if (auto* text = std::get_if<std::string>(&f.value)) *text = ApplyMasks(*text, *masks);
      }
      fields = masked_fields;
    }
    auto now = std::chrono::system_clock::now();
    size_t li = static_cast<size_t>(level);
    std::string line;
    line.reserve(128 + msg.size());
    if (impl_->format == Format::kJson) {
      line += "{\"level\":\"";
      line += kLower[li];
      line += "\",\"ts\":";
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
      AppendFloat(line, Seconds(ns));
      line += ",\"caller\":\"";
      AppendCaller(line, c);
      line += "\",\"msg\":";
      json::AppendQuoted(line, msg);
      AppendFields(line, fields, /*durations_as_text=*/false);
      if (level >= Level::kError) {
        line += ",\"stacktrace\":";
        json::AppendQuoted(line, StackTrace());
      }
      line += "}\n";
    } else {
      AppendLocalTime(line, now);
      line += '\t';
      line += kUpper[li];
      line += '\t';
      AppendCaller(line, c);
      line += '\t';
      line += msg;
      if (fields.size() > 0) {
        std::string obj;
        AppendFields(obj, fields, /*durations_as_text=*/true);
        obj[0] = '{';  // the leading comma
        line += '\t';
        line += obj;
        line += '}';
      }
      if (level >= Level::kWarn) {
        std::string stack = StackTrace();
        if (!stack.empty()) {
          line += '\n';
          line += stack;
        }
      }
      line += '\n';
    }
    std::lock_guard<std::mutex> lock(impl_->write_mu);
    impl_->sink->Write(line);
  }
  if (level == Level::kFatal) {
    Flush();
    std::fflush(nullptr);
    // No destructors: other threads may still be running.
    std::_Exit(1);
  }
}

void Logger::Fatal(std::string_view msg, Fields fields, Caller c) {
  Log(Level::kFatal, msg, fields, c);
  std::_Exit(1);
}

void Logger::Flush() {
  std::lock_guard<std::mutex> lock(impl_->write_mu);
  impl_->sink->Flush();
}

Result<std::unique_ptr<Logger>> NewLogger(std::string_view level, std::string_view format,
                                          std::shared_ptr<Sink> sink) {
  std::string lvl = AsciiLower(TrimSpace(level));
  if (lvl.empty()) lvl = "debug";
  auto parsed = ParseLevel(lvl);
  if (!parsed) {
    return Fail(Error::Wrap(fmt::format("invalid log.level {}", Quote(lvl)), parsed.error()));
  }
  Logger::Format f =
      AsciiLower(TrimSpace(format)) == "json" ? Logger::Format::kJson : Logger::Format::kConsole;
  return std::make_unique<Logger>(*parsed, f, std::move(sink));
}

namespace {

std::atomic<Logger*> g_installed{nullptr};

Logger& DefaultLogger() {
  // Never destroyed: threads may log while the process exits.
  static Logger* def = new Logger(Level::kInfo, Logger::Format::kConsole);
  return *def;
}

}  // namespace

Logger& L() {
  Logger* l = g_installed.load(std::memory_order_acquire);
  return l != nullptr ? *l : DefaultLogger();
}

void Install(std::unique_ptr<Logger> logger) {
  // Loggers once installed stay alive to the end of the process, so that a reference taken from
  // L() by another thread never dangles.
  static std::mutex mu;
  static auto* kept = new std::vector<std::unique_ptr<Logger>>();
  std::lock_guard<std::mutex> lock(mu);
  Logger* raw = logger.get();
  kept->push_back(std::move(logger));
  g_installed.store(raw, std::memory_order_release);
}

}  // namespace vorn::log
