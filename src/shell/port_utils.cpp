#include "src/shell/port_utils.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "src/shell/log.hpp"

namespace vorn::shell {

namespace {

using Clock = std::chrono::steady_clock;

bool ConnectLoopback(uint16_t port, std::chrono::milliseconds limit) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = false;
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc == 0) {
    connected = true;
  } else if (errno == EINPROGRESS) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
      break;
    }
  }
  ::close(fd);
  return connected;
}

bool ParseUnsigned(std::string_view text, uint64_t* out, int base = 10) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// Inodes of listening TCP sockets on `port` from one of /proc/net/tcp, /proc/net/tcp6.
void ListeningInodes(const char* table, uint16_t port, std::set<uint64_t>* inodes, bool* read_any) {
  std::ifstream in(table);
  if (!in) return;
  *read_any = true;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string field;
    while (fields >> field && f.size() < 10) f.push_back(field);
    if (f.size() < 10 || f[3] != "0A") continue;  // 0A: LISTEN
    auto colon = f[1].rfind(':');
    uint64_t local_port = 0;
    uint64_t inode = 0;
    if (colon == std::string::npos ||
        !ParseUnsigned(std::string_view(f[1]).substr(colon + 1), &local_port, 16) ||
        !ParseUnsigned(f[9], &inode)) {
      continue;
    }
    if (local_port == port && inode != 0) inodes->insert(inode);
  }
}

// The fields of /proc/<pid>/stat after the command name: state is [0], pgid is [2].
Result<std::vector<std::string>> StatFields(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string text;
  if (!in || !std::getline(in, text)) return Fail(std::strerror(ESRCH));
  auto close = text.rfind(')');
  if (close == std::string::npos) return Fail("unreadable process status");
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> f;
  std::string field;
  while (rest >> field && f.size() < 8) f.push_back(field);
  if (f.size() < 3) return Fail("unreadable process status");
  return f;
}

template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Sends SIGTERM through `send`, waits for `gone`, then SIGKILL.
Status Terminate(const std::function<Status(int)>& send, const KillOptions& options,
                 const std::function<bool()>& gone) {
  VORN_TRY(send(SIGTERM));
  if (WaitUntil(gone, options.grace)) return {};
  if (auto killed = send(SIGKILL); !killed && !gone()) return killed;
  WaitUntil(gone, std::chrono::milliseconds(2000));
  return {};
}

std::string PidList(const std::vector<uint32_t>& pids) {
  return fmt::format("[{}]", fmt::join(pids, ", "));
}

}  // namespace

bool IsPortInUse(uint16_t port) {
  bool in_use = ConnectLoopback(port, std::chrono::milliseconds(2000));
  if (in_use) {
    LogInfo(kTargetPortUtils, "Порт {} занят.", port);
  } else {
    LogInfo(kTargetPortUtils, "Порт {} свободен.", port);
  }
  return in_use;
}

Result<std::vector<uint32_t>> FindPidsOnPort(uint16_t port) {
  std::set<uint64_t> inodes;
  bool read_any = false;
  ListeningInodes("/proc/net/tcp", port, &inodes, &read_any);
  ListeningInodes("/proc/net/tcp6", port, &inodes, &read_any);
  if (!read_any) return Fail("/proc/net/tcp: cannot be read");
  std::set<uint32_t> pids;
  if (inodes.empty()) return std::vector<uint32_t>();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return Fail(fmt::format("/proc: {}", std::strerror(errno)));
  while (dirent* e = ::readdir(proc)) {
    uint64_t pid = 0;
    if (!ParseUnsigned(e->d_name, &pid) || pid > UINT32_MAX) continue;
    std::string fd_dir = fmt::format("/proc/{}/fd", pid);
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[128];
      ssize_t n = ::readlinkat(::dirfd(fds), f->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      std::string_view link(target, static_cast<size_t>(n));
      constexpr std::string_view kSocket = "socket:[";
      if (link.substr(0, kSocket.size()) != kSocket || link.back() != ']') continue;
      uint64_t inode = 0;
      if (ParseUnsigned(link.substr(kSocket.size(), link.size() - kSocket.size() - 1), &inode) &&
          inodes.count(inode) != 0) {
        pids.insert(static_cast<uint32_t>(pid));
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  std::vector<uint32_t> out;
  for (uint32_t pid : pids) {
    if (pid > 2) out.push_back(pid);
  }
  return out;
}

Result<std::string> ProcessExecutable(uint32_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return Fail(ec.message());
  return target.string();
}

bool IsVornBackendExecutable(std::string_view exe_path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe_path.size() > kDeleted.size() &&
      exe_path.substr(exe_path.size() - kDeleted.size()) == kDeleted) {
    exe_path.remove_suffix(kDeleted.size());
  }
  auto slash = exe_path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
  return name == "vorn";
}

Result<pid_t> ProcessGroupOf(uint32_t pid) {
  VORN_ASSIGN_OR_RETURN(auto fields, StatFields(static_cast<pid_t>(pid)));
  uint64_t pgid = 0;
  if (!ParseUnsigned(fields[2], &pgid)) return Fail("unreadable process status");
  return static_cast<pid_t>(pgid);
}

bool IsProcessAlive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  auto fields = StatFields(pid);
  if (!fields) return false;
  return (*fields)[0] != "Z" && (*fields)[0] != "X";
}

bool IsProcessGroupAlive(pid_t pgid) {
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
  // Members may be zombies whose parent has not reaped them yet: look at their states.
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return true;
  bool alive = false;
  while (dirent* e = ::readdir(proc)) {
    uint64_t pid = 0;
    if (!ParseUnsigned(e->d_name, &pid)) continue;
    auto fields = StatFields(static_cast<pid_t>(pid));
    if (!fields) continue;
    uint64_t group = 0;
    if (ParseUnsigned((*fields)[2], &group) && static_cast<pid_t>(group) == pgid &&
        (*fields)[0] != "Z" && (*fields)[0] != "X") {
      alive = true;
      break;
    }
  }
  ::closedir(proc);
  return alive;
}

Status KillProcess(const ProcessHandle& process, const KillOptions& options) {
  auto done = Terminate([&process](int sig) { return process.Signal(sig); }, options,
                        [&process] { return process.HasEnded(); });
  if (!done) return Failf("Не удалось убить процесс {}: {}", process.pid(), done.error().Text());
  return {};
}

void KillProcessesOnPorts(const std::vector<uint16_t>& ports, const KillOptions& options) {
  for (uint16_t port : ports) {
    if (!IsPortInUse(port)) continue;
    LogInfo(kTargetPortUtils, "Порт {} занят. Начинаем поиск процессов...", port);
    auto found = FindPidsOnPort(port);
    if (!found) {
      LogError(kTargetPortUtils, "Ошибка при поиске PID для порта {}: {}", port,
               found.error().Text());
      continue;
    }
    if (found->empty()) {
      LogInfo(kTargetPortUtils, "Не удалось найти PID для порта {}.", port);
      continue;
    }
    LogInfo(kTargetPortUtils, "Найдены PID для порта {}: {}", port, PidList(*found));
    for (uint32_t pid : *found) {
      // Only a backend left over from an earlier run is ended; the port may belong to any other
      // program, which is not ours to stop. The handle is opened before the check, so the
      // process checked is the one signalled (or, had it ended meanwhile, nobody).
      auto process = ProcessHandle::Open(static_cast<pid_t>(pid));
      if (!process) {
        LogWarn(kTargetPortUtils, "Процесс {}: {}, процесс не завершается.", pid,
                process.error().Text());
        continue;
      }
      auto exe = ProcessExecutable(pid);
      if (!exe) {
        LogWarn(kTargetPortUtils,
                "Процесс {}: не удалось определить исполняемый файл ({}), процесс не завершается.",
                pid, exe.error().Text());
        continue;
      }
      if (!IsVornBackendExecutable(*exe)) {
        LogWarn(kTargetPortUtils,
                "Процесс {} ({}) не является backend-сервисом vorn, процесс не завершается.", pid,
                *exe);
        continue;
      }
      if (auto killed = KillProcess(*process, options); !killed) {
        LogError(kTargetPortUtils, "Ошибка при убийстве процесса {}: {}", pid,
                 killed.error().Text());
        continue;
      }
      LogInfo(kTargetPortUtils, "Процесс {} успешно убит.", pid);
    }
  }
  LogInfo(kTargetPortUtils, "Все необходимые процессы завершены.");
}

void KillProcessTree(const ProcessHandle& child, const KillOptions& options) {
  const pid_t pid = child.pid();
  LogInfo(kTargetPortUtils, "Завершение дерева процессов (PID: {})", pid);
  // The child is not reaped yet (the handle does that), so its id and the id of the group it
  // leads name nobody else while this runs.
  auto pgid = ProcessGroupOf(static_cast<uint32_t>(pid));
  const bool leads_group = pgid && *pgid == pid && pid != ::getpgrp();
  if (pgid && *pgid == ::getpgrp()) {
    LogWarn(kTargetPortUtils,
            "Процесс {} входит в группу процессов оболочки, завершается только он сам.", pid);
  }
  if (child.HasEnded() && !(leads_group && IsProcessGroupAlive(pid))) {
    LogError(kTargetPortUtils, "Не удалось завершить дерево процессов {}: процесс уже завершился",
             pid);
    return;
  }
  std::function<Status(int)> send = [&child](int sig) { return child.Signal(sig); };
  std::function<bool()> gone = [&child] { return child.HasEnded(); };
  if (leads_group) {
    LogInfo(kTargetPortUtils, "Убиваем группу процессов PGID: {}", pid);
    send = [&child](int sig) { return child.SignalGroup(sig); };
    gone = [pid] { return !IsProcessGroupAlive(pid); };
  }
  if (auto done = Terminate(send, options, gone); !done) {
    LogError(kTargetPortUtils, "Не удалось завершить дерево процессов {}: {}", pid,
             done.error().Text());
    return;
  }
  LogInfo(kTargetPortUtils, "Дерево процессов {} успешно завершено.", pid);
}

}  // namespace vorn::shell
