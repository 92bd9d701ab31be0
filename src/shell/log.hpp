// The shell's log facility: "[date][time][target][LEVEL] message" lines in UTC, written to
// "app.log" in the log folder (one file, at most 40000 bytes) and to standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorn::shell {

enum class LogLevel { kError, kWarn, kInfo, kDebug, kTrace };

// Log targets of the shell's own records.
inline constexpr std::string_view kTargetLib = "vorn_lib";
inline constexpr std::string_view kTargetServiceManager = "vorn_lib::service_manager";
inline constexpr std::string_view kTargetPortUtils = "vorn_lib::port_utils";

inline constexpr uint64_t kMaxLogFileSize = 40000;

std::string_view LevelName(LogLevel level);

// One formatted line without its line feed, stamped with `unix_seconds` (UTC).
std::string FormatLogLine(int64_t unix_seconds, std::string_view target, LogLevel level,
                          std::string_view message);

// An extra receiver of every record (tests use one to read what was logged).
using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

class Logger {
 public:
  // The process-wide logger; never destroyed, so threads may log until the process ends.
  static Logger& Get();

  // Opens (creating the folder when needed) `folder`/"app.log". An existing file of
  // kMaxLogFileSize bytes or more is replaced by an empty one first.
  bool OpenFile(const std::filesystem::path& folder, std::string* error);
  void CloseFile();
  void SetStdout(bool on);

  // Returns an id for RemoveSink.
  int AddSink(LogSink sink);
  void RemoveSink(int id);

  void Write(LogLevel level, std::string_view target, std::string_view message);

 private:
  Logger() = default;
  void WriteFileLocked(const std::string& line);

  std::mutex mu_;
  int fd_ = -1;
  std::filesystem::path file_path_;
  bool stdout_ = true;
  int next_sink_id_ = 1;
  std::vector<std::pair<int, LogSink>> sinks_;
};

template <class... Args>
void Log(LogLevel level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  Logger::Get().Write(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void LogDebug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  Log(LogLevel::kDebug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void LogInfo(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  Log(LogLevel::kInfo, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void LogWarn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  Log(LogLevel::kWarn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void LogError(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  Log(LogLevel::kError, target, f, std::forward<Args>(args)...);
}

}  // namespace vorn::shell
