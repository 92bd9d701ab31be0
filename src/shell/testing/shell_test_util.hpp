// Helpers for the shell's tests: temporary folders, captured log records, loopback ports.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/shell/log.hpp"
#include "src/shell/process.hpp"

namespace vorn::shell::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-shell-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct LogRecord {
  LogLevel level;
  std::string target;
  std::string message;
};

// Collects every record logged while it lives.
class LogCapture {
 public:
  LogCapture() {
    Logger::Get().SetStdout(false);
    id_ = Logger::Get().AddSink([this](LogLevel l, std::string_view t, std::string_view m) {
      std::lock_guard lock(mu_);
      records_.push_back({l, std::string(t), std::string(m)});
    });
  }
  ~LogCapture() { Logger::Get().RemoveSink(id_); }

  std::vector<LogRecord> Records() const {
    std::lock_guard lock(mu_);
    return records_;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : Records()) out.push_back(r.message);
    return out;
  }
  bool Has(std::string_view message) const {
    for (const auto& r : Records()) {
      if (r.message == message) return true;
    }
    return false;
  }
  bool HasPrefix(std::string_view prefix) const {
    for (const auto& r : Records()) {
      if (r.message.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<LogRecord> records_;
  int id_;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, std::string_view content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// A loopback port nobody listens on right now.
inline uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline bool CanConnect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A listener process started by a test: the stand-in backend ("vorn") or the same program under
// another name (a foreign program), answering on `port` until the object goes.
class Listener {
 public:
  Listener(const char* program, uint16_t port) {
    ::setenv("FAKE_VORN_PORT", std::to_string(port).c_str(), 1);
    auto child = SpawnWithPipes(program, {}, "");
    ::unsetenv("FAKE_VORN_PORT");
    if (!child) return;
    pid_ = child->process.pid();
    // Kept open: the listener reports each request on its output, and dies of SIGPIPE without a
    // reader (the few lines of a test fit in the pipe).
    out_fd_ = child->out_fd;
    err_fd_ = child->err_fd;
    Eventually([port] { return CanConnect(port); });
  }
  ~Listener() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);  // our child, not reaped before the next line
    ::waitpid(pid_, nullptr, 0);
    ::close(out_fd_);
    ::close(err_fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace vorn::shell::testing
