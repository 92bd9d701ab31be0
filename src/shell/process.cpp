#include "src/shell/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace vorn::shell {

std::string OptionalCodeText(const ExitStatus& status) {
  return status.code ? fmt::format("Some({})", *status.code) : std::string("None");
}

ExitStatus DecodeWaitStatus(int wait_status) {
  ExitStatus s;
  if (WIFEXITED(wait_status)) {
    s.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    s.signal = WTERMSIG(wait_status);
  }
  return s;
}

Result<ExitStatus> WaitPid(pid_t pid) {
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &st, 0);
    if (r == pid) return DecodeWaitStatus(st);
    if (r < 0 && errno == EINTR) continue;
    return Fail(std::strerror(errno));
  }
}

namespace {

// Debian 12's C library declares these without C linkage for C++: the system calls themselves.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int fd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

}  // namespace

Result<ProcessHandle> ProcessHandle::Open(pid_t pid) {
  if (pid <= 0) return Fail(std::strerror(ESRCH));
  int fd = PidfdOpen(pid);
  if (fd < 0) return Fail(std::strerror(errno));
  return ProcessHandle(pid, fd);
}

ProcessHandle::~ProcessHandle() {
  if (fd_ >= 0) ::close(fd_);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(other.pid_), fd_(other.fd_), mu_(std::move(other.mu_)), reaped_(other.reaped_) {
  other.pid_ = -1;
  other.fd_ = -1;
  other.mu_ = std::make_unique<std::mutex>();
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    pid_ = other.pid_;
    fd_ = other.fd_;
    mu_ = std::move(other.mu_);
    reaped_ = other.reaped_;
    other.pid_ = -1;
    other.fd_ = -1;
    other.mu_ = std::make_unique<std::mutex>();
  }
  return *this;
}

Status ProcessHandle::Signal(int sig) const {
  if (fd_ < 0) return Fail(std::strerror(ESRCH));
  if (PidfdSendSignal(fd_, sig) != 0) return Fail(std::strerror(errno));
  return {};
}

Status ProcessHandle::SignalGroup(int sig) const {
  if (fd_ < 0) return Fail(std::strerror(ESRCH));
  std::lock_guard lock(*mu_);
  if (reaped_) return Fail(std::strerror(ESRCH));
  if (::kill(-pid_, sig) != 0) return Fail(std::strerror(errno));
  return {};
}

bool ProcessHandle::HasEnded() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

namespace {

ExitStatus FromSigInfo(const siginfo_t& info) {
  ExitStatus s;
  if (info.si_code == CLD_EXITED) {
    s.code = info.si_status;
  } else {
    s.signal = info.si_status;
  }
  return s;
}

Result<ExitStatus> WaitChild(int fd, int options) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(fd), &info, WEXITED | options) == 0) {
      return FromSigInfo(info);
    }
    if (errno == EINTR) continue;
    return Fail(std::strerror(errno));
  }
}

}  // namespace

Result<ExitStatus> ProcessHandle::WaitEnded() const {
  if (fd_ < 0) return Fail(std::strerror(ECHILD));
  return WaitChild(fd_, WNOWAIT);
}

Result<ExitStatus> ProcessHandle::Reap() {
  if (fd_ < 0) return Fail(std::strerror(ECHILD));
  // Wait outside the lock, so that a group signal is never held up by a child that still runs.
  VORN_ASSIGN_OR_RETURN(ExitStatus ended, WaitChild(fd_, WNOWAIT));
  std::lock_guard lock(*mu_);
  if (reaped_) return ended;
  auto status = WaitChild(fd_, 0);
  reaped_ = true;
  return status;
}

namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    flags_ = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void NewProcessGroup() {
    posix_spawnattr_setpgroup(&attr_, 0);
    flags_ |= POSIX_SPAWN_SETPGROUP;
  }
  void OpenNull(int fd, int mode) {
    posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", mode, 0);
  }
  void Dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
  void ChangeFolder(const std::string& folder) {
    posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }

  // Returns the child's pid or the system error.
  // `extra_env`: variables given to the child beside (or in place of) the caller's own.
  Result<pid_t> Spawn(const std::string& path, const std::vector<std::string>& argv, bool search,
                      const std::vector<EnvEntry>& extra_env = {}) {
    posix_spawnattr_setflags(&attr_, static_cast<short>(flags_));
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<std::string> added;
    std::vector<char*> env;
    for (const auto& [name, value] : extra_env) added.push_back(name + "=" + value);
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const auto& a : added) {
        size_t name_end = a.find('=') + 1;
        replaced = replaced || entry.substr(0, name_end) == std::string_view(a).substr(0, name_end);
      }
      if (!replaced) env.push_back(*e);
    }
    for (auto& a : added) env.push_back(a.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    int rc = search ? posix_spawnp(&pid, path.c_str(), &actions_, &attr_, cargv.data(), env.data())
                    : posix_spawn(&pid, path.c_str(), &actions_, &attr_, cargv.data(), env.data());
    if (rc != 0) return Fail(std::strerror(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  int flags_ = 0;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Result<ExitStatus> RunDiscardingOutput(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("empty command");
  SpawnSetup setup;
  setup.OpenNull(1, O_WRONLY);
  setup.OpenNull(2, O_WRONLY);
  VORN_ASSIGN_OR_RETURN(pid_t pid, setup.Spawn(argv[0], argv, true));
  return WaitPid(pid);
}

Result<CapturedRun> RunCapturing(const std::vector<std::string>& argv) {
  if (argv.empty()) return Fail("empty command");
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Fail(std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return Fail(std::strerror(e));
  }
  SpawnSetup setup;
  setup.OpenNull(0, O_RDONLY);
  setup.Dup(out[1], 1);
  setup.Dup(err[1], 2);
  auto pid = setup.Spawn(argv[0], argv, argv[0].find('/') == std::string::npos);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (!pid) {
    CloseFd(out[0]);
    CloseFd(err[0]);
    return Fail(pid.error());
  }
  CapturedRun run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  VORN_ASSIGN_OR_RETURN(run.status, WaitPid(*pid));
  return run;
}

Result<PipedChild> SpawnWithPipes(const std::string& path, const std::vector<std::string>& args,
                                  const std::string& working_dir,
                                  const std::vector<EnvEntry>& extra_env) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Fail(std::strerror(errno));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return Fail(std::strerror(e));
  }
  SpawnSetup setup;
  setup.NewProcessGroup();
  if (!working_dir.empty()) setup.ChangeFolder(working_dir);
  setup.Dup(out[1], 1);
  setup.Dup(err[1], 2);
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = setup.Spawn(path, argv, false, extra_env);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (!pid) {
    CloseFd(out[0]);
    CloseFd(err[0]);
    return Fail(pid.error());
  }
  // Nobody reaps the child before the handle does, so the id still names it here.
  auto handle = ProcessHandle::Open(*pid);
  if (!handle) {
    ::kill(*pid, SIGKILL);  // still unreaped: the id is the child's
    (void)WaitPid(*pid);
    CloseFd(out[0]);
    CloseFd(err[0]);
    return Fail(handle.error());
  }
  return PipedChild{*std::move(handle), out[0], err[0]};
}

}  // namespace vorn::shell
