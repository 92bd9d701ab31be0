#include "internal/core/brokers/nats/client/relay.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/socket_wait.hpp"
#include "internal/platform/base/tls_error.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::nats::client {
namespace {

// Bytes held for one direction before the relay stops reading its source.
constexpr size_t kChunk = size_t{64} << 10;

bool Blank(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A line's verb in upper case, and the rest of the line.
std::pair<std::string, std::string_view> SplitVerb(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && !Blank(line[end])) ++end;
  return {Upper(line.substr(0, end)), line.substr(end)};
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Blank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !Blank(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The TLS settings of each set of CA certificates ("": the system's), made on first use.
class TlsContexts {
 public:
  TlsContexts() = default;
  TlsContexts(const TlsContexts&) = delete;
  TlsContexts& operator=(const TlsContexts&) = delete;
  ~TlsContexts() {
    for (auto& [file, ctx] : contexts_) SSL_CTX_free(ctx);
  }
  // The settings for `ca_file`, with a reference for the caller.
  Result<SSL_CTX*> Get(const std::string& ca_file);

 private:
  std::mutex mu_;
  std::map<std::string, SSL_CTX*> contexts_;
};

Result<SSL_CTX*> TlsContexts::Get(const std::string& ca_file) {
  std::lock_guard lk(mu_);
  SSL_CTX*& ctx = contexts_[ca_file];
  if (ctx == nullptr) {
    SSL_CTX* made = SSL_CTX_new(TLS_client_method());
    if (made == nullptr) {
      contexts_.erase(ca_file);
      return Fail("nats: cannot set up TLS");
    }
    SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION);
    SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(made, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ERR_clear_error();
    const int loaded = ca_file.empty()
                           ? SSL_CTX_set_default_verify_paths(made)
                           : SSL_CTX_load_verify_locations(made, ca_file.c_str(), nullptr);
    if (loaded != 1) {
      SSL_CTX_free(made);
      contexts_.erase(ca_file);
      return Failf("nats: cannot read the CA certificates {}: {}",
                   ca_file.empty() ? std::string("of the system") : ca_file, TlsErrorText());
    }
    ctx = made;
  }
  SSL_CTX_up_ref(ctx);
  return ctx;
}

}  // namespace

ServerStreamCheck::Verdict ServerStreamCheck::Feed(std::string_view bytes) {
  while (!bytes.empty() && verdict_ == Verdict::kFine) {
    switch (state_) {
      case State::kLine: {
        const size_t nl = bytes.find('\n');
        const size_t take = nl == std::string_view::npos ? bytes.size() : nl;
        if (line_.size() + take > kMaxControlLine) {
          OverBound(
              fmt::format("nats: the server sent a line of more than {} bytes", kMaxControlLine));
          break;
        }
        line_.append(bytes.substr(0, take));
        if (nl == std::string_view::npos) {
          seen_ += take;
          return verdict_;
        }
        bytes.remove_prefix(nl + 1);
        seen_ += nl + 1;
        std::string line = std::move(line_);
        line_.clear();
        Line(line);
        // A message's line goes out with its payload; any other line at once.
        if (state_ == State::kLine && verdict_ != Verdict::kOverBound) released_ = seen_;
        break;
      }
      case State::kPayload: {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(payload_left_, bytes.size()));
        if (header_left_ > 0) {
          const size_t h = static_cast<size_t>(std::min<uint64_t>(header_left_, n));
          header_.append(bytes.substr(0, h));
          header_left_ -= h;
          if (header_left_ == 0) {
            blocks_.emplace_back(std::move(header_reply_), std::move(header_));
            header_reply_.clear();
            header_.clear();
          }
        }
        payload_left_ -= n;
        bytes.remove_prefix(n);
        seen_ += n;
        if (payload_left_ == 0) state_ = State::kAfterPayload;
        break;
      }
      case State::kAfterPayload:
        // The client takes the byte after a payload as its end, then skips to the line's end.
        bytes.remove_prefix(1);
        released_ = ++seen_;
        state_ = State::kToLineEnd;
        break;
      case State::kToLineEnd: {
        const size_t nl = bytes.find('\n');
        const size_t take = nl == std::string_view::npos ? bytes.size() : nl + 1;
        bytes.remove_prefix(take);
        released_ = seen_ += take;
        if (nl != std::string_view::npos) state_ = State::kLine;
        break;
      }
    }
  }
  return verdict_;
}

void ServerStreamCheck::OverBound(std::string reason) {
  verdict_ = Verdict::kOverBound;
  reason_ = std::move(reason);
}

void ServerStreamCheck::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto [verb, rest] = SplitVerb(line);
  if (verb != "MSG" && verb != "HMSG") return;
  // The client reads a carriage return inside the line differently as the line comes in one
  // read or in several; no server sends one.
  const std::vector<std::string_view> words = Words(rest);
  const bool readable = rest.find('\r') == std::string_view::npos && !words.empty() &&
                        std::all_of(words.back().begin(), words.back().end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
  if (!readable) {
    OverBound("nats: the server sent a message line that cannot be read");
    return;
  }
  const std::string_view size = words.back();
  if (size.size() > 19) {
    OverBound(
        fmt::format("nats: the server announced a message of more than {} bytes, over the "
                    "limit of {} bytes",
                    "9999999999999999999", limits::kMaxAnswerBytes));
    return;
  }
  uint64_t n = 0;
  for (char c : size) n = n * 10 + static_cast<uint64_t>(c - '0');
  if (n > limits::kMaxAnswerBytes) {
    OverBound(
        fmt::format("nats: the server announced a message of {} bytes, over the limit of {} bytes",
                    n, limits::kMaxAnswerBytes));
    return;
  }
  payload_left_ = n;
  state_ = n > 0 ? State::kPayload : State::kAfterPayload;
  // "HMSG subject sid reply header-bytes total-bytes": a delivery's header block is kept.
  if (verb == "HMSG" && words.size() == 5 && words[2].starts_with("$JS.ACK.") &&
      words[3].size() <= 19 &&
      std::all_of(words[3].begin(), words[3].end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t h = 0;
    for (char c : words[3]) h = h * 10 + static_cast<uint64_t>(c - '0');
    if (h > 0 && h <= n) {
      header_left_ = h;
      header_reply_ = std::string(words[2]);
    }
  }
}

Result<Greeting> ReadGreeting(std::string_view line, bool tls_address) {
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::optional<json::Value> info;
  if (const auto [verb, rest] = SplitVerb(text); verb == "INFO") {
    if (auto v = json::ParseAnswer(rest); v && v->is_object()) info = std::move(*v);
  }
  const json::Value* asked = info ? info->Find("tls_required") : nullptr;
  const bool tls = tls_address || (asked != nullptr && asked->is_bool() && asked->bool_value());
  if (!tls) return Greeting{false, std::string(line)};
  if (!info || asked == nullptr || !asked->is_bool() || !asked->bool_value()) {
    return Fail("nats: the server does not offer TLS, which its tls:// address asks for");
  }
  info->Set("tls_required", json::Value::Bool(false));
  json::Writer w;
  VORN_TRY(json::ToJson(w, *info));
  return Greeting{true, "INFO " + w.Take() + "\r\n"};
}

std::string RelayLink::Fault() const {
  std::lock_guard lk(mu_);
  return fault_;
}

void RelayLink::Abandon() {
  std::lock_guard lk(mu_);
  abandoned_ = true;
}

std::optional<std::string> RelayLink::TakeHeaderBlock(const std::string& reply) {
  std::lock_guard lk(mu_);
  auto it = blocks_.find(reply);
  if (it == blocks_.end()) return std::nullopt;
  std::string block = std::move(it->second);
  blocks_.erase(it);
  block_bytes_ -= block.size();
  return block;
}

void RelayLink::HoldHeaderBlock(std::string reply, std::string block) {
  std::lock_guard lk(mu_);
  block_bytes_ += block.size();
  if (auto [it, fresh] = blocks_.try_emplace(reply, std::move(block)); !fresh) {
    block_bytes_ -= it->second.size();
    it->second = std::move(block);
  }
  block_order_.push_back(std::move(reply));
  while (block_bytes_ > kMaxHeldHeaderBytes && !block_order_.empty()) {
    if (auto it = blocks_.find(block_order_.front()); it != blocks_.end()) {
      block_bytes_ -= it->second.size();
      blocks_.erase(it);
    }
    block_order_.pop_front();
  }
  if (block_order_.size() > 2 * blocks_.size() + 64) {
    std::erase_if(block_order_, [&](const std::string& r) { return !blocks_.contains(r); });
  }
}

// One relayed connection: the loopback port until the client dials it, then the two sockets.
struct Pipe {
  // The server's greeting is read first; with TLS the handshake follows; then bytes flow.
  enum class Phase { kGreeting, kHandshake, kOpen };
  std::shared_ptr<RelayLink> link;
  int listen_fd = -1;
  int down_fd = -1;   // the client's side
  int up_fd = -1;     // the server's side
  std::string host;   // the host the server's certificate must name
  std::string where;  // "host:port" of the server, for errors
  bool tls_address = false;
  // Where the TLS settings come from once the connection goes to TLS.
  TlsContexts* contexts = nullptr;
  std::string ca_file;
  std::chrono::milliseconds timeout{0};
  std::chrono::steady_clock::time_point dial_by;
  std::chrono::steady_clock::time_point handshake_by;
  Phase phase = Phase::kGreeting;
  std::string greeting;          // the server's bytes up to the end of its first line
  std::string info;              // the greeting the client gets once the handshake is over
  SSL_CTX* ctx = nullptr;        // once the connection goes to TLS
  SSL* ssl = nullptr;            // once the connection is in TLS
  bool tls_wants_write = false;  // the last TLS call waits for the server's socket to take bytes
  size_t tls_pending_write = 0;  // bytes of `to_up` a TLS write that has to be repeated took
  // The server's bytes not yet written to the client, oldest first, from stream offset `written`;
  // those before `check.released()` may go.
  std::deque<std::string> from_server;
  uint64_t written = 0;
  std::string to_up;
  bool up_ended = false;  // nothing more is read from the server
  ServerStreamCheck check;
  uint64_t Sendable() const { return check.released() - written; }
  // Whether the TLS layer holds bytes of the server's already read from its socket.
  bool TlsHolds() const {
    return ssl != nullptr && phase == Phase::kOpen && !up_ended && Sendable() < kChunk &&
           SSL_has_pending(ssl) == 1;
  }
  void SetFault(std::string why) const {
    std::lock_guard lk(link->mu_);
    if (link->fault_.empty()) link->fault_ = std::move(why);
  }
  ~Pipe() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    CloseFd(listen_fd);
    CloseFd(down_fd);
    CloseFd(up_fd);
  }
};

struct Relay::Impl {
  std::mutex mu;
  std::vector<std::unique_ptr<Pipe>> incoming;
  TlsContexts contexts;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;

  void Wake() const {
    const uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
  void Run();
  // Moves what can move; false once the pipe is over.
  static bool Step(Pipe& p, short down_events, short up_events);
};

namespace {

// Writes what `from` holds to `fd`; false on an error.
bool WriteSome(int fd, std::string& from) {
  if (from.empty()) return true;
  const ssize_t n = ::send(fd, from.data(), from.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  from.erase(0, static_cast<size_t>(n));
  return true;
}

// Reads the server's decrypted bytes into `into` (up to kChunk held); false at their end.
bool TlsReadSome(Pipe& p, std::string& into) {
  char buf[kChunk];
  const size_t room = kChunk - std::min(kChunk, into.size());
  if (room == 0) return true;
  ERR_clear_error();
  const int n = SSL_read(p.ssl, buf, static_cast<int>(room));
  if (n > 0) {
    p.tls_wants_write = false;
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  return TlsWaits(p.ssl, n, p.tls_wants_write);
}

// Writes what `p.to_up` holds to the server through TLS; false on an error.
bool TlsWriteSome(Pipe& p) {
  if (p.to_up.empty()) return true;
  // A write that waited is repeated with the same bytes.
  const size_t len =
      p.tls_pending_write > 0 ? p.tls_pending_write : std::min(p.to_up.size(), kChunk);
  ERR_clear_error();
  const int n = SSL_write(p.ssl, p.to_up.data(), static_cast<int>(len));
  if (n > 0) {
    p.tls_pending_write = 0;
    p.tls_wants_write = false;
    p.to_up.erase(0, static_cast<size_t>(n));
    return true;
  }
  p.tls_pending_write = len;
  return TlsWaits(p.ssl, n, p.tls_wants_write);
}

// Hands the server's bytes `got` on, as far as the bounds let them go.
void FromServer(Pipe& p, std::string got) {
  if (got.empty()) return;
  if (p.check.Feed(got) == ServerStreamCheck::Verdict::kOverBound) {
    // The frames before the one over the bound still go; nothing after them.
    p.SetFault(p.check.reason());
    p.up_ended = true;
  }
  for (auto& [reply, block] : p.check.TakeHeaderBlocks()) {
    p.link->HoldHeaderBlock(std::move(reply), std::move(block));
  }
  p.from_server.push_back(std::move(got));
}

// Sets the TLS connection up to check the server's certificate against the host of the
// address: its IP address, or its name (also sent as the server name); false when it cannot.
bool StartTls(Pipe& p) {
  if (p.ctx == nullptr) {
    auto ctx = p.contexts->Get(p.ca_file);
    if (!ctx) {
      p.SetFault(ctx.error().Text());
      return false;
    }
    p.ctx = *ctx;
  }
  p.ssl = SSL_new(p.ctx);
  bool set = p.ssl != nullptr && SSL_set_fd(p.ssl, p.up_fd) == 1;
  if (set) {
    SSL_set_connect_state(p.ssl);
    set = SetTlsPeer(p.ssl, p.host, true);
  }
  if (!set) {
    p.SetFault(fmt::format("nats: cannot set up TLS to check {}: {}", p.where, TlsErrorText()));
  }
  return set;
}

// Goes on with the TLS handshake; false once it failed.
bool Handshake(Pipe& p) {
  ERR_clear_error();
  const int rc = SSL_connect(p.ssl);
  if (rc == 1) {
    p.phase = Pipe::Phase::kOpen;
    p.tls_wants_write = false;
    FromServer(p, std::move(p.info));
    return true;
  }
  if (TlsWaits(p.ssl, rc, p.tls_wants_write)) return true;
  const std::string refusal = CertificateRefusal(p.ssl);
  p.SetFault(fmt::format("nats: the TLS handshake with {} failed: {}", p.where,
                         refusal.empty() ? TlsErrorText() : refusal));
  return false;
}

// Reads the server's first line and decides how the connection goes on; false once it failed.
bool Greet(Pipe& p) {
  const bool alive = ReadSome(p.up_fd, p.greeting, kMaxControlLine + 1);
  const size_t nl = p.greeting.find('\n');
  if (nl == std::string::npos && alive && p.greeting.size() <= kMaxControlLine) return true;
  if (nl == std::string::npos && !p.tls_address) {
    // No whole line: the bounds and the client read what came.
    p.phase = Pipe::Phase::kOpen;
    p.up_ended = !alive;
    FromServer(p, std::move(p.greeting));
    return true;
  }
  if (nl == std::string::npos) {
    p.SetFault(
        p.greeting.size() > kMaxControlLine
            ? fmt::format("nats: the server sent a line of more than {} bytes", kMaxControlLine)
            : std::string("nats: the server closed the connection before its greeting"));
    return false;
  }
  auto greeting = ReadGreeting(std::string_view(p.greeting).substr(0, nl + 1), p.tls_address);
  if (!greeting) {
    p.SetFault(greeting.error().Text());
    return false;
  }
  if (!greeting->tls) {
    p.phase = Pipe::Phase::kOpen;
    p.up_ended = !alive;
    FromServer(p, std::move(p.greeting));
    return true;
  }
  if (p.greeting.size() > nl + 1) {
    p.SetFault(fmt::format("nats: the server {} sent data before the TLS handshake", p.where));
    return false;
  }
  if (!alive) {
    p.SetFault(
        fmt::format("nats: the TLS handshake with {} failed: the server closed the "
                    "connection",
                    p.where));
    return false;
  }
  p.info = std::move(greeting->line);
  p.greeting.clear();
  p.phase = Pipe::Phase::kHandshake;
  return StartTls(p) && Handshake(p);
}

}  // namespace

bool Relay::Impl::Step(Pipe& p, short down_events, short up_events) {
  constexpr short kEnd = POLLHUP | POLLERR;
  if ((down_events & kEnd) != 0 && (down_events & POLLIN) == 0) return false;
  if ((down_events & POLLIN) != 0 && !ReadSome(p.down_fd, p.to_up, kChunk)) return false;
  switch (p.phase) {
    case Pipe::Phase::kGreeting:
      if (up_events != 0 && !Greet(p)) return false;
      break;
    case Pipe::Phase::kHandshake:
      if (up_events != 0 && !Handshake(p)) return false;
      break;
    case Pipe::Phase::kOpen:
      if ((up_events & kEnd) != 0 && (up_events & POLLIN) == 0) p.up_ended = true;
      // A TLS read that waited for the socket to take bytes goes on when it can.
      if (((up_events & POLLIN) != 0 ||
           (p.ssl != nullptr && p.tls_wants_write && (up_events & POLLOUT) != 0)) &&
          !p.up_ended) {
        std::string got;
        const bool alive = p.ssl != nullptr ? TlsReadSome(p, got) : ReadSome(p.up_fd, got, kChunk);
        if (!alive) p.up_ended = true;
        FromServer(p, std::move(got));
      }
      break;
  }
  while (p.Sendable() > 0 && !p.from_server.empty()) {
    std::string& front = p.from_server.front();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(front.size(), p.Sendable()));
    const ssize_t sent = ::send(p.down_fd, front.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (sent <= 0) return false;
    p.written += static_cast<uint64_t>(sent);
    if (static_cast<size_t>(sent) == front.size()) {
      p.from_server.pop_front();
    } else {
      front.erase(0, static_cast<size_t>(sent));
    }
  }
  // The client's bytes go once the server is known (and, with TLS, checked).
  if (p.phase == Pipe::Phase::kOpen) {
    if (!(p.ssl != nullptr ? TlsWriteSome(p) : WriteSome(p.up_fd, p.to_up))) return false;
  }
  // A message the server left unfinished never reaches the client.
  return !(p.up_ended && p.Sendable() == 0);
}

namespace {

// The events to wait for on the server's socket.
short UpEvents(const Pipe& p) {
  switch (p.phase) {
    case Pipe::Phase::kGreeting:
      return POLLIN;
    case Pipe::Phase::kHandshake:
      return p.tls_wants_write ? POLLOUT : POLLIN;
    case Pipe::Phase::kOpen:
      break;
  }
  short up = !p.up_ended && p.Sendable() < kChunk ? POLLIN : 0;
  if (!p.to_up.empty()) up |= POLLOUT;
  if (p.ssl != nullptr) {
    if (p.tls_wants_write) up |= POLLOUT;
    if (p.tls_pending_write > 0 && !p.tls_wants_write) up |= POLLIN;
  }
  return up;
}

}  // namespace

void Relay::Impl::Run() {
  // OpenSSL writes to a server that hung up with write(2): an error for this thread, never the
  // signal that would end the process (every TLS call is made here).
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::vector<std::unique_ptr<Pipe>> pipes;
  std::vector<pollfd> fds;
  while (!stopping.load()) {
    {
      std::lock_guard lk(mu);
      for (auto& p : incoming) pipes.push_back(std::move(p));
      incoming.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(pipes, [&](const std::unique_ptr<Pipe>& p) {
      if (p->phase == Pipe::Phase::kHandshake && now > p->handshake_by) {
        p->SetFault(fmt::format("nats: the TLS handshake with {} did not finish within {} ms",
                                p->where, p->timeout.count()));
        return true;
      }
      std::lock_guard lk(p->link->mu_);
      return p->link->abandoned_ || (p->listen_fd >= 0 && now > p->dial_by);
    });
    // Wakes for the nearest handshake deadline, and at once for bytes the TLS layer holds.
    auto wait = std::chrono::milliseconds(200);
    fds.assign(1, pollfd{wake_fd, POLLIN, 0});
    for (const auto& p : pipes) {
      if (p->listen_fd >= 0) {
        fds.push_back(pollfd{p->listen_fd, POLLIN, 0});
        fds.push_back(pollfd{-1, 0, 0});
        continue;
      }
      if (p->phase == Pipe::Phase::kHandshake) {
        wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(p->handshake_by - now),
                          std::chrono::milliseconds(0), wait);
      }
      if (p->TlsHolds()) wait = std::chrono::milliseconds(0);
      short down = p->to_up.size() < kChunk ? POLLIN : 0;
      if (p->Sendable() > 0) down |= POLLOUT;
      fds.push_back(pollfd{p->down_fd, down, 0});
      // Once nothing more is read from the server, its socket's hang-up is no longer watched.
      fds.push_back(pollfd{p->up_ended ? -1 : p->up_fd, UpEvents(*p), 0});
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      uint64_t n = 0;
      (void)!::read(wake_fd, &n, sizeof n);
    }
    for (size_t i = 0; i < pipes.size(); ++i) {
      Pipe& p = *pipes[i];
      const pollfd& a = fds[1 + 2 * i];
      const pollfd& b = fds[2 + 2 * i];
      if (p.listen_fd >= 0) {
        if ((a.revents & POLLIN) == 0) continue;
        const int c = AcceptFromOwnUser(p.listen_fd);
        if (c < 0) continue;
        p.down_fd = c;
        CloseFd(p.listen_fd);
        continue;
      }
      const short up = static_cast<short>(b.revents | (p.TlsHolds() ? POLLIN : 0));
      if (a.revents == 0 && up == 0) continue;
      if (!Step(p, a.revents, up)) CloseFd(p.down_fd);
    }
    std::erase_if(
        pipes, [](const std::unique_ptr<Pipe>& p) { return p->listen_fd < 0 && p->down_fd < 0; });
  }
}

std::shared_ptr<Relay> Relay::Shared() {
  static std::mutex mu;
  static std::weak_ptr<Relay> current;
  std::lock_guard lk(mu);
  std::shared_ptr<Relay> r = current.lock();
  if (!r) {
    r = std::shared_ptr<Relay>(new Relay());
    current = r;
  }
  return r;
}

Relay::Relay() : impl_(std::make_unique<Impl>()) {
  impl_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

Relay::~Relay() {
  impl_->stopping = true;
  impl_->Wake();
  impl_->thread.join();
  ::close(impl_->wake_fd);
}

namespace {

// A socket connected to `target` within `timeout`.
Result<int> Dial(const Target& target, std::chrono::milliseconds timeout) {
  const std::string where = target.host + ":" + target.port;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(target.host.c_str(), target.port.c_str(), &hints, &found); rc != 0) {
    return Failf("nats: cannot resolve {}: {}", target.host, gai_strerror(rc));
  }
  auto fd = ConnectAny(found, std::chrono::steady_clock::now() + timeout);
  ::freeaddrinfo(found);
  if (!fd) return Failf("nats: cannot connect to {}: {}", where, fd.error().Text());
  return fd;
}

}  // namespace

Result<std::shared_ptr<RelayLink>> Relay::Open(const Target& target,
                                               std::chrono::milliseconds timeout,
                                               const std::string& ca_file) {
  const auto start = std::chrono::steady_clock::now();
  auto pipe = std::make_unique<Pipe>();
  pipe->host = target.host;
  pipe->where = target.host + ":" + target.port;
  pipe->tls_address = target.tls;
  pipe->timeout = timeout;
  pipe->handshake_by = start + timeout;
  // A tls:// address reads its settings at once; a plain one only when the server's greeting asks
  // for TLS.
  pipe->contexts = &impl_->contexts;
  pipe->ca_file = ca_file;
  if (target.tls) {
    VORN_ASSIGN_OR_RETURN(pipe->ctx, impl_->contexts.Get(ca_file));
  }
  auto up = Dial(target, timeout);
  if (!up) return tl::unexpected(up.error());
  pipe->up_fd = *up;
  auto listening = ListenOnLoopback();
  if (!listening) return Failf("nats: {}", listening.error().Text());
  pipe->listen_fd = listening->first;
  pipe->link = std::make_shared<RelayLink>();
  pipe->link->local_address_ = "127.0.0.1:" + std::to_string(listening->second);
  pipe->dial_by = std::chrono::steady_clock::now() + timeout;
  std::shared_ptr<RelayLink> link = pipe->link;
  {
    std::lock_guard lk(impl_->mu);
    impl_->incoming.push_back(std::move(pipe));
  }
  impl_->Wake();
  return link;
}

}  // namespace vorn::nats::client
