// Supervising the backend: the log-folder clean-up, the one-time H2 migration, the launch with
// output capture, the readiness wait and the shutdown on exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "src/shell/port_utils.hpp"
#include "src/shell/process.hpp"
#include "src/shell/state.hpp"

namespace vorn::shell {

// Empties "app.log" in place and removes every other entry of the log folder.
void CleanLogFolder(const std::filesystem::path& logs);

// Converts an older H2 database ("db/vorn.mv.db") once by running the migration tool
// "service/script" of the resource folder, recording its output in "migration.log". Without an H2
// database nothing happens; without the tool the migration is skipped with a warning.
Status MigrateH2Database(const std::filesystem::path& resource,
                         const std::filesystem::path& app_data, const std::filesystem::path& logs);

// The arguments the backend is started with.
std::vector<std::string> BackendArguments(const std::filesystem::path& app_data);

// A new session secret for one start of the backend: 32 bytes of the system's randomness as 64
// hexadecimal digits. The backend gets it in its environment (http/session.hpp), the readiness
// wait and the web view present it as the session cookie.
Result<std::string> NewSessionSecret();

// The folder the backend runs in: the per-user data folder, so that what it reads relative to
// its working folder (a "config.yaml") never depends on where the shell was started.
std::filesystem::path BackendWorkingFolder(const std::filesystem::path& app_data);

// A running backend: its process (a handle, reaped only when Join() has seen it end), two threads
// copying its standard output and error into "backend.log" and "backend-error.log", and one
// thread waiting for its exit. The threads are owned here and joined by Join() (or the destructor)
// once the process has been ended.
class BackendProcess {
 public:
  // `session_secret`: what the backend demands of every request ("": nothing).
  static Result<std::unique_ptr<BackendProcess>> Start(const std::filesystem::path& resource,
                                                       const std::filesystem::path& app_data,
                                                       const std::filesystem::path& logs,
                                                       const std::string& session_secret = {});
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  uint32_t Pid() const { return static_cast<uint32_t>(process_.pid()); }
  const ProcessHandle& Process() const { return process_; }
  bool HasExited() const { return exited_.load(); }
  // How the process ended ("Some(1)", "None"), once it has.
  std::optional<std::string> ExitText() const;
  // The log files that could not be opened, one text per file for the user; that output is read
  // and dropped so that the backend's writes never fail.
  const std::vector<std::string>& LogProblems() const { return log_problems_; }
  // Waits for the process to end and for its output to be copied, then reaps the process.
  void Join();

 private:
  explicit BackendProcess(ProcessHandle process) : process_(std::move(process)) {}
  // Copies `fd` line by line into `out`; with `out` < 0 the output is read and dropped.
  void CopyOutputToLog(int out, int fd);
  void WatchExit();

  ProcessHandle process_;
  std::vector<std::string> log_problems_;
  std::atomic<bool> exited_{false};
  mutable std::mutex exit_mu_;
  std::string exit_text_;
  std::atomic<bool> stop_copying_{false};
  std::thread out_copier_;
  std::thread err_copier_;
  std::thread watcher_;
};

// "200 OK", "503 Service Unavailable", ...
std::string StatusWithReason(long status);

struct ReadinessOptions {
  std::string url;  // "http://127.0.0.1:21820/health"
  uint16_t port = 0;
  std::chrono::milliseconds pause{2000};
  uint64_t limit_seconds = 120;
  std::chrono::milliseconds request_timeout{5000};
  // Presented as the session cookie ("": none).
  std::string session_secret;
  // Tells whether the started backend has ended, and how ("Some(1)"). A backend that ended cannot
  // become ready: the wait stops, and whatever else answers on the port is not taken for it.
  std::function<std::optional<std::string>()> backend_ended;
  // Tells whether the listener on the port belongs to the started backend. An answer from another
  // program on the port is a failed probe.
  std::function<bool()> backend_listens;
};
ReadinessOptions DefaultReadinessOptions(uint16_t port);

// Sentinel of a wait that ended because the shell is closing.
inline const Error kErrWaitStopped = Error::Sentinel("ожидание прервано: приложение завершается");

// Polls the health URL until it answers 2xx or the limit passes; `emit_progress` gets false after
// each failed probe and true once after the successful one.
Status WaitForBackend(const ReadinessOptions& options,
                      const std::function<void(bool)>& emit_progress, std::stop_token stop = {});

// Owns the backend for the shell's whole run.
class ServiceManager {
 public:
  ServiceManager(AppState& state, uint16_t port, KillOptions kill = {})
      : state_(state), port_(port), kill_(kill) {}
  ~ServiceManager();

  uint16_t Port() const { return port_; }

  // How the backend with this process id ended, once it has; nullopt while it runs.
  std::optional<std::string> EndedBackend(uint32_t pid);
  // True when the listening socket on the port belongs to the backend with this process id (or to
  // a process of its group).
  bool BackendListens(uint32_t pid);
  // What the user should know about the backend with this process id (log files that cannot be
  // written).
  std::vector<std::string> BackendProblems(uint32_t pid);

  // Starts the backend with a new session secret and keeps it; returns its process id (not yet
  // recorded in the state).
  Result<uint32_t> StartBackend(const std::filesystem::path& resource,
                                const std::filesystem::path& app_data,
                                const std::filesystem::path& logs);
  // The session secret of the backend started last ("" before the first start).
  std::string SessionSecret();

  // The exit handling: ends the recorded backend's process tree, clears the recorded id, and
  // frees the port again when it is still taken.
  void StopBackend();

 private:
  BackendProcess* Find(uint32_t pid);

  AppState& state_;
  uint16_t port_;
  KillOptions kill_;
  std::mutex mu_;
  std::vector<std::unique_ptr<BackendProcess>> backends_;
  std::string session_secret_;
};

}  // namespace vorn::shell
