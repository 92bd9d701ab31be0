// Test support: the backend binary started for one test in a folder of its own, on a free loopback
// port, and stopped (or killed) by its process id.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace vorn::testing {

class Backend {
 public:
  // `binary`: the vorn executable; the main database is <dir>/vorn.db.
  explicit Backend(std::string binary, std::string dir = TempDir());
  ~Backend();  // kills a backend that is still running
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Starts the backend without waiting for it.
  void Launch();
  // Starts it and waits until GET /health answers 200; false when it did not within `limit`.
  bool Start(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // SIGTERM, then the exit status; nothing when it did not end within `limit`.
  std::optional<int> Stop(std::chrono::milliseconds limit = std::chrono::seconds(35));
  // SIGKILL, and reaps it.
  void Kill();
  bool Running() const { return proc_.pid > 0; }
  pid_t Pid() const { return proc_.pid; }
  // A command that starts the backend in its place, the backend's command line appended
  // ("prlimit", "--nofile=64:64"); it must exec the backend, keeping its process id.
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

  uint16_t Port() const { return port_; }
  const std::string& Dir() const { return dir_; }
  std::string DbPath() const { return dir_ + "/vorn.db"; }
  // Standard error of every start so far, and of the latest one.
  std::string Err() const;
  std::string LastErr() const { return proc_.Err(); }
  std::string Out() const;
  // The first sanitizer report on standard error of any start, or "".
  std::string SanitizerReport() const;

 private:
  std::string binary_, dir_;
  uint16_t port_;
  Process proc_;
  std::vector<Process> past_;
  std::vector<std::string> launcher_;
};

// The launch rows of a scenario (GET /core/scenarios/history/<id>) once there is one and none is
// "STARTED" any more, or as they are after `limit`.
std::string FinishedRuns(uint16_t port, const std::string& scenario_id,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

// PRAGMA integrity_check of a database file, "ok" when it is sound.
std::string IntegrityCheck(const std::string& db_path);

// One statement on a database file; the first column of the first row ("" when none).
std::string Sql(const std::string& db_path, const std::string& statement);
// The text of the first member `name` in a compact JSON text, up to the next "," or "}".
std::string Member(const std::string& json, const std::string& name);

}  // namespace vorn::testing
