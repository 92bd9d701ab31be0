// The live channel of the whole backend: "/streams" behind the frame's middleware, the
// notification destinations registered at start-up, and a shutdown with sessions still open.
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/support/process.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

TEST(BackendStompTest, StreamsServeTheNotificationDestinationsAndCloseAtShutdown) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  auto p = Process::Start({VORN_BINARY}, dir, {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();

  // The request value "userId" comes from the backend's own middleware: no header needed. A
  // foreign page's upgrade is refused by the frame (400) before it reaches the STOMP server.
  StompClient refused(port, {.user = "", .origin = "http://evil.example"});
  EXPECT_EQ(refused.Open().status, 400);

  std::vector<std::unique_ptr<StompClient>> clients;
  for (const char* dest : {"/user/queue/notifications", "/user/queue/broker-status",
                           "/user/queue/scenario-status"}) {
    auto c = std::make_unique<StompClient>(
        port, StompClientOptions{.user = "", .origin = "vorn://localhost", .protocols = {"v12.stomp"}});
    auto a = c->Open();
    ASSERT_EQ(a.status, 101) << a.error;
    EXPECT_EQ(a.headers["sec-websocket-protocol"], "v12.stomp");
    c->Send("CONNECT", {{"accept-version", "1.2"}});
    auto connected = c->Next();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->Header("version"), "1.2");
    c->Send("SUBSCRIBE", {{"id", "0"}, {"destination", dest}, {"receipt", "r"}});
    auto receipt = c->Next();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->command, "RECEIPT") << dest;
    clients.push_back(std::move(c));
  }

  // Shutdown closes the open sessions, joins their tasks and ends the process normally.
  auto start = std::chrono::steady_clock::now();
  p.Signal(SIGTERM);
  for (auto& c : clients) {
    auto closed = c->WaitClosed(10s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->first, 1000);
    EXPECT_EQ(closed->second, "closed");
  }
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0) << p.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_NE(p.Err().find("server stopped"), std::string::npos) << p.Err();
}

TEST(BackendStompTest, TheLiveConnectionAllowsTheOriginsOfCors) {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  const std::string p_ = std::to_string(port);
  auto p = Process::Start({VORN_BINARY}, dir,
                          {{"SERVER.PORT", p_},
                           {"SERVER.CORS.ORIGINS", "http://localhost:5173, https://dev.example:8443"}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();
  struct Case {
    std::string origin;
    int status;
  };
  const Case cases[] = {
      {"vorn://localhost", 101},
      {"http://127.0.0.1:" + p_, 101},
      {"http://localhost:" + p_, 101},  // the backend's own loopback origins
      {"http://[::1]:" + p_, 101},
      {"http://localhost:5173", 101},  // server.cors.origins
      {"https://dev.example:8443", 101},
      // Refused by the frame before the upgrade, as any request of a foreign page is.
      {"http://dev.example:8443", 400},
      {"https://dev.example", 400},
      {"https://127.0.0.1:" + p_, 400},
      {"http://localhost", 400},
      {"evil://localhost", 400},
      {"http://evil.example", 400},
  };
  for (const auto& c : cases) {
    StompClient client(port, {.user = "", .origin = c.origin});
    EXPECT_EQ(client.Open().status, c.status) << c.origin;
  }
  p.Signal(SIGTERM);
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0) << p.Err();
}

}  // namespace
}  // namespace vorn::testing
