#include "internal/platform/userdb/pg_relay.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/socket_wait.hpp"
#include "internal/platform/base/tls_error.hpp"

namespace vorn::userdb::internal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = size_t{64} << 10;

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The server `h` as libpq names one in its errors: "host", port 5432.
std::string Named(const PgTarget::Host& h) {
  return fmt::format("\"{}\", port {}", h.address.empty() ? h.name : h.address, h.port);
}

// A socket connected to `h` by `by`, or why not.
Result<int> Dial(const PgTarget::Host& h, Clock::time_point by, const std::atomic<bool>& stop) {
  const std::string& port = h.port;
  std::vector<std::pair<sockaddr_storage, socklen_t>> addrs;
  if (h.address.empty() && (h.name.starts_with('/') || h.name.starts_with('@'))) {
    sockaddr_un un{};
    un.sun_family = AF_UNIX;
    const std::string path = h.name + "/.s.PGSQL." + port;
    if (path.size() >= sizeof un.sun_path) return Failf("the socket path {} is too long", path);
    std::memcpy(un.sun_path, path.data(), path.size());
    if (un.sun_path[0] == '@') un.sun_path[0] = '\0';  // an abstract socket
    sockaddr_storage s{};
    std::memcpy(&s, &un, sizeof un);
    addrs.emplace_back(s, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                                 (path[0] == '@' ? 0 : 1)));
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    if (!h.address.empty()) hints.ai_flags = AI_NUMERICHOST;
    const std::string& host = h.address.empty() ? h.name : h.address;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return Failf("could not translate host name \"{}\" to address: {}", host, gai_strerror(rc));
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
      sockaddr_storage s{};
      std::memcpy(&s, a->ai_addr, a->ai_addrlen);
      addrs.emplace_back(s, a->ai_addrlen);
    }
    ::freeaddrinfo(found);
  }
  std::string why = "no address";
  for (const auto& [addr, len] : addrs) {
    int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int err = ConnectBy(fd, reinterpret_cast<const sockaddr*>(&addr), len, by, &stop);
    if (err == 0 && !stop.load()) return fd;
    why = std::strerror(err);
    CloseFd(fd);
  }
  return Fail(why);
}

// Waits until `fd` is ready for `events` by `by`; false when the time is up or the relay stops.
bool Await(int fd, short events, Clock::time_point by, const std::atomic<bool>& stop) {
  return WaitForSocket(fd, events, by, {}, &stop) == SocketWait::kReady;
}

// One side of the relayed connection: a plain socket, or a TLS connection over it.
struct Side {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  bool wants_write = false;  // the last TLS call waits for the socket to take bytes
  ~Side() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    CloseFd(fd);
  }
  // Whether bytes wait to be read (TLS may hold some already taken off the socket).
  bool Holds() const { return ssl != nullptr && SSL_has_pending(ssl) == 1; }
  // Reads some bytes into `into`; false at the end or on an error.
  bool Read(std::string& into) {
    char buf[kChunk];
    if (ssl == nullptr) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      into.append(buf, static_cast<size_t>(n));
      return n > 0;
    }
    ERR_clear_error();
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
    return n > 0 || Waits(n);
  }
  // Writes all of `data` unless the time is up or the relay stops; false then or on an error.
  bool Write(std::string_view data, const std::atomic<bool>& stop) {
    const auto never = Clock::now() + std::chrono::hours(24 * 365);
    while (!data.empty()) {
      if (ssl == nullptr) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          data.remove_prefix(static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        if (!Await(fd, POLLOUT, never, stop)) return false;
        continue;
      }
      ERR_clear_error();
      const int n = SSL_write(ssl, data.data(), static_cast<int>(std::min(data.size(), kChunk)));
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (!Waits(n) || !Await(fd, wants_write ? POLLOUT : POLLIN, never, stop)) return false;
    }
    return true;
  }
  bool Waits(int rc) {
    switch (SSL_get_error(ssl, rc)) {
      case SSL_ERROR_WANT_READ:
        wants_write = false;
        return true;
      case SSL_ERROR_WANT_WRITE:
        wants_write = true;
        return true;
      default:
        return false;
    }
  }
};

// Asks the server for TLS and sets it up as `t.sslmode` says; false (with `why`) when the
// connection cannot go on.
bool StartTls(Side& up, const PgTarget& t, const PgTarget::Host& h, Clock::time_point by,
              const std::atomic<bool>& stop, std::string& why) {
  if (t.sslmode == "disable" || t.sslmode == "allow" || h.name.starts_with('/') ||
      h.name.starts_with('@')) {
    return true;
  }
  // The SSLRequest: its length (8) and the code 1234 5679.
  static constexpr char kSslRequest[] = {0, 0, 0, 8, 0x04, static_cast<char>(0xd2), 0x16, 0x2f};
  if (!up.Write(std::string_view(kSslRequest, sizeof kSslRequest), stop)) {
    why = "the server closed the connection";
    return false;
  }
  char answer = 0;
  while (true) {
    if (!Await(up.fd, POLLIN, by, stop)) {
      why = "the server did not answer the request for TLS in time";
      return false;
    }
    const ssize_t n = ::recv(up.fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) break;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      why = "the server closed the connection";
      return false;
    }
  }
  if (answer != 'S') {
    if (answer == 'N' && t.sslmode == "prefer") return true;
    why = answer == 'N' ? "server does not support SSL, but SSL was required"
                        : "received invalid response to SSL negotiation";
    return false;
  }
  // As libpq does, CA certificates at hand check the server's whatever the mode.
  const bool verify =
      t.sslmode == "verify-ca" || t.sslmode == "verify-full" || !t.sslrootcert.empty();
  up.ctx = SSL_CTX_new(TLS_client_method());
  bool set = up.ctx != nullptr;
  if (set) {
    SSL_CTX_set_min_proto_version(up.ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(up.ctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    ERR_clear_error();
    if (verify) {
      set = t.sslrootcert == "system" || t.sslrootcert.empty()
                ? SSL_CTX_set_default_verify_paths(up.ctx) == 1
                : SSL_CTX_load_verify_locations(up.ctx, t.sslrootcert.c_str(), nullptr) == 1;
    }
    if (set && !t.sslcert.empty()) {
      set = SSL_CTX_use_certificate_chain_file(up.ctx, t.sslcert.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(up.ctx, (t.sslkey.empty() ? t.sslcert : t.sslkey).c_str(),
                                        SSL_FILETYPE_PEM) == 1;
    }
    up.ssl = set ? SSL_new(up.ctx) : nullptr;
    set = up.ssl != nullptr && SSL_set_fd(up.ssl, up.fd) == 1;
  }
  if (set) {
    SSL_set_connect_state(up.ssl);
    in6_addr ip{};
    const bool is_ip = ::inet_pton(AF_INET, h.name.c_str(), &ip) == 1 ||
                       ::inet_pton(AF_INET6, h.name.c_str(), &ip) == 1;
    if (!is_ip) set = SSL_set_tlsext_host_name(up.ssl, h.name.c_str()) == 1;
    if (set && t.sslmode == "verify-full") {
      SSL_set_hostflags(up.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      set = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(up.ssl), h.name.c_str()) == 1
                  : SSL_set1_host(up.ssl, h.name.c_str()) == 1;
    }
  }
  if (!set) {
    why = "could not set up TLS: " + TlsErrorText();
    return false;
  }
  while (true) {
    ERR_clear_error();
    const int rc = SSL_connect(up.ssl);
    if (rc == 1) return true;
    if (!up.Waits(rc)) break;
    if (!Await(up.fd, up.wants_write ? POLLOUT : POLLIN, by, stop)) {
      why = "the TLS handshake did not finish in time";
      return false;
    }
  }
  const long v = SSL_get_verify_result(up.ssl);
  why = v != X509_V_OK ? fmt::format("the server's certificate is not accepted: {}",
                                     X509_verify_cert_error_string(v))
                       : "the TLS handshake failed: " + TlsErrorText();
  return false;
}

}  // namespace

size_t PgFrameCheck::Feed(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size() && reason_.empty()) {
    if (body_left_ > 0 && key_wanted_) {
      key_[key_have_++] = static_cast<uint8_t>(bytes[at++]);
      --body_left_;
      key_wanted_ = key_have_ < sizeof key_;
      continue;
    }
    if (body_left_ > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(body_left_, bytes.size() - at));
      body_left_ -= n;
      at += n;
      continue;
    }
    header_[header_have_++] = static_cast<uint8_t>(bytes[at++]);
    if (header_have_ < sizeof header_) continue;
    header_have_ = 0;
    const uint64_t claimed = (uint64_t{header_[1]} << 24) | (uint64_t{header_[2]} << 16) |
                             (uint64_t{header_[3]} << 8) | uint64_t{header_[4]};
    if (claimed > bound_) {
      reason_ = fmt::format("the server's message claims {} bytes, more than the {} MiB bound",
                            claimed, bound_ >> 20);
      return at - 1;  // the header's last byte stays back: the client never reads the claim
    }
    body_left_ = claimed >= 4 ? claimed - 4 : 0;
    if (header_[0] == 'K' && claimed == 12) {  // BackendKeyData: the process id and its key
      key_have_ = 0;
      key_wanted_ = true;
    }
  }
  return at;
}

Result<std::unique_ptr<PgRelay>> PgRelay::Open(PgTarget target, std::chrono::milliseconds timeout) {
  if (target.hosts.empty()) return Fail("no server to connect to");
  std::unique_ptr<PgRelay> r(new PgRelay());
  r->target_ = std::move(target);
  VORN_ASSIGN_OR_RETURN(auto listening, ListenOnLoopback());
  r->listen_fd_ = listening.first;
  r->port_ = listening.second;
  r->thread_ = std::thread([relay = r.get(), by = Clock::now() + timeout] { relay->Run(by); });
  return r;
}

PgRelay::~PgRelay() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  CloseFd(listen_fd_);
}

std::string PgRelay::Reached() const {
  std::lock_guard lk(mu_);
  return Named(used_ != nullptr ? *used_ : target_.hosts.front());
}

std::string PgRelay::Fault() const {
  std::lock_guard lk(mu_);
  return fault_;
}

std::optional<std::string> PgFrameCheck::key() const {
  if (key_wanted_ || key_have_ != sizeof key_) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(key_), sizeof key_);
}

std::function<void()> PgRelay::Canceller() const {
  std::lock_guard lk(mu_);
  if (key_.empty() || used_ == nullptr) return nullptr;
  // The CancelRequest: its length (16), the code 1234 5678, the process id and its key.
  std::string request = std::string{0, 0, 0, 16, 0x04, static_cast<char>(0xd2), 0x16, 0x2e} + key_;
  return [host = *used_, request = std::move(request)] {
    const auto by = Clock::now() + kCancelWait;
    const std::atomic<bool> never{false};
    auto fd = Dial(host, by, never);
    if (!fd) return;
    Side s;
    s.fd = *fd;
    if (!s.Write(request, never)) return;
    // The server closes the connection once it has read the request.
    std::string sink;
    while (Await(s.fd, POLLIN, by, never) && s.Read(sink) && sink.size() < kChunk) {
    }
  };
}

void PgRelay::SetFault(std::string why) {
  std::lock_guard lk(mu_);
  if (fault_.empty()) fault_ = std::move(why);
}

void PgRelay::Run(Clock::time_point by) {
  // A TLS write to a server that hung up is an error of this thread, never the signal that would
  // end the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  Side up;
  std::string why;
  for (const PgTarget::Host& h : target_.hosts) {
    auto fd = Dial(h, by, stopping_);
    if (!fd) {
      why = fmt::format("connection to server at {} failed: {}", Named(h), fd.error().Text());
      continue;
    }
    up.fd = *fd;
    if (StartTls(up, target_, h, by, stopping_, why)) {
      std::lock_guard lk(mu_);
      used_ = &h;
      break;
    }
    why = fmt::format("connection to server at {} failed: {}", Named(h), why);
    SSL_free(std::exchange(up.ssl, nullptr));
    SSL_CTX_free(std::exchange(up.ctx, nullptr));
    CloseFd(up.fd);
  }
  if (up.fd < 0) {
    // The client's connection, dialed or not, ends with the port.
    SetFault(why);
    CloseFd(listen_fd_);
    return;
  }
  Side down;
  while (down.fd < 0 && Await(listen_fd_, POLLIN, by, stopping_)) {
    down.fd = AcceptFromOwnUser(listen_fd_);
  }
  CloseFd(listen_fd_);
  if (down.fd < 0) return;
  PgFrameCheck check(limits::kMaxAnswerBytes);
  std::string got;
  while (!stopping_.load()) {
    pollfd fds[2] = {{down.fd, POLLIN, 0}, {up.fd, POLLIN, 0}};
    if (!up.Holds() && ::poll(fds, 2, 100) <= 0) continue;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      got.clear();
      if (!down.Read(got) || !up.Write(got, stopping_)) return;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 || up.Holds()) {
      got.clear();
      const bool alive = up.Read(got);
      const size_t pass = check.Feed(got);
      if (auto key = check.key()) {
        std::lock_guard lk(mu_);
        key_ = *key;
      }
      if (!down.Write(std::string_view(got).substr(0, pass), stopping_)) return;
      if (check.over()) {
        SetFault(check.reason());
        return;
      }
      if (!alive) return;
    }
  }
}

}  // namespace vorn::userdb::internal
