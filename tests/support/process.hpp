// Test support: start a program with its own folder, environment and captured output; talk HTTP
// to it over loopback.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testing {

struct Process {
  pid_t pid = -1;
  std::string out_path, err_path;

  // Starts `argv[0]` in `cwd` with the current environment plus `env` (a variable mapped to
  // nothing is removed); standard output and error go to files in `cwd`.
  static Process Start(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::map<std::string, std::optional<std::string>>& env = {});
  // The exit status, or nothing when it did not end within `limit` (then it is killed).
  std::optional<int> Wait(std::chrono::milliseconds limit);
  void Signal(int sig) const;
  std::string Out() const;
  std::string Err() const;
};

// A free loopback port (bound once and released).
uint16_t FreePort();
// A fresh folder under the system's temporary folder.
std::string TempDir();

struct HttpAnswer {
  int status = 0;
  std::string headers, body;
};
// One request on a new connection; nothing when the connection failed.
std::optional<HttpAnswer> HttpRequest(uint16_t port, const std::string& method, const std::string& target,
                                      const std::string& body = "",
                                      const std::vector<std::string>& extra_headers = {});
// A request whose body (when there is one) is JSON; an empty answer when the connection failed.
HttpAnswer JsonCall(uint16_t port, const std::string& method, const std::string& target,
                    const std::string& body = "");
// Polls GET /health until it answers 200 or `limit` passes.
bool WaitHealthy(uint16_t port, std::chrono::milliseconds limit);

std::string ReadFile(const std::string& path);

// A figure of /proc/<pid>/status in bytes: the most memory the process has held so far ("VmHWM")
// or holds now ("VmRSS"); -1 when it cannot be read.
int64_t ProcStatus(pid_t pid, const std::string& key);
// Starts the process's "VmHWM" again from what it holds now.
void ResetPeakMemory(pid_t pid);

// Built with AddressSanitizer (the backend under test is built alike): its redzones and its
// quarantine of freed blocks add to every peak a test measures.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace vorn::testing
