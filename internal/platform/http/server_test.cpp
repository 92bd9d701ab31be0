#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "internal/platform/http/http.hpp"
#include "internal/platform/base/threads_test_support.hpp"

namespace vorn::http {
namespace {

// A minimal client: one connection, whole answers read by Content-Length.
class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() { close(fd_); }
  bool Connected() const { return connected_; }

  void Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

  // The next answer, or "" when the connection closed first.
  std::string ReadAnswer() {
    while (true) {
      auto end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t len = 0;
        auto cl = buf_.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) len = std::stoul(buf_.substr(cl + 16));
        if (buf_.size() >= end + 4 + len) {
          std::string out = buf_.substr(0, end + 4 + len);
          buf_.erase(0, end + 4 + len);
          return out;
        }
      }
      char tmp[4096];
      ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return {};
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  bool ClosedByPeer() {
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buf_;
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.GET("/echo", [](Context& c) { return c.String(200, "echo " + c.Req().body); });
    app_.POST("/echo", [](Context& c) { return c.String(200, "echo " + c.Req().body); });
    app_.POST("/upload", [](Context& c) {
      return c.String(200, "got " + std::to_string(c.Req().body.size()));
    });
    app_.GET("/slow", [this](Context& c) {
      slow_started_.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return c.String(200, "slow done");
    });
    app_.GET("/huge-header", [](Context& c) {
      c.Resp().headers.Set("X-Huge", std::string(70000, 'h'));
      return c.String(200, "never sent");
    });
    app_.GET("/no-content", [](Context& c) { return c.String(204, "a body it may not have"); });
    ServerOptions o;
    o.port = "0";
    o.body_limit = 1024;
    o.path_body_limits["/upload"] = 8192;
    o.header_limit = 2048;
    o.idle_timeout = std::chrono::milliseconds(300);
    server_ = std::make_unique<Server>(app_, o);
    ASSERT_TRUE(server_->Listen());
    server_->Start();
  }
  void TearDown() override {
    if (server_) (void)server_->Shutdown(std::chrono::seconds(5));
  }

  App app_;
  std::promise<void> slow_started_;
  std::unique_ptr<Server> server_;
};

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  Client c(server_->Port());
  ASSERT_TRUE(c.Connected());
  for (int i = 0; i < 3; ++i) {
    c.Send("POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi");
    std::string a = c.ReadAnswer();
    EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << a;
    EXPECT_NE(a.find("text/plain; charset=UTF-8"), std::string::npos);
    EXPECT_EQ(a.substr(a.size() - 7), "echo hi");
  }
  // An idle kept-alive connection is closed after the idle limit.
  EXPECT_TRUE(c.ClosedByPeer());
}

TEST_F(ServerTest, OversizedRequestsAreRefusedAndServingGoesOn) {
  {
    Client c(server_->Port());
    c.Send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'a'));
    EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.1 413", 0), 0u);
  }
  {
    Client c(server_->Port());
    c.Send("GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4000, 'b') + "\r\n\r\n");
    EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.1 431", 0), 0u);
  }
  {
    Client c(server_->Port());
    c.Send("NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.1 400", 0), 0u);
  }
  Client ok(server_->Port());
  ok.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ok.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
}

// A path with a body limit of its own takes bodies past the usual limit, up to its own; past
// either the refusal comes as soon as the header or a chunk header shows it, in the API's error
// shape.
TEST_F(ServerTest, PathBodyLimitsAndTheirRefusals) {
  struct Case {
    std::string name, target, framing, body;
    std::string answer;  // the status line's start, then the body that follows
  };
  auto length = [](size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n\r\n"; };
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  const std::string at_most_1024 = R"({"message":"request body must be at most 1024 bytes"})";
  const std::string at_most_8192 = R"({"message":"request body must be at most 8192 bytes"})";
  const std::vector<Case> cases = {
      {"own limit, under it", "/upload", length(5000), std::string(5000, 'u'), "HTTP/1.1 200"},
      {"own limit, with a query", "/upload?x=1", length(8192), std::string(8192, 'u'),
       "HTTP/1.1 200"},
      {"own limit, chunked under it", "/upload", chunked,
       "1388\r\n" + std::string(5000, 'u') + "\r\n0\r\n\r\n", "HTTP/1.1 200"},
      {"own limit, past it", "/upload", length(8193), "", "HTTP/1.1 413" + at_most_8192},
      {"own limit, chunked past it", "/upload", chunked,
       "1388\r\n" + std::string(5000, 'u') + "\r\n1388\r\n", "HTTP/1.1 413" + at_most_8192},
      {"usual limit", "/echo", length(5000), "", "HTTP/1.1 413" + at_most_1024},
      {"usual limit, chunked", "/echo", chunked, "7d0\r\n", "HTTP/1.1 413" + at_most_1024},
  };
  for (const Case& c : cases) {
    Client client(server_->Port());
    client.Send("POST " + c.target + " HTTP/1.1\r\nHost: x\r\n" + c.framing + c.body);
    std::string a = client.ReadAnswer();
    EXPECT_EQ(a.rfind(c.answer.substr(0, 12), 0), 0u) << c.name << ": " << a.substr(0, 200);
    std::string body = a.substr(a.find("\r\n\r\n") + 4);
    if (c.answer.size() > 12) {
      EXPECT_NE(a.find("Content-Type: application/json"), std::string::npos) << c.name;
      EXPECT_EQ(body, c.answer.substr(12) + "\n") << c.name;
    } else {
      EXPECT_EQ(body.rfind("got ", 0), 0u) << c.name << ": " << body;
    }
  }
}

TEST_F(ServerTest, ShutdownWaitsForRequestsInFlightAndStopsAccepting) {
  Client c(server_->Port());
  c.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  slow_started_.get_future().wait();
  uint16_t port = server_->Port();
  auto shut = std::async(std::launch::async, [this] { return server_->Shutdown(std::chrono::seconds(5)); });
  std::string a = c.ReadAnswer();
  EXPECT_NE(a.find("slow done"), std::string::npos) << a;
  EXPECT_NE(a.find("Connection: close"), std::string::npos) << a;
  EXPECT_TRUE(shut.get());
  Client late(port);
  EXPECT_FALSE(late.Connected());
  server_.reset();
}

// A handler's stop token fires when its client hangs up, and when the request's deadline passes.
TEST(ServerStopTest, HangUpAndDeadlineStopTheRequest) {
  App app;
  std::promise<void> started;
  std::atomic<bool> saw_stop{false};
  app.GET("/wait", [&](Context& c) {
    started.set_value();
    for (int i = 0; i < 500 && !c.StopToken().stop_requested(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    saw_stop = c.StopToken().stop_requested();
    return c.String(200, "done");
  });
  ServerOptions o;
  o.port = "0";
  o.handler_deadline = std::chrono::milliseconds(300);
  Server server(app, o);
  ASSERT_TRUE(server.Listen());
  server.Start();

  {  // the client hangs up
    auto client = std::make_unique<Client>(server.Port());
    client->Send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
    started.get_future().wait();
    client.reset();
    auto t0 = std::chrono::steady_clock::now();
    while (!saw_stop && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(saw_stop);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  }
  {  // the deadline passes; the answer is still written
    started = std::promise<void>();
    saw_stop = false;
    Client client(server.Port());
    auto t0 = std::chrono::steady_clock::now();
    client.Send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string a = client.ReadAnswer();
    EXPECT_NE(a.find("done"), std::string::npos) << a;
    EXPECT_TRUE(saw_stop);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  }
  EXPECT_TRUE(server.Shutdown(std::chrono::seconds(5)));
}

// Handlers that wait on other servers run on a pool of their own: with every outbound thread
// held (and more such requests queued), a request served from local data still answers at once.
TEST(ServerPoolsTest, OutboundWaitsNeverHoldTheWorkersOfLocalRequests) {
  App app;
  std::atomic<int> waiting{0};
  std::atomic<bool> release{false};
  auto hang = [&](Context& c) {
    ++waiting;
    while (!release && !c.StopToken().stop_requested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return c.String(200, "answered at last");
  };
  app.GET("/core/credentials/db/verify/:id", hang);
  app.GET("/core/templates/queues", hang);
  app.GET("/core/templates", [](Context& c) { return c.String(200, "local"); });
  ServerOptions o;
  o.port = "0";
  o.worker_threads = 2;
  o.outbound_threads = 4;
  o.local_prefixes = {"/core/templates", "/core/credentials/db"};
  o.outbound_prefixes = {"/core/credentials/db/verify", "/core/templates/queues"};
  Server server(app, o);
  ASSERT_TRUE(server.Listen());
  server.Start();

  std::vector<std::unique_ptr<Client>> hanging;
  for (int i = 0; i < 12; ++i) {
    hanging.push_back(std::make_unique<Client>(server.Port()));
    hanging.back()->Send(i % 4 == 0 ? "GET /core/templates/queues HTTP/1.1\r\nHost: x\r\n\r\n"
                                    : "GET /core/credentials/db/verify/" + std::to_string(i) +
                                          " HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  auto t0 = std::chrono::steady_clock::now();
  while (waiting < 4 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(waiting, 4);  // the outbound pool is full; the rest wait for it
  for (int i = 0; i < 3; ++i) {
    Client local(server.Port());
    auto start = std::chrono::steady_clock::now();
    local.Send("GET /core/templates HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string a = local.ReadAnswer();
    EXPECT_NE(a.find("local"), std::string::npos) << a;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  release = true;
  for (auto& c : hanging) EXPECT_NE(c->ReadAnswer().find("answered at last"), std::string::npos);
  EXPECT_EQ(waiting, 12);
  EXPECT_TRUE(server.Shutdown(std::chrono::seconds(5)));
}

// A failure inside a completion handler (here an answer header too long for Beast's fields
// container, thrown while the answer is built) closes that connection only.
TEST_F(ServerTest, AFailureWhileAnsweringClosesOnlyThatConnection) {
  Client other(server_->Port());
  other.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
  {
    Client c(server_->Port());
    c.Send("GET /huge-header HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.ReadAnswer(), "");
  }
  other.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(other.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(ServerTest, AnAnswerWithoutContentIsSentWithoutItsBody) {
  Client c(server_->Port());
  c.Send("GET /no-content HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer = c.ReadAnswer();
  EXPECT_EQ(answer.rfind("HTTP/1.1 204", 0), 0u) << answer;
  EXPECT_EQ(answer.find("a body"), std::string::npos) << answer;
  c.Send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
}

using testing::ThreadsOfThisProcess;

// Handler threads start as requests need them: none while idle, one per request handled at the
// same time, never more than the bound; requests past the bound wait for a free thread.
TEST(ServerWorkersTest, StartAsRequestsNeedThemUpToTheBound) {
  constexpr int kWorkers = 3;
  constexpr int kRequests = 5;
  App app;
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0;
  bool release = false;
  app.GET("/block", [&](Context& c) {
    std::unique_lock lk(mu);
    most = std::max(most, ++running);
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
    --running;
    return c.String(200, "done");
  });
  app.GET("/quick", [](Context& c) { return c.String(200, "quick"); });
  ServerOptions o;
  o.port = "0";
  o.io_threads = 2;
  o.worker_threads = kWorkers;
  Server server(app, o);
  ASSERT_TRUE(server.Listen());
  const size_t before = ThreadsOfThisProcess();
  server.Start();
  EXPECT_EQ(ThreadsOfThisProcess(before + 2), before + 2) << "an idle server holds only its I/O threads";

  {
    // Each request is sent once the answer before it came: the thread that answered is free by
    // then, so that no request finds it still counted busy.
    Client one(server.Port());
    for (int i = 0; i < 2000; ++i) {
      one.Send("GET /quick HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_NE(one.ReadAnswer().find("quick"), std::string::npos);
    }
  }
  EXPECT_EQ(ThreadsOfThisProcess(before + 3), before + 3) << "requests one after another share one thread";

  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.push_back(std::make_unique<Client>(server.Port()));
    clients.back()->Send("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return running == kWorkers; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a fourth would start now
  EXPECT_EQ(ThreadsOfThisProcess(before + 2 + kWorkers), before + 2 + kWorkers);
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(running, kWorkers);
    release = true;
  }
  cv.notify_all();
  for (auto& c : clients) EXPECT_NE(c->ReadAnswer().find("done"), std::string::npos);
  EXPECT_EQ(most, kWorkers);
  EXPECT_TRUE(server.Shutdown(std::chrono::seconds(5)));
  EXPECT_EQ(ThreadsOfThisProcess(before), before);
}

// A connection stays on the I/O thread it was accepted onto: whatever ran its handlers before
// (a worker of either pool, hand-ups and timers), the cheap requests that the I/O thread answers
// itself all meet the same thread, while connections are spread over the threads.
TEST(ServerLoopsTest, AConnectionIsServedOnOneIoThread) {
  std::mutex mu;
  std::map<std::string, std::set<std::thread::id>> threads_of;  // connection -> I/O threads
  App app;
  app.GET("/where", [&](Context& c) {
    std::lock_guard lk(mu);
    threads_of[c.Req().headers.Get("X-Connection")].insert(std::this_thread::get_id());
    return c.String(200, "here");
  });
  app.GET("/core/local", [](Context& c) { return c.String(200, "local"); });
  app.GET("/outbound", [](Context& c) { return c.String(200, "outbound"); });
  ServerOptions o;
  o.port = "0";
  o.io_threads = 4;
  o.inline_paths = {"/where"};
  o.local_prefixes = {"/core"};
  Server server(app, o);
  ASSERT_TRUE(server.Listen());
  server.Start();
  constexpr int kConnections = 4;
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.emplace_back([&, i] {
      Client c(server.Port());
      ASSERT_TRUE(c.Connected());
      const std::string me = "X-Connection: " + std::to_string(i) + "\r\n";
      for (int round = 0; round < 30; ++round) {
        for (const char* path : {"/core/local", "/where", "/outbound", "/where"}) {
          c.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n" + me + "\r\n");
          ASSERT_NE(c.ReadAnswer().find("200 OK"), std::string::npos) << path;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  ASSERT_TRUE(server.Shutdown(std::chrono::seconds(5)));
  std::set<std::thread::id> all;
  ASSERT_EQ(threads_of.size(), static_cast<size_t>(kConnections));
  for (const auto& [connection, threads] : threads_of) {
    EXPECT_EQ(threads.size(), 1u) << "connection " << connection;
    all.insert(threads.begin(), threads.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kConnections)) << "connections share a thread";
}

TEST(ServerListenTest, PortInUseIsReported) {
  App app;
  ServerOptions o;
  o.port = "0";
  Server a(app, o);
  ASSERT_TRUE(a.Listen());
  o.port = std::to_string(a.Port());
  Server b(app, o);
  auto st = b.Listen();
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("bind: Address already in use"), std::string::npos) << st.error().Text();
}

}  // namespace
}  // namespace vorn::http
