#include "internal/core/security/tlsconfig/client_socket.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/socket_wait.hpp"

namespace vorn::core::tlsconfig {
namespace {

using Clock = ClientSocket::Clock;

std::string SysText(std::string_view what) {
  return fmt::format("{}: {}", what, std::strerror(errno));
}

std::string SslText(std::string_view what) {
  unsigned long e = ERR_get_error();
  char buf[256] = {};
  if (e != 0) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return e != 0 ? fmt::format("{}: {}", what, buf) : std::string(what);
}

}  // namespace

ClientSocket::~ClientSocket() {
  if (ssl != nullptr) SSL_free(ssl);
  if (ctx != nullptr) SSL_CTX_free(ctx);
  if (fd >= 0) ::close(fd);
}

Status ClientSocket::Wait(short events, Clock::time_point deadline, std::stop_token stop) {
  switch (WaitForSocket(fd, events, deadline, stop)) {
    case SocketWait::kReady:
      return {};
    case SocketWait::kStopped:
    case SocketWait::kClosed:
      return Fail(kErrCanceled);
    case SocketWait::kTimedOut:
      return Fail(kErrIdle);
    case SocketWait::kPollFailed:
      break;
  }
  return Fail(SysText("poll"));
}

Status ClientSocket::WaitSsl(int rc, std::string_view what, Clock::time_point deadline,
                             std::stop_token stop) {
  switch (SSL_get_error(ssl, rc)) {
    case SSL_ERROR_WANT_READ:
      return Wait(POLLIN, deadline, stop);
    case SSL_ERROR_WANT_WRITE:
      return Wait(POLLOUT, deadline, stop);
    case SSL_ERROR_ZERO_RETURN:
      return Fail("connection closed by the server");
    default:
      return Fail(SslText(what));
  }
}

Status ClientSocket::Write(std::string_view data, Clock::time_point deadline,
                           std::stop_token stop) {
  if (ssl == nullptr) {
    return SendAll(
        fd, data, [&] { return Wait(POLLOUT, deadline, stop); },
        [] { return Error(SysText("write")); });
  }
  while (!data.empty()) {
    int n = SSL_write(ssl, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)));
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    VORN_TRY(WaitSsl(n, "tls write", deadline, stop));
  }
  return {};
}

Status ClientSocket::Read(char* out, size_t n, Clock::time_point deadline, std::stop_token stop) {
  bool any = false;
  while (n > 0) {
    ssize_t r;
    if (ssl != nullptr) {
      int got = SSL_read(ssl, out, static_cast<int>(std::min<size_t>(n, 1 << 20)));
      if (got <= 0) {
        auto st = WaitSsl(got, "tls read", deadline, stop);
        if (!st) return any && st.error().Is(kErrIdle) ? Fail("i/o timeout inside a frame") : st;
        continue;
      }
      r = got;
    } else {
      r = ::recv(fd, out, n, 0);
      if (r == 0) return Fail("connection closed by the server");
      if (r < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return Fail(SysText("read"));
        }
        auto st = Wait(POLLIN, deadline, stop);
        if (!st) return any && st.error().Is(kErrIdle) ? Fail("i/o timeout inside a frame") : st;
        continue;
      }
    }
    any = true;
    out += r;
    n -= static_cast<size_t>(r);
  }
  return {};
}

Result<std::unique_ptr<ClientSocket>> DialClientSocket(const std::string& host,
                                                       const std::string& port,
                                                       const ClientTLSConfig* tls,
                                                       Clock::time_point deadline,
                                                       std::stop_token stop) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return Failf("dial tcp {}:{}: {}", host, port, gai_strerror(rc));
  }
  std::string last = "no address";
  auto s = std::make_unique<ClientSocket>();
  for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = SysText("socket");
      continue;
    }
    s->fd = fd;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      auto st = s->Wait(POLLOUT, deadline, stop);
      int err = 0;
      socklen_t len = sizeof err;
      if (st && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) break;
      last = st ? std::string(std::strerror(err)) : st.error().Text();
    } else {
      last = std::strerror(errno);
    }
    ::close(fd);
    s->fd = -1;
  }
  ::freeaddrinfo(res);
  if (s->fd < 0) return Failf("dial tcp {}:{}: {}", host, port, last);
  int one = 1;
  ::setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (tls == nullptr) return s;

  s->ctx = SSL_CTX_new(TLS_client_method());
  if (s->ctx == nullptr) return Fail(SslText("tls"));
  VORN_TRY(ApplyToSslCtx(s->ctx, *tls));
  s->ssl = SSL_new(s->ctx);
  if (s->ssl == nullptr) return Fail(SslText("tls"));
  VORN_TRY(ApplyToSsl(s->ssl, *tls, host));
  SSL_set_fd(s->ssl, s->fd);
  for (;;) {
    int rc = SSL_connect(s->ssl);
    if (rc == 1) break;
    VORN_TRY(s->WaitSsl(rc, "tls handshake", deadline, stop));
  }
  VORN_TRY(CheckPeerCertificate(s->ssl));
  return s;
}

}  // namespace vorn::core::tlsconfig
