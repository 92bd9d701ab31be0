// Freeing the backend's port: who listens on it, whether that is a `vorn` backend left over from
// an earlier run, and ending processes and process groups.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "src/shell/process.hpp"

namespace vorn::shell {

// True when something accepts TCP connections on 127.0.0.1:`port` (2 s connect limit).
bool IsPortInUse(uint16_t port);

// The processes holding a listening TCP socket on `port` (any address), ascending, without
// duplicates and without the ids 0, 1 and 2. Only processes whose descriptors are readable to us
// are found.
Result<std::vector<uint32_t>> FindPidsOnPort(uint16_t port);

// The executable a process runs (the target of /proc/<pid>/exe).
Result<std::string> ProcessExecutable(uint32_t pid);

// True for the backend executable: a file named "vorn" (also after it was replaced on disk).
bool IsVornBackendExecutable(std::string_view exe_path);

// The process group of a process, from /proc/<pid>/stat.
Result<pid_t> ProcessGroupOf(uint32_t pid);

// False once the process is gone or only a zombie is left of it.
bool IsProcessAlive(pid_t pid);
// False once no process of the group is left but zombies.
bool IsProcessGroupAlive(pid_t pgid);

struct KillOptions {
  // How long a process gets to end after SIGTERM before SIGKILL follows.
  std::chrono::milliseconds grace{3000};
};

// Ends one process through its handle: SIGTERM, then SIGKILL after the grace time.
Status KillProcess(const ProcessHandle& process, const KillOptions& options = {});

// For each port that is taken: ends the listeners that are `vorn` backends; any other program
// holding the port is left alone and logged. Never fails; every outcome is logged.
void KillProcessesOnPorts(const std::vector<uint16_t>& ports, const KillOptions& options = {});

// Ends the process group that the child `child` leads, or the child alone when it leads no group
// (its group is the shell's own, or cannot be read). Signals go only to a child not reaped yet.
// Every outcome is logged.
void KillProcessTree(const ProcessHandle& child, const KillOptions& options = {});

}  // namespace vorn::shell
