// The STOMP server end to end: a real HTTP server on loopback, real WebSocket clients.
#include "internal/common/websocket/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "internal/platform/base/threads_test_support.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::websocket {
namespace {

using testing::StompClient;
using testing::StompClientOptions;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;
using namespace std::string_literals;

bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Sends one raw HTTP request and gives the status line of the answer.
std::string StatusLine(uint16_t port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string got;
  char buf[1024];
  ssize_t n;
  while (got.find("\r\n") == std::string::npos && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
    got.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return got.substr(0, got.find("\r\n"));
}

std::vector<std::string> Names(const Frame& f) {
  std::vector<std::string> out;
  for (const auto& h : f.headers) out.push_back(h.first);
  return out;
}

class LogLines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    text_.append(line);
  }
  bool Contains(std::string_view s) {
    std::lock_guard lk(mu_);
    return text_.find(s) != std::string::npos;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

class StompServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logs_ = std::make_shared<LogLines>();
    log::Install(std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kConsole, logs_));
    ServerOptions so;
    so.pending_cap = 3;
    so.max_sessions = kMaxSessions;
    so.max_subscriptions = kMaxSubscriptions;
    so.allowed_origins = {"vorn://localhost", "http://localhost:5173"};
    ws_ = std::make_unique<Server>(so);

    // The live-tail shape: the answer goes to the sender's private destination.
    ASSERT_TRUE(ws_->Register({"/app/live/kafka", CommandHandlers{.on_send = [](std::stop_token,
                                                                              StompContext& sc,
                                                                              const BusMessage& m) {
                                 return sc.SendToUser("/queue/live/kafka",
                                                      {{{"content-type", "application/json"}}, m.body});
                               }}}));
    ASSERT_TRUE(ws_->Register({"/app/big", CommandHandlers{.on_send = [](std::stop_token,
                                                                        StompContext& sc,
                                                                        const BusMessage&) {
                                 std::string body;
                                 for (int i = 0; i < 2500; ++i) body += "\xC3\xA9";  // é, 5000 bytes
                                 return sc.SendToUser("/queue/big", {{}, body});
                               }}}));
    // Registers a route owned by the sender's user.
    ASSERT_TRUE(ws_->Register({"/app/register", CommandHandlers{.on_send = [](std::stop_token,
                                                                             StompContext& sc,
                                                                             const BusMessage& m) {
                                 return sc.RegisterTopic(m.body, CommandHandlers{});
                               }}}));
    ASSERT_TRUE(ws_->Register({"/app/headers", CommandHandlers{.on_send = [this](std::stop_token,
                                                                            StompContext&,
                                                                            const BusMessage& m) {
                                 std::lock_guard lk(mu_);
                                 last_headers_ = m.headers;
                                 return Status{};
                               }}}));
    ASSERT_TRUE(ws_->Register({"/app/unsub", CommandHandlers{.on_unsubscribe = [this](
                                                                std::stop_token, StompContext&,
                                                                const std::string& d) {
                                 std::lock_guard lk(mu_);
                                 unsubscribed_.push_back(d);
                               }}}));
    // A routed destination whose callback feeds one message and keeps its stream, live until
    // its context ends.
    CommandHandlers feed;
    feed.on_subscribe = [this](std::stop_token stop, StompContext&, const std::string&,
                               MessageStream out) -> Status {
      ++callbacks_running_;
      out.Put({{{"n", "1"}}, "feed"});
      std::lock_guard lk(mu_);
      streams_.push_back(out);
      feeds_.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(
          stop, std::function<void()>([this] { --callbacks_running_; })));
      return {};
    };
    ASSERT_TRUE(ws_->Register({"/user/queue/feed", feed}));
    ASSERT_TRUE(ws_->Register({"/user/1/queue/feed", feed}));
    // The same feed whose SUBSCRIBE is answered once its stream says it is ready.
    CommandHandlers held = feed;
    held.receipt_when_ready = true;
    ASSERT_TRUE(ws_->Register({"/user/queue/held", held}));
    ASSERT_TRUE(ws_->Register({"/topic/fail", CommandHandlers{.on_subscribe = [](std::stop_token,
                                                                                StompContext&,
                                                                                const std::string&,
                                                                                MessageStream) {
                                 return Status(Fail("boom"));
                               }}}));
    // A feed whose RECEIPT would wait for it, but which fails to start.
    CommandHandlers failing_held{.on_subscribe = [](std::stop_token, StompContext&,
                                                    const std::string&, MessageStream) {
      return Status(Fail("boom"));
    }};
    failing_held.receipt_when_ready = true;
    ASSERT_TRUE(ws_->Register({"/topic/fail-held", failing_held}));

    app_.Use([](http::HandlerFunc next) -> http::HandlerFunc {
      return [next](http::Context& c) {
        std::string user = c.Req().headers.Get("X-User");
        if (!user.empty()) c.Set("userId", user);
        return next(c);
      };
    });
    app_.GET("/streams", [this](http::Context& c) { return ws_->HandleWS(c); });
    http::ServerOptions ho;
    ho.port = "0";
    http_ = std::make_unique<http::Server>(app_, ho);
    ASSERT_TRUE(http_->Listen());
    http_->OnShutdown([this] { ws_->Shutdown(); });
    http_->Start();
    port_ = http_->Port();
  }

  void TearDown() override {
    if (http_) (void)http_->Shutdown(5s);
    http_.reset();
    ws_.reset();
    feeds_.clear();
    log::Install(nullptr);
  }

  std::unique_ptr<StompClient> Open(StompClientOptions o = {}) {
    auto c = std::make_unique<StompClient>(port_, std::move(o));
    auto a = c->Open();
    EXPECT_EQ(a.error, "") << a.status << " " << a.body;
    return c;
  }

  // The next frame, which must be the RECEIPT of `id`: nothing else came before it.
  void ExpectReceipt(StompClient& c, const std::string& id) {
    auto f = c.Next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->command, "RECEIPT") << f->Header("message");
    EXPECT_EQ(f->Header("receipt-id"), id);
  }
  // The next frame is an ERROR with `message`, then the server closes with `code`.
  void ExpectErrorThenClose(StompClient& c, const std::string& message, int code,
                            const std::string& name = "") {
    auto e = c.Next();
    ASSERT_TRUE(e) << name;
    EXPECT_EQ(e->command, "ERROR") << name;
    EXPECT_EQ(e->Header("message"), message) << name;
    auto closed = c.WaitClosed();
    ASSERT_TRUE(closed) << name;
    EXPECT_EQ(closed->first, code) << name;
  }
  void Subscribe(StompClient& c, const std::string& id, const std::string& dest,
                 const std::string& ack = "") {
    Headers h = {{"id", id}, {"destination", dest}, {"receipt", "sub-" + id}};
    if (!ack.empty()) h.emplace_back("ack", ack);
    c.Send("SUBSCRIBE", h);
    ExpectReceipt(c, "sub-" + id);
  }

  // SUBSCRIBE to a destination whose callback sends one message at once: the MESSAGE and the
  // RECEIPT come in either order. Gives the MESSAGE.
  Frame SubscribeFed(StompClient& c, const std::string& id, const std::string& dest) {
    c.Send("SUBSCRIBE", {{"id", id}, {"destination", dest}, {"receipt", "sub-" + id}});
    Frame msg;
    bool receipt = false;
    for (int i = 0; i < 2; ++i) {
      auto f = c.Next();
      EXPECT_TRUE(f);
      if (!f) break;
      if (f->command == "RECEIPT") {
        EXPECT_EQ(f->Header("receipt-id"), "sub-" + id);
        receipt = true;
      } else {
        EXPECT_EQ(f->command, "MESSAGE");
        msg = *f;
      }
    }
    EXPECT_TRUE(receipt);
    return msg;
  }

  std::shared_ptr<LogLines> logs_;
  std::unique_ptr<Server> ws_;
  http::App app_;
  std::unique_ptr<http::Server> http_;
  uint16_t port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::string> last_headers_;
  std::vector<std::string> unsubscribed_;
  std::atomic<int> callbacks_running_{0};
  std::vector<MessageStream> streams_;  // every stream given to the feed, oldest first
  std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> feeds_;

  static constexpr size_t kMaxSessions = 8;
  static constexpr size_t kMaxSubscriptions = 8;
};

TEST_F(StompServerTest, HandshakeAnswers) {
  const std::string self = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* name;
    StompClientOptions opts;
    int status;
    std::string protocol;  // the subprotocol answered
  };
  const Case cases[] = {
      {"no userId", {.user = ""}, 401, ""},
      {"no origin, no subprotocol", {}, 101, ""},
      {"own host in other case", {.origin = "http://LOCALHOST:1", .host = "localhost:1"}, 101, ""},
      {"webview origin", {.origin = "vorn://LocalHost"}, 101, ""},
      {"other origin", {.origin = "http://evil.example"}, 403, ""},
      {"other port of the own host", {.origin = "http://127.0.0.1:1"}, 403, ""},
      {"own host and port, other scheme", {.origin = "https://" + self}, 403, ""},
      {"webview host, other scheme", {.origin = "evil://localhost"}, 403, ""},
      {"webview host over http", {.origin = "http://localhost"}, 403, ""},
      {"webview host over https", {.origin = "https://localhost"}, 403, ""},
      {"an allowed origin", {.origin = "http://localhost:5173"}, 101, ""},
      {"an allowed origin's host, other port", {.origin = "http://localhost:5174"}, 403, ""},
      {"preferred subprotocol wins", {.protocols = {"v10.stomp", "V12.STOMP"}}, 101, "V12.STOMP"},
      {"unknown subprotocols only", {.protocols = {"mqtt"}}, 101, ""},
  };
  for (const auto& c : cases) {
    StompClient client(port_, c.opts);
    auto a = client.Open();
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.error;
    if (c.status == 401) {
      EXPECT_EQ(a.body, "missing userId") << c.name;
    }
    if (c.status == 101) {
      auto it = a.headers.find("sec-websocket-protocol");
      EXPECT_EQ(it == a.headers.end() ? "" : it->second, c.protocol) << c.name;
    }
  }
  // Requests that are no valid WebSocket handshake are refused by the WebSocket layer itself.
  const std::string head = "GET /streams HTTP/1.1\r\nHost: " + self + "\r\nX-User: 1\r\n";
  EXPECT_EQ(StatusLine(port_, head + "\r\n").substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(StatusLine(port_, head +
                                  "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 12\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 426");
  // A client must wait for the handshake's answer before it sends a frame: one sent with the
  // request is refused rather than lost.
  EXPECT_EQ(StatusLine(port_, head +
                                  "Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                  "Sec-WebSocket-Version: 13\r\n\r\n" +
                                  std::string("\x81\x85\x01\x02\x03\x04" "ABCDE", 11))
                .substr(0, 12),
            "HTTP/1.1 400");

  // Compression is negotiated when offered, and frames pass through it.
  StompClient z(port_, {.deflate = true});
  auto a = z.Open();
  EXPECT_NE(a.headers["sec-websocket-extensions"].find("permessage-deflate"), std::string::npos);
  z.Send("CONNECT", {{"accept-version", "1.2"}});
  auto f = z.Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->command, "CONNECTED");
}

TEST_F(StompServerTest, ConnectNegotiatesTheVersion) {
  auto c = Open();
  struct Case {
    std::optional<std::string> accept;
    std::string version;  // "" for the ERROR
  };
  const Case cases[] = {
      {"1.0,1.1,1.2", "1.2"}, {" 1.1 , 1.0 ", "1.1"}, {"1.0", "1.0"}, {"2.0", ""}, {std::nullopt, ""},
  };
  for (const auto& k : cases) {
    Headers h;
    if (k.accept) h.emplace_back("accept-version", *k.accept);
    c->Send("CONNECT", h);
    auto f = c->Next();
    ASSERT_TRUE(f);
    if (k.version.empty()) {
      EXPECT_EQ(f->command, "ERROR");
      EXPECT_EQ(f->Header("message"), "Unsupported STOMP version requested");
    } else {
      EXPECT_EQ(f->command, "CONNECTED");
      EXPECT_EQ(f->Header("version"), k.version);
    }
  }
  // The session stays open after an ERROR; a receipt follows version and heart-beat.
  c->Send("STOMP", {{"accept-version", "1.2"}, {"receipt", "r1"}, {"login", "x"}});
  auto f = c->Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->command, "CONNECTED");
  EXPECT_EQ(Names(*f), (std::vector<std::string>{"version", "heart-beat", "receipt-id"}));
  EXPECT_EQ(f->Header("heart-beat"), "0,0");
  EXPECT_EQ(f->Header("receipt-id"), "r1");
}

TEST_F(StompServerTest, FramesAcrossMessageBoundaries) {
  auto c = Open();
  // Two frames in one message, an end-of-line between them.
  c->SendRaw("SEND\ndestination:/nowhere\nreceipt:a\n\n\0\nSEND\nreceipt:b\n\n\0"s);
  ExpectReceipt(*c, "a");
  ExpectReceipt(*c, "b");
  // One frame over three messages, the middle one binary.
  c->SendRaw("SUBSCR");
  c->SendRaw("IBE\nid:s\ndestination:/topic/x\n", true);
  c->SendRaw("receipt:c\n\n\0"s);
  ExpectReceipt(*c, "c");
  // A frame of 5000 bytes reaches the client as several text messages that join into it.
  Subscribe(*c, "big", "/user/queue/big");
  size_t before = c->MessagesRead();
  c->Send("SEND", {{"destination", "/app/big"}});
  auto f = c->Next();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->command, "MESSAGE");
  EXPECT_EQ(f->body.size(), 5000u);
  EXPECT_GT(c->MessagesRead() - before, 1u);
}

TEST_F(StompServerTest, SizeLimitsAnswerAnErrorBeforeTheClose) {
  {
    auto c = Open();
    std::string head = "SEND\ndestination:/nowhere\nreceipt:fits\n\n";
    std::string frame = head + std::string(32768 - head.size() - 1, 'x') + std::string(1, '\0');
    ASSERT_EQ(frame.size(), 32768u);
    c->SendRaw(frame);
    ExpectReceipt(*c, "fits");
    c->SendRaw(frame + "\n");
    ExpectErrorThenClose(*c, "message too large: more than 32768 bytes", 1009);
  }
  // A frame over the reader's limits, spread over messages that each fit.
  struct Case {
    const char* name;
    std::string start;   // the first message
    std::string filler;  // each further message
    std::string message;
  };
  const Case cases[] = {
      {"body", "SEND\ndestination:/nowhere\n\n", std::string(32000, 'x'),
       "stomp: frame body too large"},
      {"header lines", "SEND\ndestination:/nowhere\n", "x-long:" + std::string(32000, 'y') + "\n",
       "stomp: frame header too large"},
  };
  for (const auto& k : cases) {
    auto c = Open();
    c->SendRaw(k.start);
    for (int i = 0; i < 40; ++i) c->SendRaw(k.filler);
    ExpectErrorThenClose(*c, k.message, 1009, k.name);
  }
}

TEST_F(StompServerTest, MalformedFrameEndsTheSessionWithoutError) {
  auto c = Open();
  Subscribe(*c, "0", "/topic/t");
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/t"), 1u);
  c->SendRaw("FOO\n\n\0"s);
  auto closed = c->WaitClosed();
  ASSERT_TRUE(closed);  // no ERROR frame came before the close
  EXPECT_EQ(closed->first, 1000);
  EXPECT_EQ(closed->second, "closed");
  EXPECT_TRUE(Eventually([&] { return ws_->SessionCount() == 0; }));
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/t"), 0u);
}

TEST_F(StompServerTest, SubscriptionsAndMessageFrames) {
  auto c = Open();
  // Before any CONNECT, without an id: a generated one names the subscription.
  c->Send("SUBSCRIBE", {{"destination", "/topic/t"}, {"receipt", "r"}});
  ExpectReceipt(*c, "r");
  ws_->Broadcast("/topic/t", {{{"content-type", "application/json"}}, "0123456789"});
  auto m = c->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->command, "MESSAGE");
  EXPECT_EQ(Names(*m), (std::vector<std::string>{"destination", "message-id", "content-length",
                                                 "subscription", "content-type"}));
  EXPECT_EQ(m->Header("destination"), "/topic/t");
  EXPECT_EQ(m->Header("content-length"), "10");
  EXPECT_EQ(m->Header("subscription").size(), 36u);
  EXPECT_EQ(m->Header("message-id").size(), 36u);
  EXPECT_EQ(m->body, "0123456789");
  // Broadcast to a destination without subscribers does nothing.
  ws_->Broadcast("/topic/none", {{}, "x"});

  // A subscribe callback's messages name the subscribed destination in its short form.
  auto u2 = Open({.user = "2"});
  Frame a = SubscribeFed(*c, "f1", "/user/1/queue/feed");
  Frame b = SubscribeFed(*u2, "f2", "/user/1/queue/feed");
  EXPECT_EQ(a.Header("destination"), "/user/queue/feed");
  EXPECT_EQ(a.Header("subscription"), "f1");
  EXPECT_EQ(a.Header("n"), "1");
  EXPECT_EQ(b.Header("destination"), "/user/1/queue/feed");

  // A failing callback is logged and the subscription stays.
  Subscribe(*c, "fail", "/topic/fail");
  EXPECT_TRUE(Eventually([&] { return logs_->Contains("[WARN] OnSubscribe error: boom"); }));
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/fail"), 1u);
}

TEST_F(StompServerTest, SendToUserNeedsTheSubscription) {
  auto c = Open();
  c->Send("SEND", {{"destination", "/app/live/kafka"}, {"receipt", "s1"}}, "{}");
  auto e = c->Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->command, "ERROR");
  EXPECT_EQ(e->Header("message"), "no active subscription for destination: /user/queue/live/kafka");
  EXPECT_EQ(e->Header("receipt-id"), "s1");

  Subscribe(*c, "sub-0", "/user/queue/live/kafka");
  c->Send("SEND", {{"destination", "/app/live/kafka"}}, "{\"a\":1}");
  auto m = c->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->command, "MESSAGE");
  EXPECT_EQ(m->Header("destination"), "/user/queue/live/kafka");
  EXPECT_EQ(m->Header("subscription"), "sub-0");
  EXPECT_EQ(m->body, "{\"a\":1}");

  // A SEND without a route, with a receipt, gets the RECEIPT only; two destination headers route
  // by the first while the callback sees the last value.
  c->Send("SEND", {{"destination", "/nowhere"}, {"receipt", "n"}});
  ExpectReceipt(*c, "n");
  c->Send("SEND", {{"destination", "/app/headers"}, {"destination", "/other"}, {"receipt", "h"}});
  ExpectReceipt(*c, "h");
  std::lock_guard lk(mu_);
  EXPECT_EQ(last_headers_["destination"], "/other");
}

TEST_F(StompServerTest, RoutesAndTheAccessRule) {
  auto st = ws_->Register({"/app/live/kafka", CommandHandlers{}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "route already registered: /app/live/kafka");

  auto u1 = Open({.user = "1"});
  u1->Send("SEND", {{"destination", "/app/register"}, {"receipt", "reg"}}, "/user/queue/mine");
  ExpectReceipt(*u1, "reg");
  EXPECT_TRUE(ws_->HasRoute("/user/queue/mine"));
  // A second registration of the path fails, also from a later session of the same user.
  auto again = Open({.user = "1"});
  again->Send("SEND", {{"destination", "/app/register"}}, "/user/queue/mine");
  auto dup = again->Next();
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->Header("message"), "route already registered: /user/queue/mine");
  Subscribe(*again, "m", "/user/queue/mine");  // the owner's later session is let in

  auto u2 = Open({.user = "2"});
  u2->Send("SUBSCRIBE", {{"id", "x"}, {"destination", "/user/queue/mine"}, {"receipt", "rx"}});
  auto e = u2->Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->command, "ERROR");
  EXPECT_EQ(e->Header("message"), "access denied: /user/queue/mine is private");
  EXPECT_EQ(e->Header("receipt-id"), "rx");
  u2->Send("SEND", {{"destination", "/user/queue/mine"}});
  auto e2 = u2->Next();
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Header("message"), "access denied: /user/queue/mine is private");
  // A server route under "/user/" has no owner.
  EXPECT_EQ(SubscribeFed(*u2, "f", "/user/queue/feed").body, "feed");

  ws_->Unregister("/user/queue/mine");
  EXPECT_FALSE(ws_->HasRoute("/user/queue/mine"));
  ws_->Unregister("/unknown");
  Subscribe(*u2, "y", "/user/queue/mine");
}

TEST_F(StompServerTest, UnsubscribeEndsTheSubscription) {
  auto c = Open();
  // Without an id nothing happens, not even a RECEIPT.
  c->Send("UNSUBSCRIBE", {{"receipt", "none"}});
  c->Send("UNSUBSCRIBE", {{"id", "unknown"}, {"receipt", "u0"}});
  ExpectReceipt(*c, "u0");

  Subscribe(*c, "live", "/user/queue/live/kafka");
  Subscribe(*c, "t", "/topic/t");
  EXPECT_EQ(SubscribeFed(*c, "feed", "/user/queue/feed").body, "feed");
  EXPECT_EQ(callbacks_running_.load(), 1);

  // STOMP's usual form names only the id; the subscription still ends whole.
  c->Send("UNSUBSCRIBE", {{"id", "live"}, {"receipt", "u1"}});
  ExpectReceipt(*c, "u1");
  c->Send("SEND", {{"destination", "/app/live/kafka"}});
  auto e = c->Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Header("message"), "no active subscription for destination: /user/queue/live/kafka");

  c->Send("UNSUBSCRIBE", {{"id", "t"}, {"receipt", "u2"}});
  ExpectReceipt(*c, "u2");
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/t"), 0u);

  c->Send("UNSUBSCRIBE", {{"id", "feed"}, {"receipt", "u3"}});
  ExpectReceipt(*c, "u3");
  EXPECT_TRUE(Eventually([&] { return callbacks_running_.load() == 0; }));

  // The route's unsubscribe callback hears of it, with or without a destination header.
  Subscribe(*c, "a", "/app/unsub");
  c->Send("UNSUBSCRIBE", {{"id", "a"}, {"receipt", "u4"}});
  ExpectReceipt(*c, "u4");
  c->Send("UNSUBSCRIBE", {{"id", "gone"}, {"destination", "/app/unsub"}, {"receipt", "u5"}});
  ExpectReceipt(*c, "u5");
  std::lock_guard lk(mu_);
  EXPECT_EQ(unsubscribed_, (std::vector<std::string>{"/app/unsub", "/app/unsub"}));
}

TEST_F(StompServerTest, ClientAcknowledgementAndThePendingCap) {
  auto c = Open();
  Subscribe(*c, "c", "/topic/acks", "client-individual");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    ws_->Broadcast("/topic/acks", {{}, std::to_string(i)});
    auto m = c->Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->body, std::to_string(i));
    EXPECT_EQ(m->Header("ack"), m->Header("message-id"));
    ids.push_back(m->Header("message-id"));
  }
  // The cap of 3 dropped the oldest.
  EXPECT_TRUE(logs_->Contains("[WARN] pending cap hit, dropped " + ids[0] + " (session 1)"));
  c->Send("ACK", {{"id", ids[3]}, {"receipt", "a"}});
  ExpectReceipt(*c, "a");
  c->Send("NACK", {{"message-id", ids[2]}, {"receipt", "n"}});
  ExpectReceipt(*c, "n");
  // DISCONNECT empties the store, answers its receipt, and the session goes on.
  c->Send("DISCONNECT", {{"receipt", "bye"}});
  ExpectReceipt(*c, "bye");
  ws_->Broadcast("/topic/acks", {{}, "after"});
  auto m = c->Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->body, "after");
}

TEST_F(StompServerTest, EverySessionTaskEndsWithTheSession) {
  auto c = Open();
  Subscribe(*c, "t", "/topic/t");
  SubscribeFed(*c, "f", "/user/queue/feed");
  EXPECT_EQ(ws_->SessionCount(), 1u);
  c->Close();
  EXPECT_TRUE(Eventually([&] { return ws_->SessionCount() == 0; }));
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/t"), 0u);
  EXPECT_EQ(callbacks_running_.load(), 0);

  // At shutdown the server closes live sessions with 1000 "closed".
  auto d = Open();
  SubscribeFed(*d, "f", "/user/queue/feed");
  std::thread shut([this] { (void)http_->Shutdown(5s); });
  auto closed = d->WaitClosed();
  shut.join();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->first, 1000);
  EXPECT_EQ(closed->second, "closed");
  EXPECT_EQ(callbacks_running_.load(), 0);
  EXPECT_EQ(ws_->SessionCount(), 0u);
}

TEST(HandshakeRulesTest, SubprotocolAndOrigin) {
  using handshake::OriginAllowed;
  using handshake::SelectSubprotocol;
  EXPECT_EQ(SelectSubprotocol({"v10.stomp, v11.stomp"}), "v11.stomp");
  EXPECT_EQ(SelectSubprotocol({"v10.stomp", "v12.stomp"}), "v12.stomp");
  EXPECT_EQ(SelectSubprotocol({}), "");

  const std::vector<std::string> allowed = {"vorn://localhost", "http://localhost:21820",
                                            "https://dev.example", "http://[::1]:21820"};
  struct Case {
    const char* origin;
    bool ok;
  };
  const Case cases[] = {
      {"vorn://localhost", true},
      {"VORN://LocalHost", true},
      {"http://127.0.0.1:21820", true},  // the request's own origin
      {"http://localhost:21820", true},
      {"http://[::1]:21820", true},
      {"https://dev.example", true},
      {"https://dev.example:443", true},  // the scheme's default port
      {"https://dev.example:0443", true},
      {"evil://localhost", false},
      {"http://localhost", false},
      {"https://localhost", false},
      {"vorn://localhost:1", false},
      {"https://127.0.0.1:21820", false},
      {"http://127.0.0.1:21821", false},
      {"http://dev.example", false},
      {"https://dev.example:8443", false},
      {"http://[::1]:21821", false},
      {"http://localhost.evil.example", false},
      {"http://user@localhost:21820", false},
      {"http://localhost:21820/path", false},
      {"http://localhost:x", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginAllowed(c.origin, "127.0.0.1:21820", allowed), c.ok) << c.origin;
  }
}

// Threads of this process.
size_t ThreadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
  }
  return 0;
}

TEST_F(StompServerTest, SessionsAndSubscriptionsAreBoundedWithoutAThreadEach) {
  const size_t threads_before = ThreadCount();
  std::vector<std::unique_ptr<StompClient>> clients;
  for (size_t i = 0; i < kMaxSessions; ++i) {
    clients.push_back(Open());
    for (size_t k = 0; k < kMaxSubscriptions; ++k) {
      Subscribe(*clients.back(), std::to_string(k), k % 2 == 0 ? "/topic/t" : "/user/queue/plain");
    }
  }
  EXPECT_EQ(ws_->SessionCount(), kMaxSessions);
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/t"), kMaxSessions * kMaxSubscriptions / 2);
  // Sessions and subscriptions run on the server's fixed threads: its two handler threads, started
  // with the first session, beside the HTTP workers that served the upgrades.
  EXPECT_LE(ThreadCount(), threads_before + 2 + 2);

  // One subscription more gets an ERROR frame; the session goes on, and a repeated id replaces.
  auto& c = *clients.front();
  c.Send("SUBSCRIBE", {{"id", "more"}, {"destination", "/topic/t"}, {"receipt", "r"}});
  auto e = c.Next();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->command, "ERROR");
  EXPECT_EQ(e->Header("message"), "too many subscriptions: at most 8 per session");
  EXPECT_EQ(e->Header("receipt-id"), "r");
  Subscribe(c, "0", "/topic/t");
  c.Send("UNSUBSCRIBE", {{"id", "0"}, {"receipt", "u"}});
  ExpectReceipt(c, "u");
  Subscribe(c, "more", "/topic/t");

  // One session more gets an ERROR frame and is closed; the others go on.
  auto extra = Open();
  ExpectErrorThenClose(*extra, "too many sessions: at most 8", 1013);
  c.Send("SEND", {{"destination", "/nowhere"}, {"receipt", "still"}});
  ExpectReceipt(c, "still");

  // A session that ended makes room.
  clients.back()->Close();
  EXPECT_TRUE(Eventually([&] { return ws_->SessionCount() == kMaxSessions - 1; }));
  auto next = Open();
  Subscribe(*next, "0", "/topic/t");
}

// The handler threads start with the first session: a server nobody has connected to holds none.
TEST_F(StompServerTest, TheHandlerThreadsStartWithTheFirstSession) {
  using testing::ThreadsOfThisProcess;
  const size_t before = ThreadsOfThisProcess();
  {
    Server idle(ServerOptions{.handler_threads = 2});
    EXPECT_EQ(ThreadsOfThisProcess(before), before);
  }
  // The first session: the HTTP worker that served its upgrade, and the two handler threads.
  auto c = Open();
  Subscribe(*c, "t", "/topic/t");
  EXPECT_EQ(ThreadsOfThisProcess(before + 3), before + 3);
}

TEST_F(StompServerTest, AClientThatNeverReadsHoldsUpNoProducer) {
  auto slow = Open();
  SubscribeFed(*slow, "s", "/user/queue/feed");
  auto fast = Open({.user = "2"});
  Subscribe(*fast, "t", "/topic/t");
  MessageStream to_slow = [&] {
    std::lock_guard lk(mu_);
    return streams_.back();
  }();

  // Far more than the queue and the socket buffers hold: neither the stream's producer nor a
  // broadcast to both waits for the client that does not read.
  const std::string body(16 * 1024, 'x');
  const int n = 1000;
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < n; ++i) {
      to_slow.Put({{{"n", std::to_string(i)}}, body});
      if (i % 10 == 0) ws_->Broadcast("/topic/t", {{{"n", std::to_string(i)}}, "b"});
    }
  });
  ASSERT_EQ(producer.wait_for(10s), std::future_status::ready);
  // The other client is served meanwhile.
  auto first = fast->Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Header("n"), "0");
  EXPECT_TRUE(Eventually([&] {
    return logs_->Contains("stomp client too slow: its queue is full, a message was dropped (session 1");
  }));

  // The slow client lost the oldest messages, not the newest.
  int got = 0;
  std::string last;
  while (auto m = slow->Next(2s)) {
    if (m->Header("n").empty()) continue;
    ++got;
    last = m->Header("n");
  }
  EXPECT_EQ(last, std::to_string(n - 1));
  EXPECT_LT(got, n);
}

TEST_F(StompServerTest, AReceiptHeldForTheFeedComesWhenItIsReady) {
  auto c = Open();
  c->Send("SUBSCRIBE", {{"id", "h"}, {"destination", "/user/queue/held"}, {"receipt", "sub-h"}});
  auto fed = c->Next();
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->body, "feed");
  // Later frames are answered meanwhile.
  c->Send("SEND", {{"destination", "/app/headers"}, {"receipt", "later"}}, "x");
  ExpectReceipt(*c, "later");
  MessageStream stream = [&] {
    std::lock_guard lk(mu_);
    return streams_.back();
  }();
  stream.Put({{}, "before"});
  stream.Ready();
  stream.Ready();  // only the first counts
  auto before = c->Next();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->body, "before");
  ExpectReceipt(*c, "sub-h");
  // The second Ready sent nothing: the next frame answers the next SUBSCRIBE.
  Subscribe(*c, "t", "/topic/t");
  // A feed that fails to start is answered all the same.
  Subscribe(*c, "f", "/topic/fail-held");
}

TEST_F(StompServerTest, AnOfferedMessageWaitsForRoomAndIsNeverDropped) {
  auto slow = Open({.receive_buffer = 16 * 1024});
  SubscribeFed(*slow, "s", "/user/queue/feed");
  MessageStream stream = [&] {
    std::lock_guard lk(mu_);
    return streams_.back();
  }();
  const std::string body(16 * 1024, 'x');
  auto message = [&](int i) { return BusMessage{{{"n", std::to_string(i)}}, body}; };
  // While the client does not read, the queue takes offers up to its bound (and what the writer
  // and the sockets hold), then refuses them instead of dropping any.
  int accepted = 0;
  while (stream.Offer(message(accepted)) == MessageStream::Offered::kQueued) {
    ++accepted;
    ASSERT_LT(accepted, 1000) << "the queue took more than it holds";
  }
  EXPECT_EQ(stream.Offer(message(accepted)), MessageStream::Offered::kFull);
  // A producer that offers again once refused gets the rest through while the client reads.
  const int n = accepted + 300;
  auto producer = std::async(std::launch::async, [&] {
    for (int i = accepted; i < n;) {
      switch (stream.Offer(message(i))) {
        case MessageStream::Offered::kQueued:
          ++i;
          break;
        case MessageStream::Offered::kFull:
          std::this_thread::sleep_for(1ms);
          break;
        case MessageStream::Offered::kEnded:
          return;
      }
    }
  });
  std::vector<std::string> got, want;
  for (int i = 0; i < n; ++i) want.push_back(std::to_string(i));
  while (got.size() < want.size()) {
    auto m = slow->Next();
    if (!m) break;
    if (!m->Header("n").empty() && m->body.size() == body.size()) got.push_back(m->Header("n"));
  }
  producer.wait();
  EXPECT_EQ(got, want);
  EXPECT_FALSE(logs_->Contains("a message was dropped"));
}

TEST_F(StompServerTest, ProducersOnManyThreadsKeepTheirOrderOnEverySession) {
  // Broadcasting threads and a thread putting into each session's stream feed the same sessions
  // at once, fewer frames in all than a session's queue holds: every session gets every message,
  // each producer's in the order it put them.
  constexpr int kSessions = 4, kBroadcasters = 3, kEach = 30;
  std::vector<std::unique_ptr<StompClient>> clients;
  std::vector<MessageStream> streams;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(Open({.user = std::to_string(i + 1)}));
    Subscribe(*clients.back(), "t", "/topic/order");
    SubscribeFed(*clients.back(), "f", "/user/queue/feed");
    std::lock_guard lk(mu_);
    streams.push_back(streams_.back());
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kBroadcasters; ++p) {
    producers.emplace_back([&, p] {
      for (int n = 0; n < kEach; ++n) {
        ws_->Broadcast("/topic/order", {{{"p", std::to_string(p)}, {"n", std::to_string(n)}}, "b"});
      }
    });
  }
  producers.emplace_back([&] {
    for (int n = 0; n < kEach; ++n) {
      for (auto& st : streams) {
        EXPECT_TRUE(st.Put({{{"p", "stream"}, {"n", std::to_string(n)}}, "s"}));
      }
    }
  });
  for (auto& t : producers) t.join();
  for (int i = 0; i < kSessions; ++i) {
    std::map<std::string, int> next;  // producer -> the number it must send next
    for (int k = 0; k < (kBroadcasters + 1) * kEach; ++k) {
      auto m = clients[i]->Next();
      ASSERT_TRUE(m) << "session " << i << ", message " << k;
      const std::string p = m->Header("p");
      EXPECT_EQ(m->Header("subscription"), p == "stream" ? "f" : "t");
      EXPECT_EQ(m->Header("n"), std::to_string(next[p]++)) << "session " << i << ", producer " << p;
    }
    for (const auto& [p, n] : next) EXPECT_EQ(n, kEach) << "session " << i << ", producer " << p;
  }
  EXPECT_FALSE(logs_->Contains("a message was dropped"));

  // Sessions that end while producers keep putting end cleanly; the producers never wait.
  std::atomic<bool> stop{false};
  std::thread broadcaster([&] {
    while (!stop) ws_->Broadcast("/topic/order", {{}, "late"});
  });
  std::thread putter([&] {
    while (!stop) {
      for (auto& st : streams) st.Put({{}, "late"});
    }
  });
  for (auto& c : clients) c->Close();
  EXPECT_TRUE(Eventually([&] { return ws_->SessionCount() == 0; }));
  stop = true;
  broadcaster.join();
  putter.join();
  EXPECT_EQ(ws_->SharedSubscriptionCount("/topic/order"), 0u);
  for (auto& st : streams) EXPECT_FALSE(st.Put({{}, "after"}));
}

TEST_F(StompServerTest, AClientThatSendsAndNeverReadsIsDisconnected) {
  auto c = Open();
  // Receipts are never dropped; a client that does not take them is cut once its queue is full.
  // Each message asks for about 30 KB of receipts, far more in all than the socket buffers hold.
  const std::string receipt(1000, 'r');
  std::string many;
  for (int i = 0; i < 30; ++i) {
    many += "SEND\ndestination:/nowhere\nreceipt:" + receipt + "\n\n" + std::string(1, '\0');
  }
  for (int i = 0; i < 2000 && ws_->SessionCount() == 1; ++i) c->SendRaw(many);
  EXPECT_TRUE(Eventually([&] { return ws_->SessionCount() == 0; }));
  EXPECT_TRUE(logs_->Contains("stomp client does not read: its queue is full of replies, disconnected"));
}

}  // namespace
}  // namespace vorn::websocket
