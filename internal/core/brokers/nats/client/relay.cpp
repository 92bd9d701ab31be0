#include "internal/core/brokers/nats/client/relay.hpp"

#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/json/json_reader.hpp"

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
  size_t end = 0;
  while (end < line.size() && !Blank(line[end])) ++end;
  const std::string verb = Upper(line.substr(0, end));
  const std::string_view rest = line.substr(end);
  const bool first = !greeted_;
  greeted_ = true;
  if (first && verb == "INFO") {
    auto info = json::ParseAnswer(rest);
    if (info && info->is_object()) {
      const json::Value* tls = info->Find("tls_required");
      if (tls != nullptr && tls->is_bool() && tls->bool_value()) verdict_ = Verdict::kTlsWanted;
    }
    return;
  }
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
}

std::string RelayLink::Fault() const {
  std::lock_guard lk(mu_);
  return fault_;
}

bool RelayLink::TlsWanted() const {
  std::lock_guard lk(mu_);
  return tls_wanted_;
}

void RelayLink::Abandon() {
  std::lock_guard lk(mu_);
  abandoned_ = true;
}

// One relayed connection: the loopback port until the client dials it, then the two sockets.
struct Pipe {
  std::shared_ptr<RelayLink> link;
  int listen_fd = -1;
  int down_fd = -1;  // the client's side
  int up_fd = -1;    // the server's side
  std::chrono::steady_clock::time_point dial_by;
  // The server's bytes not yet written to the client, oldest first, from stream offset `written`;
  // those before `check.released()` may go.
  std::deque<std::string> from_server;
  uint64_t written = 0;
  std::string to_up;
  bool up_ended = false;  // nothing more is read from the server
  ServerStreamCheck check;
  uint64_t Sendable() const { return check.released() - written; }
  ~Pipe() {
    CloseFd(listen_fd);
    CloseFd(down_fd);
    CloseFd(up_fd);
  }
};

struct Relay::Impl {
  std::mutex mu;
  std::vector<std::unique_ptr<Pipe>> incoming;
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

// Reads what `fd` has into `into` (up to kChunk bytes); false at its end or on an error.
bool ReadSome(int fd, std::string& into) {
  char buf[kChunk];
  const size_t room = kChunk - std::min(kChunk, into.size());
  if (room == 0) return true;
  const ssize_t n = ::recv(fd, buf, room, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return false;
  into.append(buf, static_cast<size_t>(n));
  return true;
}

// Writes what `from` holds to `fd`; false on an error.
bool WriteSome(int fd, std::string& from) {
  if (from.empty()) return true;
  const ssize_t n = ::send(fd, from.data(), from.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  from.erase(0, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool Relay::Impl::Step(Pipe& p, short down_events, short up_events) {
  constexpr short kEnd = POLLHUP | POLLERR;
  if ((down_events & kEnd) != 0 && (down_events & POLLIN) == 0) return false;
  if ((up_events & kEnd) != 0 && (up_events & POLLIN) == 0) p.up_ended = true;
  if ((down_events & POLLIN) != 0 && !ReadSome(p.down_fd, p.to_up)) return false;
  if ((up_events & POLLIN) != 0 && !p.up_ended) {
    std::string got;
    if (!ReadSome(p.up_fd, got)) p.up_ended = true;
    if (!got.empty()) {
      switch (p.check.Feed(got)) {
        case ServerStreamCheck::Verdict::kFine:
          break;
        case ServerStreamCheck::Verdict::kOverBound: {
          // The frames before the one over the bound still go; nothing after them.
          std::lock_guard lk(p.link->mu_);
          p.link->fault_ = p.check.reason();
          p.up_ended = true;
          break;
        }
        case ServerStreamCheck::Verdict::kTlsWanted: {
          std::lock_guard lk(p.link->mu_);
          p.link->tls_wanted_ = true;
          return false;
        }
      }
      p.from_server.push_back(std::move(got));
    }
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
  if (!WriteSome(p.up_fd, p.to_up)) return false;
  // A message the server left unfinished never reaches the client.
  return !(p.up_ended && p.Sendable() == 0);
}

void Relay::Impl::Run() {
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
      std::lock_guard lk(p->link->mu_);
      return p->link->abandoned_ || (p->listen_fd >= 0 && now > p->dial_by);
    });
    fds.assign(1, pollfd{wake_fd, POLLIN, 0});
    for (const auto& p : pipes) {
      if (p->listen_fd >= 0) {
        fds.push_back(pollfd{p->listen_fd, POLLIN, 0});
        fds.push_back(pollfd{-1, 0, 0});
        continue;
      }
      short down = p->to_up.size() < kChunk ? POLLIN : 0;
      if (p->Sendable() > 0) down |= POLLOUT;
      short up = !p->up_ended && p->Sendable() < kChunk ? POLLIN : 0;
      if (!p->to_up.empty()) up |= POLLOUT;
      fds.push_back(pollfd{p->down_fd, down, 0});
      // Once nothing more is read from the server, its socket's hang-up is no longer watched.
      fds.push_back(pollfd{p->up_ended ? -1 : p->up_fd, up, 0});
    }
    if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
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
        const int c = ::accept4(p.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c < 0) continue;
        p.down_fd = c;
        CloseFd(p.listen_fd);
        continue;
      }
      if (a.revents == 0 && b.revents == 0) continue;
      if (!Step(p, a.revents, b.revents)) CloseFd(p.down_fd);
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
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string why = "no address";
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLOUT, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        err = ETIMEDOUT;
      } else {
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (err != 0) {
      why = std::strerror(err);
      CloseFd(fd);
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return Failf("nats: cannot connect to {}: {}", where, why);
  return fd;
}

}  // namespace

Result<std::shared_ptr<RelayLink>> Relay::Open(const Target& target,
                                               std::chrono::milliseconds timeout) {
  auto up = Dial(target, timeout);
  if (!up) return tl::unexpected(up.error());
  auto pipe = std::make_unique<Pipe>();
  pipe->up_fd = *up;
  pipe->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (pipe->listen_fd < 0 ||
      ::bind(pipe->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(pipe->listen_fd, 1) != 0 ||
      ::getsockname(pipe->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return Failf("nats: cannot open a loopback port: {}", std::strerror(errno));
  }
  pipe->link = std::make_shared<RelayLink>();
  pipe->link->local_address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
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
