#include "internal/platform/base/socket_wait.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vorn {

SocketWait WaitForSocket(int fd, short events, std::chrono::steady_clock::time_point deadline,
                         const std::stop_token& stop, const std::atomic<bool>* closed) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kStopSlice{50};
  for (;;) {
    if (closed != nullptr && closed->load()) return SocketWait::kClosed;
    if (stop.stop_requested()) return SocketWait::kStopped;
    auto now = Clock::now();
    if (now >= deadline) return SocketWait::kTimedOut;
    auto slice = std::min<Clock::duration>(deadline - now, kStopSlice);
    pollfd p{fd, events, 0};
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    int r = ::poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return SocketWait::kPollFailed;
    }
    if (r > 0) return SocketWait::kReady;
  }
}

Status SendAll(int fd, std::string_view data, const std::function<Status()>& wait_writable,
               const std::function<Error()>& failed) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      VORN_TRY(wait_writable());
      continue;
    }
    return Fail(failed());
  }
  return {};
}

int ConnectBy(int fd, const sockaddr* addr, socklen_t len,
              std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stopped) {
  if (::connect(fd, addr, len) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  switch (WaitForSocket(fd, POLLOUT, deadline, std::stop_token{}, stopped)) {
    case SocketWait::kReady:
      break;
    case SocketWait::kTimedOut:
      return ETIMEDOUT;
    case SocketWait::kClosed:
    case SocketWait::kStopped:
      return ECANCELED;
    case SocketWait::kPollFailed:
      return errno;
  }
  int err = 0;
  socklen_t err_len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) return errno;
  return err;
}

Result<std::pair<int, uint16_t>> ListenOnLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Error e(std::string("cannot open a loopback port: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return tl::unexpected(std::move(e));
  }
  return std::make_pair(fd, ntohs(addr.sin_port));
}

namespace {

// The user owning the IPv4 socket whose local end is `local` and remote end `remote`, read from
// the kernel's socket table; nothing when no such socket is listed.
std::optional<unsigned long> SocketOwner(const sockaddr_in& local, const sockaddr_in& remote) {
  std::FILE* table = std::fopen("/proc/net/tcp", "re");
  if (table == nullptr) return std::nullopt;
  std::optional<unsigned long> owner;
  char line[512];
  while (std::fgets(line, sizeof line, table) != nullptr) {
    unsigned local_ip = 0, local_port = 0, remote_ip = 0, remote_port = 0, state = 0;
    unsigned long uid = 0;
    // "sl: local:port remote:port st tx:rx tr:when retrnsmt uid ...", addresses as the kernel
    // holds them (in its own byte order), ports in hex.
    if (std::sscanf(line, " %*u: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %lu", &local_ip, &local_port,
                    &remote_ip, &remote_port, &state, &uid) != 6) {
      continue;
    }
    if (local_ip == local.sin_addr.s_addr && local_port == ntohs(local.sin_port) &&
        remote_ip == remote.sin_addr.s_addr && remote_port == ntohs(remote.sin_port)) {
      owner = uid;
      break;
    }
  }
  std::fclose(table);
  return owner;
}

}  // namespace

int AcceptFromOwnUser(int listen_fd) {
  sockaddr_in peer{};
  socklen_t peer_len = sizeof peer;
  const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  sockaddr_in self{};
  socklen_t self_len = sizeof self;
  // The peer's socket is listed with the peer's address as its local end.
  std::optional<unsigned long> owner;
  if (peer.sin_family == AF_INET &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) == 0) {
    owner = SocketOwner(peer, self);
  }
  if (!owner || *owner != static_cast<unsigned long>(::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vorn
