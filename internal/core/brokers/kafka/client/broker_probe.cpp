#include "internal/core/brokers/kafka/client/broker_probe.hpp"

#include <fmt/format.h>
#include <openssl/err.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "internal/core/brokers/kafka/client/port.hpp"
#include "internal/core/security/tlsconfig/client_socket.hpp"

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

  bool Dial(const std::string& host, const std::string& port,
            const core::tlsconfig::ClientTLSConfig* tls) {
    auto s = core::tlsconfig::DialClientSocket(host, port, tls, deadline_, stop_);
    if (s) socket_ = std::move(*s);
    return Clear(static_cast<bool>(s));
  }

  bool Send(std::string_view data) {
    return Clear(static_cast<bool>(socket_->Write(data, deadline_, stop_)));
  }

  bool Read(unsigned char* out, size_t n) {
    return Clear(
        static_cast<bool>(socket_->Read(reinterpret_cast<char*>(out), n, deadline_, stop_)));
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
  // The TLS layer's queued errors are not left to the next user of this thread.
  static bool Clear(bool ok) {
    ERR_clear_error();
    return ok;
  }

  Clock::time_point deadline_;
  std::stop_token stop_;
  std::unique_ptr<core::tlsconfig::ClientSocket> socket_;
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
  if (!c.Dial(host, server.substr(colon + 1), s.tls ? &*s.tls : nullptr)) return std::nullopt;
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
