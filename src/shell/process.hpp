// Starting child processes without a shell: argument vectors only, never a command line.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::shell {

struct ExitStatus {
  std::optional<int> code;  // set when the process exited by itself
  int signal = 0;           // the ending signal otherwise
  bool Success() const { return code && *code == 0; }
};

// "Some(3)" for a process that exited with status 3, "None" for one a signal ended.
std::string OptionalCodeText(const ExitStatus& status);

ExitStatus DecodeWaitStatus(int wait_status);

// Waits for `pid`, retrying when a signal interrupts the wait.
Result<ExitStatus> WaitPid(pid_t pid);

// Runs `argv` (argv[0] looked up in PATH when it has no "/") with its output sent to the null
// device, and waits for it.
Result<ExitStatus> RunDiscardingOutput(const std::vector<std::string>& argv);

struct CapturedRun {
  std::string out;
  std::string err;
  ExitStatus status;
};

// Runs `argv` with standard input from the null device, collects standard output and standard
// error completely, and waits for it.
Result<CapturedRun> RunCapturing(const std::vector<std::string>& argv);

// A handle on one process (a pidfd). Signals sent through it reach that process or nobody: never
// another process that got the same id after it ended.
//
// For a child of ours the handle also owns reaping. Until Reap() the ended child stays a zombie
// that keeps its process id, and the id of the process group it leads, from being handed out
// again, so its group may be signalled by number for as long as the handle has not reaped it.
class ProcessHandle {
 public:
  // Opens a handle on the process with this id (which must be the process the caller means: a
  // child not reaped yet, or a process whose identity is checked after opening).
  static Result<ProcessHandle> Open(pid_t pid);
  ProcessHandle() = default;
  ~ProcessHandle();
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  pid_t pid() const { return pid_; }
  bool valid() const { return fd_ >= 0; }

  // Sends `sig` to the process; fails with "No such process" once it has ended.
  Status Signal(int sig) const;
  // Sends `sig` to the process group the child leads (its group id is its process id). Refused
  // once the child is reaped, when the id would no longer be ours.
  Status SignalGroup(int sig) const;
  // True once the process has ended (also while it is a zombie).
  bool HasEnded() const;
  // Blocks until the child has ended and tells how, leaving it unreaped.
  Result<ExitStatus> WaitEnded() const;
  // Collects the ended child (blocks until it ends); from then on SignalGroup is refused.
  Result<ExitStatus> Reap();

 private:
  ProcessHandle(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  pid_t pid_ = -1;
  int fd_ = -1;
  // Guards the step from "not reaped" to "reaped" against a group signal in between.
  std::unique_ptr<std::mutex> mu_ = std::make_unique<std::mutex>();
  bool reaped_ = false;
};

struct PipedChild {
  ProcessHandle process;
  int out_fd = -1;  // read end of the child's standard output
  int err_fd = -1;  // read end of the child's standard error
};

// A variable of a child's environment: name and value.
using EnvEntry = std::pair<std::string, std::string>;

// Starts `path` with `args` in the folder `working_dir` as the leader of a process group of its
// own; standard input is inherited, standard output and standard error are pipes to the caller.
// The child's environment is the caller's with `extra_env` set in it (the caller's own stays as
// it is).
Result<PipedChild> SpawnWithPipes(const std::string& path, const std::vector<std::string>& args,
                                  const std::string& working_dir,
                                  const std::vector<EnvEntry>& extra_env = {});

}  // namespace vorn::shell
