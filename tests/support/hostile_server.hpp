// Test support for clients facing a server that misbehaves: a loopback TCP server that runs a
// script of the test's own on each connection (answer badly, drip, go silent, send without end),
// and the pieces such scripts write their frames with.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/heap_peak.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::testing {

// `v` as `bytes` big-endian bytes, the way binary protocols write their numbers.
inline std::string BigEndian(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
  return out;
}

// A PostgreSQL backend message: its type, its length (counting itself) and `body`.
inline std::string PostgresMessage(char type, const std::string& body) {
  return std::string(1, type) + BigEndian(body.size() + 4, 4) + body;
}
// What a PostgreSQL server answers a start-up packet with: no password asked, a cancel key, ready.
inline std::string PostgresHello() {
  return PostgresMessage('R', BigEndian(0, 4)) +
         PostgresMessage('K', BigEndian(42, 4) + BigEndian(7, 4)) + PostgresMessage('Z', "I");
}

// `piece` written `n` times.
inline std::string Repeated(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

// The connection a script talks on. Every call gives up once the server is stopping.
class HostilePeer {
 public:
  HostilePeer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Sends all of `data`; false once the client is gone or the server stops.
  bool Send(std::string_view data) {
    while (!data.empty()) {
      if (stopping_.load()) return false;
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Sends `chunk` again and again until the client is gone.
  void SendForever(std::string_view chunk) {
    while (Send(chunk)) {
    }
  }
  // Reads at least `n` bytes (or what came before `limit`); the bytes read.
  std::string Read(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    while (got.size() < n && std::chrono::steady_clock::now() < end && !stopping_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t r = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (r == 0) break;
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // Reads until `marker` has come (or `limit` passed); the bytes read.
  std::string ReadUntil(std::string_view marker,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end &&
           !stopping_.load()) {
      std::string more = Read(1, std::chrono::milliseconds(50));
      got += more;
      if (more.empty() && Closed()) break;
    }
    return got;
  }
  // Waits, saying nothing, until the client closes the connection or the server stops.
  void Silence() {
    while (!stopping_.load() && !Closed()) {
    }
  }
  // Sleeps for `d` unless the server stops first; false when it stopped.
  bool Pause(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      if (stopping_.load()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int fd() const { return fd_; }
  bool Stopping() const { return stopping_.load(); }

 private:
  // Whether the client has closed its end (waits up to 50 ms to see).
  bool Closed() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return false;
    char c;
    const ssize_t r = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (r > 0) {
      char sink[4096];
      (void)::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      return false;
    }
    return r == 0 || (errno != EAGAIN && errno != EINTR);
  }
  int fd_;
  const std::atomic<bool>& stopping_;
};

// Serves a PostgreSQL connection's opening once its start-up packet (and any authentication) is
// done: answers PostgresHello, then reads the connection's "SET DateStyle TO ISO" (in one piece)
// and answers it; false once the client is gone.
inline bool ServePostgresOpening(HostilePeer& p) {
  if (!p.Send(PostgresHello()) || p.Read(5).empty()) return false;
  return p.Send(PostgresMessage('C', std::string("SET") + '\0') + PostgresMessage('Z', "I"));
}

// Accepts connections on a loopback port and runs `script` on each, one after the other.
class HostileServer {
 public:
  using Script = std::function<void(HostilePeer&)>;
  explicit HostileServer(Script script) : script_(std::move(script)) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~HostileServer() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return connections_.load(); }

 private:
  void Run() {
    while (!stopping_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      HostilePeer peer(c, stopping_);
      script_(peer);
      ::close(c);
    }
  }
  Script script_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Runs `call` against such a server, measures it (CostOf) and prints the figures under `name` for
// the test's log.
template <class Fn>
CallCost MeasureCall(const std::string& name, Fn&& call) {
  const CallCost cost = CostOf(std::forward<Fn>(call));
  std::printf("[ figures  ] %s: %.1f MiB in %.2f s\n", name.c_str(),
              static_cast<double>(cost.heap_growth) / kMiB,
              std::chrono::duration<double>(cost.took).count());
  return cost;
}

}  // namespace vorn::testing
