/*
 * Speaks the server's binary protocol over a non-blocking socket, with waits on it bounded by a
 * deadline and ended by a stop or a close. Open tries the resolved addresses in turn, reads the
 * greeting and logs in; Ping, Eval and Call then go through Request, which writes one packet and
 * reads until the matching answer. Request holds io_mu_ throughout, so packets of two callers do
 * not mix. A failure partway through an exchange shuts the socket down for good, since the
 * position in the stream is no longer known.
 */
#include "internal/core/brokers/tarantool/client/connection.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal/core/brokers/tarantool/client/iproto_codec.hpp"
#include "internal/platform/base/socket_wait.hpp"

namespace vorn::tarantool {
namespace {

using Clock = std::chrono::steady_clock;
// The first part of a packet read before the buffer grows with what arrives.
constexpr size_t kFirstRead = 64 * 1024;

// Reads errno, so it must be called before any other call that may change it.
Error SysError(std::string_view what) {
  return Error(fmt::format("tarantool: {}: {}", what, std::strerror(errno)));
}

// The address as errors show it: a login written before the host ("user:password@") masked.
std::string Shown(std::string_view address) {
  // The last '@' counts, so a password that holds one is masked whole: "u:p@ss@h:1" shows as
  // "********@h:1".
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return "********" + std::string(address.substr(at));
}

}  // namespace

Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view address) {
  if (address.find('@') != std::string_view::npos) {
    return Failf("tarantool: address {} holds a login: give it as the user name and password",
                 Shown(address));
  }
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() ||
        address[close + 1] != ':') {
      return Failf("tarantool: address {} has no port", Shown(address));
    }
    // For "[::1]:3301" the bracket closes at index 4: the host is the 3 characters from index 1,
    // the port starts at index 6.
    return std::pair{std::string(address.substr(1, close - 1)),
                     std::string(address.substr(close + 2))};
  }
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= address.size()) {
    return Failf("tarantool: address {} has no port", Shown(address));
  }
  // In "::1:3301" nothing tells where the host ends, so a second colon is refused rather than
  // guessed at.
  if (address.substr(0, colon).find(':') != std::string_view::npos) {
    return Failf("tarantool: address {}: an IPv6 host must be in brackets", Shown(address));
  }
  return std::pair{std::string(address.substr(0, colon)), std::string(address.substr(colon + 1))};
}

Connection::Connection(int fd, std::chrono::milliseconds request_timeout)
    : fd_(fd), request_timeout_(request_timeout) {}

Connection::~Connection() { ::close(fd_); }

void Connection::Close() {
  // Only the destructor closes the descriptor. Here it is shut down, which wakes a thread polling
  // it, while its number stays taken and cannot pass to another file in the middle of that
  // thread's read. The exchange lets just the first call through.
  if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

Error Connection::Broken(Error e) {
  Close();
  return e;
}

Status Connection::WaitFor(short events, std::stop_token stop, Clock::time_point deadline) {
  switch (WaitForSocket(fd_, events, deadline, stop, &closed_)) {
    case SocketWait::kReady:
      return {};
    case SocketWait::kClosed:
      return Fail("tarantool: connection closed");
    case SocketWait::kStopped:
      return Fail("tarantool: request cancelled");
    case SocketWait::kTimedOut:
      return Fail("tarantool: i/o timeout");
    case SocketWait::kPollFailed:
      break;
  }
  return Fail(SysError("poll"));
}

Status Connection::WriteAll(std::string_view data, std::stop_token stop,
                            Clock::time_point deadline) {
  return SendAll(
      fd_, data, [&] { return WaitFor(POLLOUT, stop, deadline); },
      [&] { return closed_.load() ? Error("tarantool: connection closed") : SysError("write"); });
}

Status Connection::ReadExact(char* out, size_t n, std::stop_token stop,
                             Clock::time_point deadline) {
  while (n > 0) {
    ssize_t r = ::recv(fd_, out, n, 0);
    if (r > 0) {
      out += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) {
      // Zero bytes mean the stream ended, by our own shutdown or by the server; closed_ tells
      // which.
      return Fail(closed_.load() ? "tarantool: connection closed"
                                 : "tarantool: connection closed by the server");
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      VORN_TRY(WaitFor(POLLIN, stop, deadline));
      continue;
    }
    if (closed_.load()) return Fail("tarantool: connection closed");
    return Fail(SysError("read"));
  }
  return {};
}

Result<std::vector<Value>> Connection::Request(uint32_t type, const std::string& body,
                                               std::stop_token stop, Clock::time_point deadline) {
  std::lock_guard lk(io_mu_);
  // Checked under the lock, because the request ahead of this one may have failed and closed the
  // connection.
  if (closed_.load()) return Fail("tarantool: connection closed");
  const uint64_t sync = next_sync_++;
  if (auto st = WriteAll(iproto::EncodeRequest(type, sync, body), stop, deadline); !st) {
    return Fail(Broken(st.error()));
  }
  for (;;) {
    char prefix[iproto::kMaxLengthPrefix];
    if (auto st = ReadExact(prefix, 1, stop, deadline); !st) return Fail(Broken(st.error()));
    size_t prefix_size = iproto::LengthPrefixSize(static_cast<uint8_t>(prefix[0]));
    if (prefix_size > iproto::kMaxLengthPrefix) {
      return Fail(Broken(Error("tarantool: malformed packet length")));
    }
    if (prefix_size > 1) {
      if (auto st = ReadExact(prefix + 1, prefix_size - 1, stop, deadline); !st) {
        return Fail(Broken(st.error()));
      }
    }
    auto length = iproto::DecodeLength(std::string_view(prefix, prefix_size));
    if (!length) return Fail(Broken(length.error()));
    // The packet and the values decoded from it share one budget. The buffer grows with the
    // bytes that arrive, never to the announced length ahead of them; realloc() moves a large
    // buffer's pages rather than copying them, so the old one does not add to the new.
    limits::AnswerBudget budget;
    std::unique_ptr<char, decltype(&std::free)> buf(nullptr, &std::free);
    size_t have = 0;
    const auto total = static_cast<size_t>(*length);
    while (have < total) {
      // A packet of 200 KiB is read in steps that end at 64, 128 and 200 KiB, and the budget is
      // charged 64, 64 and 72 KiB for them.
      const size_t next = std::min(total, std::max(have * 2, kFirstRead));
      if (!budget.TakeBytes(next - have)) {
        return Fail(Broken(Error(
            fmt::format("tarantool: response over the limit of {} bytes", budget.max_bytes()))));
      }
      // On failure realloc() leaves the old block alone and buf still frees it. On success the old
      // pointer is dead, so buf must let go of it before taking the new one, or reset() would free
      // it twice.
      char* grown = static_cast<char*>(std::realloc(buf.get(), next));
      if (grown == nullptr) return Fail(Broken(Error("tarantool: out of memory for a response")));
      (void)buf.release();
      buf.reset(grown);
      if (auto st = ReadExact(buf.get() + have, next - have, stop, deadline); !st) {
        return Fail(Broken(st.error()));
      }
      have = next;
    }
    const std::string_view packet(buf.get(), total);
    auto response = iproto::DecodeResponse(packet, &budget);
    if (!response) return Fail(Broken(response.error()));
    // A skipped packet has been read whole, so the loop starts again at the next length prefix,
    // with the deadline unchanged.
    if (response->sync != sync || response->push) continue;  // not this request's answer
    // An error the server reports leaves the stream at a packet boundary, so the connection stays
    // open for the next request.
    if (response->code != 0) return Fail(response->error);
    return std::move(response->data);
  }
}

Result<std::shared_ptr<Connection>> Connection::Open(const ConnectOptions& options,
                                                     std::stop_token stop) {
  // One fixed point in time for the dialled addresses, the greeting and the login: what one
  // address uses up is lost to the next.
  const auto deadline = Clock::now() + options.connect_timeout;
  VORN_ASSIGN_OR_RETURN(auto host_port, SplitHostPort(options.address));
  const std::string shown = Shown(options.address);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host_port.first.c_str(), host_port.second.c_str(), &hints, &found);
      rc != 0) {
    return Failf("tarantool: dial tcp {}: {}", shown, ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addrs(found, &::freeaddrinfo);
  Error last("tarantool: no address to dial");
  for (addrinfo* a = addrs.get(); a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last = SysError("socket");
      continue;
    }
    // From here the object owns the descriptor, so each continue below closes it. The constructor
    // is private, which rules out make_shared.
    std::shared_ptr<Connection> c(new Connection(fd, options.request_timeout));
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = Error(fmt::format("tarantool: dial tcp {}: {}", shown, std::strerror(errno)));
        continue;
      }
      if (auto st = c->WaitFor(POLLOUT, stop, deadline); !st) {
        last = Error::Wrap(fmt::format("tarantool: dial tcp {}", shown), st.error());
        // A stop or the passed deadline would end the next address's wait as well, so the loop
        // gives up; other failures move on to it.
        if (stop.stop_requested() || Clock::now() >= deadline) break;
        continue;
      }
      // Becoming writable only means that the attempt is over; SO_ERROR says whether it succeeded.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = Error(fmt::format("tarantool: dial tcp {}: {}", shown, std::strerror(err)));
        continue;
      }
    }
    // Once connected, a bad greeting or login ends Open instead of trying the next address.
    char greeting[iproto::kGreetingSize];
    if (auto st = c->ReadExact(greeting, sizeof greeting, stop, deadline); !st) {
      return Fail(Error::Wrap("tarantool: reading the greeting", st.error()));
    }
    VORN_ASSIGN_OR_RETURN(auto g,
                          iproto::ParseGreeting(std::string_view(greeting, sizeof greeting)));
    c->greeting_ = g.version;
    if (!options.user.empty()) {
      // The password itself is not sent, only a scramble made from it and the greeting's salt.
      auto auth = c->Request(
          iproto::kAuth, iproto::AuthBody(options.user, iproto::Scramble(g.salt, options.password)),
          stop, deadline);
      if (!auth) return Fail(Error::Wrap("tarantool: authentication failed", auth.error()));
    }
    return c;
  }
  return Fail(last);
}

Status Connection::Ping(std::stop_token stop) {
  // 0x80 is an empty MessagePack map: a ping carries no fields.
  VORN_TRY(Request(iproto::kPing, std::string("\x80", 1), stop, Clock::now() + request_timeout_));
  return {};
}

Result<std::vector<Value>> Connection::Eval(std::string_view expr, const std::vector<Value>& args,
                                            std::stop_token stop) {
  // The time limit starts before Request takes the lock, so time spent behind another request
  // counts against it.
  return Request(iproto::kEval, iproto::EvalBody(expr, args), stop,
                 Clock::now() + request_timeout_);
}

Result<std::vector<Value>> Connection::Call(std::string_view function,
                                            const std::vector<Value>& args, std::stop_token stop) {
  return Request(iproto::kCall, iproto::CallBody(function, args), stop,
                 Clock::now() + request_timeout_);
}

}  // namespace vorn::tarantool
