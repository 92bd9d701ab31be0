// Starting child processes without a shell: argument vectors only, never a command line.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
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

struct PipedChild {
  pid_t pid = -1;
  int out_fd = -1;  // read end of the child's standard output
  int err_fd = -1;  // read end of the child's standard error
};

// Starts `path` with `args` as the leader of a process group of its own; standard input is
// inherited, standard output and standard error are pipes to the caller.
Result<PipedChild> SpawnWithPipes(const std::string& path, const std::vector<std::string>& args);

}  // namespace vorn::shell
