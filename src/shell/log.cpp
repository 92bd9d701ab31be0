#include "src/shell/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "src/shell/folders.hpp"

namespace vorn::shell {

std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kTrace:
      return "TRACE";
  }
  return "INFO";
}

std::string FormatLogLine(int64_t unix_seconds, std::string_view target, LogLevel level,
                          std::string_view message) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, target,
                     LevelName(level), message);
}

Logger& Logger::Get() {
  static Logger* logger = new Logger();  // intentionally leaked: usable until the process ends
  return *logger;
}

namespace {

int OpenAppend(const std::filesystem::path& path) {
  return OpenPrivateFile(path, O_WRONLY | O_APPEND);
}

}  // namespace

bool Logger::OpenFile(const std::filesystem::path& folder, std::string* error) {
  std::lock_guard lock(mu_);
  (void)CreatePrivateFolders(folder);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_path_ = folder / "app.log";
  struct stat st {};
  if (::stat(file_path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) >= kMaxLogFileSize) {
    ::unlink(file_path_.c_str());
  }
  fd_ = OpenAppend(file_path_);
  if (fd_ < 0) {
    if (error != nullptr) *error = fmt::format("{}: {}", file_path_.string(), std::strerror(errno));
    return false;
  }
  return true;
}

void Logger::CloseFile() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Logger::SetStdout(bool on) {
  std::lock_guard lock(mu_);
  stdout_ = on;
}

int Logger::AddSink(LogSink sink) {
  std::lock_guard lock(mu_);
  int id = next_sink_id_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void Logger::RemoveSink(int id) {
  std::lock_guard lock(mu_);
  std::erase_if(sinks_, [id](const auto& s) { return s.first == id; });
}

void Logger::WriteFileLocked(const std::string& line) {
  if (fd_ < 0) return;
  // The size is read from the file each time: the start-up clean-up empties it in place.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) + line.size() > kMaxLogFileSize) {
    ::close(fd_);
    ::unlink(file_path_.c_str());
    fd_ = OpenAppend(file_path_);
    if (fd_ < 0) return;
  }
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void Logger::Write(LogLevel level, std::string_view target, std::string_view message) {
  std::string line =
      FormatLogLine(static_cast<int64_t>(std::time(nullptr)), target, level, message);
  line.push_back('\n');
  std::lock_guard lock(mu_);
  WriteFileLocked(line);
  if (stdout_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  for (auto& [id, sink] : sinks_) sink(level, target, message);
}

}  // namespace vorn::shell
