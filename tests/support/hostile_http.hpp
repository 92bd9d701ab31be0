// Test support: an HTTP server on a loopback port that speaks just enough HTTP/1.1 to answer
// badly: a body that never ends, a body far larger than any answer should be, an answer dripped a
// byte at a time, a length it claims and never sends, or nothing at all. The body is written as it
// is generated, so the server itself holds no more than one piece of it. Connections are served
// one after another; the server stops writing as soon as the peer leaves or it is destroyed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/platform/base/answer_limits.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::testing {

// The most heap a client may take for one hostile answer: its body within the answer bound, and
// the values decoded from it within theirs, those held up to twice while their vectors grow, and
// a little for the transfer itself.
inline constexpr size_t kHostileAnswerHeapBound = 3 * limits::kMaxAnswerBytes + (16u << 20);
// The most a call that ends on its time limit may take: a few buffers.
inline constexpr size_t kSlowAnswerHeapBound = 4u << 20;

class HostileHttpServer {
 public:
  struct Shape {
    std::string head;   // the status line and headers, up to and including the blank line
    std::string first;  // body bytes before the repeated piece
    std::string piece;  // written `times` times (0 with a piece: until the peer leaves)
    size_t times = 0;
    std::string last;                  // body bytes after the repeated piece
    std::chrono::milliseconds gap{0};  // a pause before each piece (a drip, with pieces of a byte)
    bool chunked = false;              // every write framed as one chunk, then the last chunk
    bool hang = false;                 // after the answer the connection stays open and silent
  };

  // An ordinary answer with a Content-Length.
  static Shape Answer(int status, std::string body) {
    Shape s;
    s.head = Head(status, "Content-Length: " + std::to_string(body.size()) + "\r\n");
    s.first = std::move(body);
    return s;
  }
  // A chunked body of `piece` repeated without end.
  static Shape EndlessChunks(std::string piece = std::string(64 << 10, ' ')) {
    Shape s;
    s.head = Head(200, "Transfer-Encoding: chunked\r\n");
    s.first = "[";
    s.piece = std::move(piece);
    s.chunked = true;
    return s;
  }
  // A JSON array of `item` repeated `count` times, with its Content-Length and `status`.
  static Shape ArrayOf(std::string_view item, size_t count, int status = 200) {
    Shape s;
    size_t length = count == 0 ? 2 : 2 + count * item.size() + (count - 1);
    s.head = Head(status, "Content-Length: " + std::to_string(length) + "\r\n");
    s.first = count == 0 ? "[" : "[" + std::string(item);
    s.piece = "," + std::string(item);
    s.times = count == 0 ? 0 : count - 1;
    if (s.times == 0) s.piece.clear();
    s.last = "]";
    return s;
  }
  // `answer` (head and body) one byte every `gap`.
  static Shape Drip(std::string answer, std::chrono::milliseconds gap) {
    Shape s;
    s.piece = std::move(answer);
    s.times = 1;
    s.gap = gap;
    return s;
  }
  // A Content-Length of `claimed` bytes, `sent` of them, then silence.
  static Shape ClaimedLength(size_t claimed, std::string sent) {
    Shape s;
    s.head = Head(200, "Content-Length: " + std::to_string(claimed) + "\r\n");
    s.first = std::move(sent);
    s.hang = true;
    return s;
  }
  // Accepts and never answers.
  static Shape Silence() {
    Shape s;
    s.hang = true;
    return s;
  }

  explicit HostileHttpServer(Shape shape) : shape_(std::move(shape)) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~HostileHttpServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  HostileHttpServer(const HostileHttpServer&) = delete;
  HostileHttpServer& operator=(const HostileHttpServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Requests whose head arrived.
  int Requests() const { return requests_.load(); }
  // The last request's head and what came with it.
  std::string LastRequest() const {
    std::lock_guard lk(mu_);
    return last_request_;
  }
  // Body bytes written to all peers so far.
  size_t BodyBytesSent() const { return sent_.load(); }

 private:
  static std::string Head(int status, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nConnection: close\r\n" + headers + "\r\n";
  }

  // Waits until `fd` is ready for `events` or the server stops; false when it stopped.
  bool Wait(int fd, short events, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_) {
      pollfd p{fd, events, 0};
      if (poll(&p, 1, 50) > 0) return true;
      if (ms >= 0 && std::chrono::steady_clock::now() >= end) return false;
    }
    return false;
  }

  bool SendAll(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      if (!Wait(c, POLLOUT, -1)) return false;
      ssize_t n = send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool Body(int c, std::string_view bytes) {
    if (bytes.empty()) return true;
    sent_ += bytes.size();
    if (!shape_.chunked) return SendAll(c, bytes);
    char size[32];
    int n = snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return SendAll(c, std::string_view(size, static_cast<size_t>(n))) && SendAll(c, bytes) &&
           SendAll(c, "\r\n");
  }

  bool Pause() {
    if (shape_.gap.count() == 0) return true;
    auto end = std::chrono::steady_clock::now() + shape_.gap;
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void Play(int c) {
    if (!SendAll(c, shape_.head) || !Body(c, shape_.first)) return;
    if (!shape_.piece.empty()) {
      if (shape_.gap.count() > 0) {
        for (size_t i = 0; shape_.times == 0 || i < shape_.times; ++i) {
          for (char ch : shape_.piece) {
            if (!Pause() || !Body(c, std::string_view(&ch, 1))) return;
          }
        }
      } else {
        // Pieces go out in writes of about 64 KiB.
        std::string batch;
        for (size_t i = 0; shape_.times == 0 || i < shape_.times; ++i) {
          if (stop_) return;
          batch += shape_.piece;
          if (batch.size() >= (64u << 10)) {
            if (!Body(c, batch)) return;
            batch.clear();
          }
        }
        if (!Body(c, batch)) return;
      }
    }
    if (!Body(c, shape_.last)) return;
    if (shape_.chunked && !SendAll(c, "0\r\n\r\n")) return;
    if (shape_.hang) {
      char buf[4096];
      while (Wait(c, POLLIN, -1)) {
        if (recv(c, buf, sizeof buf, MSG_DONTWAIT) == 0) return;
      }
    }
  }

  void Run() {
    while (!stop_) {
      if (!Wait(fd_, POLLIN, -1)) return;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos && Wait(c, POLLIN, 2000)) {
        ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      // A small request body that came along is read too.
      while (Wait(c, POLLIN, 20)) {
        ssize_t n = recv(c, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard lk(mu_);
        last_request_ = in;
      }
      ++requests_;
      Play(c);
      close(c);
    }
  }

  Shape shape_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<size_t> sent_{0};
  mutable std::mutex mu_;
  std::string last_request_;
  std::thread thread_;
};

// A shape with the name a test reports it by.
struct NamedShape {
  std::string name;
  HostileHttpServer::Shape shape;
};

// The answers only a time limit ends: `body` dripped a byte every 200 ms after a head that
// announces it, a length of 256 MiB claimed and never sent, and silence.
inline std::vector<NamedShape> SlowShapes(std::string_view body) {
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return {
      {"a byte every 200 ms",
       HostileHttpServer::Drip(head + std::string(body), std::chrono::milliseconds(200))},
      {"a length claimed and never sent",
       HostileHttpServer::ClaimedLength(256u << 20, std::string(body.substr(0, 1)))},
      {"silence", HostileHttpServer::Silence()},
  };
}

// A shape with the error a reader of JSON answers fails on it with.
struct UndecodableShape {
  std::string name;
  HostileHttpServer::Shape shape;
  std::string error;  // the error holds this
};

// The answers a JSON reader refuses: an array of 12 Mi nulls (60 MiB of text, far more of
// values), nesting 100000 levels deep, and an answer cut short.
inline std::vector<UndecodableShape> UndecodableShapes() {
  return {
      {"60 MiB array", HostileHttpServer::ArrayOf("null", 12 << 20),
       "answer takes more than " + std::to_string(limits::kMaxAnswerBytes) + " bytes of values"},
      {"deep nesting", HostileHttpServer::Answer(200, std::string(100000, '[')),
       "answer nested deeper than 512 levels"},
      {"a cut answer", HostileHttpServer::Answer(200, R"([{"name":)"),
       "unexpected end of JSON input"},
  };
}

// How one call against a hostile server went.
struct Outcome {
  bool ok = false;
  std::string error;  // when it failed
  std::chrono::steady_clock::duration took{};
  size_t heap_growth = 0;  // the peak, PeakHeapGrowth
  size_t body_bytes_sent = 0;
};

// Starts a server answering `shape` and runs `call(url)`, which returns a Status or a Result.
template <class Call>
Outcome CallAgainst(HostileHttpServer::Shape shape, Call&& call) {
  HostileHttpServer server(std::move(shape));
  Outcome out;
  const CallCost cost = CostOf([&] {
    auto r = call(server.URL());
    out.ok = static_cast<bool>(r);
    if (!r) out.error = r.error().Text();
  });
  out.took = cost.took;
  out.heap_growth = cost.heap_growth;
  out.body_bytes_sent = server.BodyBytesSent();
  return out;
}

}  // namespace vorn::testing
