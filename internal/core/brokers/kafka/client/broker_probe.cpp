#include "internal/core/brokers/kafka/client/broker_probe.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/socket_wait.hpp"

namespace vorn::kafka::client {
namespace {

using Clock = std::chrono::steady_clock;
// Opening a connection is bounded by this (socket.connection.setup.timeout.ms); so is the probe,
// which keeps to the call's own limit when that ends first.
constexpr auto kProbeLimit = std::chrono::seconds(10);
// The SASL answers are small: one larger than this is left to librdkafka.
constexpr size_t kMaxSaslAnswer = 64 * 1024;

constexpr int16_t kMetadata = 3, kSaslHandshake = 17, kSaslAuthenticate = 36;

void PutI16(std::string& out, int16_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}
void PutI32(std::string& out, int32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}
int32_t GetI32(const unsigned char* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

// A request of header version 1: size, api key, version, correlation id, client id, then `body`.
std::string Request(int16_t key, int16_t version, int32_t id, std::string_view body) {
  std::string r;
  PutI32(r, 0);
  PutI16(r, key);
  PutI16(r, version);
  PutI32(r, id);
  constexpr std::string_view kClientId = "vorn";
  PutI16(r, static_cast<int16_t>(kClientId.size()));
  r += kClientId;
  r += body;
  const auto size = static_cast<int32_t>(r.size() - 4);
  for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
  return r;
}

// One connection to a bootstrap server; every step fails as "no answer" (false / nullopt), and
// so does each once the deadline has passed or the stop is requested.
class ProbeConnection {
 public:
  ProbeConnection(Clock::time_point deadline, std::stop_token stop)
      : deadline_(deadline), stop_(std::move(stop)) {}
  ~ProbeConnection() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  ProbeConnection(const ProbeConnection&) = delete;
  ProbeConnection& operator=(const ProbeConnection&) = delete;

  bool Dial(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0) return false;
    for (addrinfo* a = res; a != nullptr && fd_ < 0; a = a->ai_next) {
      fd_ = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd_ < 0) continue;
      if (ConnectBy(fd_, a->ai_addr, a->ai_addrlen, deadline_, stop_) == 0) break;
      ::close(fd_);
      fd_ = -1;
    }
    ::freeaddrinfo(res);
    return fd_ >= 0;
  }

  bool StartTls(const core::tlsconfig::ClientTLSConfig& cfg, const std::string& host) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr || !core::tlsconfig::ApplyToSslCtx(ctx_, cfg)) return Clear(false);
    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr || !core::tlsconfig::ApplyToSsl(ssl_, cfg, host)) return Clear(false);
    SSL_set_fd(ssl_, fd_);
    for (int rc; (rc = SSL_connect(ssl_)) != 1;) {
      if (!WaitSsl(rc)) return Clear(false);
    }
    return Clear(static_cast<bool>(core::tlsconfig::CheckPeerCertificate(ssl_)));
  }

  bool Send(std::string_view data) {
    if (ssl_ == nullptr) {
      return static_cast<bool>(SendAll(
          fd_, data, [&]() -> Status { return Wait(POLLOUT) ? Status{} : Fail("timed out"); },
          [] { return Error("send failed"); }));
    }
    while (!data.empty()) {
      const int n = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
      } else if (!WaitSsl(n)) {
        return Clear(false);
      }
    }
    return true;
  }

  bool Read(unsigned char* out, size_t n) {
    while (n > 0) {
      ssize_t got;
      if (ssl_ != nullptr) {
        got = SSL_read(ssl_, out, static_cast<int>(n));
        if (got <= 0 && !WaitSsl(static_cast<int>(got))) return Clear(false);
      } else {
        got = ::recv(fd_, out, n, 0);
        if (got == 0) return false;
        if (got < 0 && ((errno != EAGAIN && errno != EINTR) || !Wait(POLLIN))) return false;
      }
      if (got > 0) {
        out += got;
        n -= static_cast<size_t>(got);
      }
    }
    return true;
  }

  // The answer to the request with `id`: its size (at most `max`) and correlation id are read,
  // then the first `want` bytes of its body (all of it when `want` is 0; the connection is only
  // used on after a whole answer).
  std::optional<std::string> Answer(int32_t id, size_t max, size_t want = 0) {
    unsigned char head[8];
    if (!Read(head, sizeof head)) return std::nullopt;
    const int32_t size = GetI32(head);
    if (size < 4 || static_cast<size_t>(size) > max || GetI32(head + 4) != id) return std::nullopt;
    const size_t body = static_cast<size_t>(size) - 4;
    if (want == 0) want = body;
    if (want > body) return std::nullopt;
    std::string out(want, '\0');
    if (!Read(reinterpret_cast<unsigned char*>(out.data()), want)) return std::nullopt;
    return out;
  }

 private:
  bool Wait(short events) {
    return WaitForSocket(fd_, events, deadline_, stop_) == SocketWait::kReady;
  }
  bool WaitSsl(int rc) {
    switch (SSL_get_error(ssl_, rc)) {
      case SSL_ERROR_WANT_READ:
        return Wait(POLLIN);
      case SSL_ERROR_WANT_WRITE:
        return Wait(POLLOUT);
      default:
        return false;
    }
  }
  // The TLS layer's queued errors are not left to the next user of this thread.
  static bool Clear(bool ok) {
    ERR_clear_error();
    return ok;
  }

  Clock::time_point deadline_;
  std::stop_token stop_;
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

// SaslHandshake v1 and SaslAuthenticate v0 with a PLAIN login; false when either is refused.
bool LoginPlain(ProbeConnection& c, const SaslCredentials& cred) {
  std::string mech;
  PutI16(mech, 5);
  mech += "PLAIN";
  if (!c.Send(Request(kSaslHandshake, 1, 1, mech))) return false;
  auto hs = c.Answer(1, kMaxSaslAnswer);
  if (!hs || hs->size() < 2 || (*hs)[0] != 0 || (*hs)[1] != 0) return false;
  std::string token;
  token.push_back('\0');
  token += cred.username;
  token.push_back('\0');
  token += cred.password;
  std::string body;
  PutI32(body, static_cast<int32_t>(token.size()));
  body += token;
  std::fill(token.begin(), token.end(), '\0');
  std::string frame = Request(kSaslAuthenticate, 0, 2, body);
  std::fill(body.begin(), body.end(), '\0');
  const bool sent = c.Send(frame);
  std::fill(frame.begin(), frame.end(), '\0');
  if (!sent) return false;
  auto auth = c.Answer(2, kMaxSaslAnswer);
  return auth && auth->size() >= 2 && (*auth)[0] == 0 && (*auth)[1] == 0;
}

// The broker count the server's metadata lists, or nothing when it gave none.
std::optional<size_t> BrokerCount(const ConnectionSettings& s, const std::string& server,
                                  Clock::time_point deadline, const std::stop_token& stop) {
  const size_t colon = server.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = server.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  ProbeConnection c(deadline, stop);
  if (!c.Dial(host, server.substr(colon + 1))) return std::nullopt;
  if (s.tls && !c.StartTls(*s.tls, host)) return std::nullopt;
  if (!s.sasl_mechanism.empty() && !LoginPlain(c, s.sasl)) return std::nullopt;  // PLAIN only
  // Metadata v1 for an empty topic list (not null, which asks for every topic).
  std::string body;
  PutI32(body, 0);
  if (!c.Send(Request(kMetadata, 1, 3, body))) return std::nullopt;
  auto head = c.Answer(3, kMaxAnswerBytes, 4);
  if (!head) return std::nullopt;
  const int32_t n = GetI32(reinterpret_cast<const unsigned char*>(head->data()));
  if (n < 0) return std::nullopt;
  return static_cast<size_t>(n);
}

}  // namespace

std::string TooManyBrokersText(size_t listed) {
  return fmt::format("the cluster lists {} brokers, more than the {} the client connects to",
                     listed, kMaxClusterBrokers);
}

Status ProbeBrokerCount(const ConnectionSettings& settings, const std::stop_token& stop,
                        Clock::time_point deadline) {
  // A login other than PLAIN (SCRAM) is librdkafka's own: no server is dialled for it.
  if (!settings.sasl_mechanism.empty() && settings.sasl_mechanism != "PLAIN") return {};
  deadline = std::min(deadline, Clock::now() + kProbeLimit);
  for (const auto& server : settings.bootstrap_servers) {
    if (server.empty() || stop.stop_requested()) continue;
    auto n = BrokerCount(settings, server, deadline, stop);
    if (!n) continue;
    if (*n > kMaxClusterBrokers) return Fail(TooManyBrokersText(*n));
    return {};
  }
  return {};
}

}  // namespace vorn::kafka::client
