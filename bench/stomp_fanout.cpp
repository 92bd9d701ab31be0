// STOMP fan-out: one Broadcast source to N subscribed WebSocket clients on loopback, with the
// number of messages the server delivers per second and the process's memory at the end.
//
//   stomp_fanout --mode=stomp   the STOMP server behind the HTTP frame (Server::Broadcast)
//   stomp_fanout --mode=raw     the reference: a bare Beast WebSocket server writing the same
//                               MESSAGE frame bytes to every connection, without STOMP
//
// Both modes use the same clients (async Beast clients that read the frames with the STOMP frame
// reader) and the same flow control: the source keeps at most --window messages ahead of the
// slowest client, so no message is dropped and the figure is the sustained lossless rate. Each
// mode prints one line of key=value pairs; bench/stomp_fanout.sh runs both and prints the ratios.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/websocket/server.hpp"
#include "internal/common/websocket/stomp_frame.hpp"
#include "internal/platform/http/http.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Args {
  std::string mode = "stomp";
  int clients = 100;
  double seconds = 5;
  size_t body = 256;
  // Messages the source may be ahead of the slowest client: below the server's outgoing queue
  // (128 frames per session), so that nothing is dropped, and large enough that the figure is
  // not the round trip of the flow control.
  uint64_t window = 100;
  int client_threads = 2;
};

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto v = s.substr(s.find('=') + 1);
    if (s.rfind("--mode=", 0) == 0) a.mode = v;
    else if (s.rfind("--clients=", 0) == 0) a.clients = std::stoi(v);
    else if (s.rfind("--seconds=", 0) == 0) a.seconds = std::stod(v);
    else if (s.rfind("--body=", 0) == 0) a.body = std::stoul(v);
    else if (s.rfind("--window=", 0) == 0) a.window = std::stoull(v);
    else if (s.rfind("--client-threads=", 0) == 0) a.client_threads = std::stoi(v);
  }
  return a;
}

// A figure of /proc/self/status ("VmRSS:", "Threads:").
long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, n, name) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return 0;
}
long RssKb() { return StatusField("VmRSS:"); }
long Threads() { return StatusField("Threads:"); }

// A subscribed client: reads every message, counts MESSAGE frames.
class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(asio::io_context& ioc, uint16_t port) : ws_(asio::make_strand(ioc)), port_(port) {}

  // Connects, upgrades and, for STOMP, subscribes; blocking.
  bool Open(bool stomp) {
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    if (ec) return false;
    sock.set_option(tcp::no_delay(true), ec);
    ws_.set_option(bws::stream_base::decorator(
        [](bws::request_type& req) { req.set("X-User", "1"); }));
    ws_.handshake("127.0.0.1:" + std::to_string(port_), "/streams", ec);
    if (ec) return false;
    if (!stomp) return true;
    std::string sub = vorn::websocket::EncodeFrame(
        "SUBSCRIBE", {{"id", "0"}, {"destination", "/topic/bench"}, {"receipt", "r"}}, {}, true);
    ws_.write(asio::buffer(sub), ec);
    if (ec) return false;
    while (true) {  // wait for the RECEIPT
      ws_.read(buf_, ec);
      if (ec) return false;
      reader_.Feed(beast::buffers_to_string(buf_.data()));
      buf_.consume(buf_.size());
      auto f = reader_.Next();
      if (f && *f && (*f)->command == "RECEIPT") return true;
    }
  }

  void Start() { Read(); }
  uint64_t Received() const { return received_.load(std::memory_order_acquire); }
  // WebSocket messages read, each carrying one or more frames.
  uint64_t Messages() const { return messages_.load(std::memory_order_relaxed); }
  void Stop() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().close(ec);
    });
  }

 private:
  void Read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      auto data = self->buf_.data();  // a flat buffer holds the message in one piece
      self->reader_.Feed(std::string_view(static_cast<const char*>(data.data()), data.size()));
      self->buf_.consume(self->buf_.size());
      uint64_t n = 0;
      while (true) {
        auto f = self->reader_.Next();
        if (!f || !*f) break;
        if ((*f)->command == "MESSAGE") ++n;
      }
      self->received_.fetch_add(n, std::memory_order_release);
      self->messages_.fetch_add(1, std::memory_order_relaxed);
      self->Read();
    });
  }

  bws::stream<beast::tcp_stream> ws_;
  uint16_t port_;
  beast::flat_buffer buf_;
  vorn::websocket::FrameReader reader_;
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> messages_{0};
};

// The reference server: accepts WebSocket connections and writes every payload it is given to
// each of them, one write chain per connection.
class RawServer {
 public:
  explicit RawServer(int threads) : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~RawServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  size_t Connections() {
    std::lock_guard lk(mu_);
    return conns_.size();
  }
  void Publish(std::shared_ptr<const std::string> payload) {
    std::lock_guard lk(mu_);
    for (auto& c : conns_) c->Push(payload);
  }

 private:
  struct Conn : std::enable_shared_from_this<Conn> {
    explicit Conn(tcp::socket s) : ws(std::move(s)) {}
    bws::stream<beast::tcp_stream> ws;
    std::deque<std::shared_ptr<const std::string>> queue;
    bool writing = false;
    void Push(std::shared_ptr<const std::string> p) {
      asio::post(ws.get_executor(), [self = shared_from_this(), p] {
        self->queue.push_back(p);
        if (!self->writing) self->WriteNext();
      });
    }
    void WriteNext() {
      if (queue.empty()) {
        writing = false;
        return;
      }
      writing = true;
      auto p = queue.front();
      queue.pop_front();
      ws.text(true);
      ws.async_write(asio::buffer(*p), [self = shared_from_this(), p](beast::error_code ec, size_t) {
        if (!ec) self->WriteNext();
      });
    }
  };

  void Accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      s.set_option(tcp::no_delay(true), ec);
      auto c = std::make_shared<Conn>(std::move(s));
      c->ws.async_accept([this, c](beast::error_code e) {
        if (e) return;
        std::lock_guard lk(mu_);
        conns_.push_back(c);
      });
      Accept();
    });
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Conn>> conns_;
};

}  // namespace

int main(int argc, char** argv) {
  Args args = Parse(argc, argv);
  const bool stomp = args.mode == "stomp";
  if (!stomp && args.mode != "raw") {
    std::fprintf(stderr, "unknown --mode %s (stomp or raw)\n", args.mode.c_str());
    return 2;
  }

  // The clients' side runs on its own threads from the start, so that both modes measure the
  // same client work and the memory figure counts only what the server side adds.
  asio::io_context client_ioc;
  auto guard = asio::make_work_guard(client_ioc);
  std::vector<std::thread> client_threads;
  for (int i = 0; i < args.client_threads; ++i) {
    client_threads.emplace_back([&] { client_ioc.run(); });
  }
  const long rss_start = RssKb();
  const long threads_start = Threads();

  vorn::http::App app;
  std::unique_ptr<vorn::websocket::Server> ws;
  std::unique_ptr<vorn::http::Server> http;
  std::unique_ptr<RawServer> raw;
  uint16_t port;
  if (stomp) {
    vorn::websocket::ServerOptions so;  // the defaults, with room for every client
    so.max_sessions = std::max(so.max_sessions, static_cast<size_t>(args.clients));
    ws = std::make_unique<vorn::websocket::Server>(so);
    app.Use([](vorn::http::HandlerFunc next) -> vorn::http::HandlerFunc {
      return [next](vorn::http::Context& c) {
        c.Set("userId", c.Req().headers.Get("X-User"));
        return next(c);
      };
    });
    app.GET("/streams", [&](vorn::http::Context& c) { return ws->HandleWS(c); });
    vorn::http::ServerOptions o;
    o.port = "0";
    http = std::make_unique<vorn::http::Server>(app, o);
    if (!http->Listen()) return 1;
    http->OnShutdown([&] { ws->Shutdown(); });
    http->Start();
    port = http->Port();
  } else {
    raw = std::make_unique<RawServer>(vorn::http::ServerOptions{}.io_threads);
    port = raw->Port();
  }

  std::vector<std::shared_ptr<Client>> clients;
  for (int i = 0; i < args.clients; ++i) {
    auto c = std::make_shared<Client>(client_ioc, port);
    if (!c->Open(stomp)) {
      std::fprintf(stderr, "client %d could not connect\n", i);
      return 1;
    }
    c->Start();
    clients.push_back(c);
  }
  if (!stomp) {
    while (raw->Connections() < static_cast<size_t>(args.clients)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  vorn::websocket::BusMessage msg{{{"content-type", "application/json"}}, std::string(args.body, 'x')};
  // The raw server writes the bytes a STOMP session writes for this message.
  auto frame = std::make_shared<const std::string>(vorn::websocket::EncodeFrame(
      "MESSAGE",
      {{"destination", "/topic/bench"},
       {"message-id", "00000000-0000-4000-8000-000000000000"},
       {"content-length", std::to_string(args.body)},
       {"subscription", "0"},
       {"content-type", "application/json"}},
      msg.body, true));

  auto min_received = [&] {
    uint64_t m = std::numeric_limits<uint64_t>::max();
    for (auto& c : clients) m = std::min(m, c->Received());
    return m;
  };
  uint64_t sent = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(args.seconds);
  while (Clock::now() < end) {
    if (sent - min_received() >= args.window) {
      std::this_thread::yield();
      continue;
    }
    if (stomp) {
      ws->Broadcast("/topic/bench", msg);
    } else {
      raw->Publish(frame);
    }
    ++sent;
  }
  // Let the last ones arrive.
  auto drain_end = Clock::now() + std::chrono::seconds(5);
  while (min_received() < sent && Clock::now() < drain_end) std::this_thread::yield();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  uint64_t delivered = 0, messages = 0;
  for (auto& c : clients) {
    delivered += c->Received();
    messages += c->Messages();
  }
  const long rss_end = RssKb();
  // Threads the server side added, with every client connected and subscribed.
  const long threads_added = Threads() - threads_start;

  std::printf("mode=%s clients=%d body=%zu broadcasts_per_s=%.0f deliveries_per_s=%.0f lost=%llu "
              "frames_per_message=%.2f rss_start_kb=%ld rss_end_kb=%ld threads_added=%ld\n",
              args.mode.c_str(), args.clients, args.body, sent / elapsed, delivered / elapsed,
              static_cast<unsigned long long>(sent * clients.size() - delivered),
              messages == 0 ? 0.0 : static_cast<double>(delivered) / messages, rss_start, rss_end,
              threads_added);
  std::fflush(stdout);

  for (auto& c : clients) c->Stop();
  if (http) (void)http->Shutdown(std::chrono::seconds(10));
  raw.reset();
  guard.reset();
  client_ioc.stop();
  for (auto& t : client_threads) t.join();
  return 0;
}
