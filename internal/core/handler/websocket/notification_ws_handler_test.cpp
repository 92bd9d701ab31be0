// The notification destinations end to end: the STOMP server on loopback, real WebSocket clients,
// the notification service over a real database.
#include "internal/core/handler/websocket/notification_ws_handler.hpp"

#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::core::handler::websocket {
namespace {

using namespace std::chrono_literals;
using vorn::testing::StompClient;

// Polls every 5 ms for up to 5 seconds. The last call after the deadline gives a condition that
// came true during the final sleep its chance.
bool Eventually(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Collects the log text so that tests can search it. The mutex is needed because lines may be
// written from server threads while the test thread is searching.
class Lines : public log::Sink {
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

// Gives the notification service its list of users from the test database. GetUser fails on
// purpose, as these tests get by without it.
class AllUsers : public notification::UserService {
 public:
  explicit AllUsers(std::shared_ptr<sql::Database> db) : repo_(std::move(db)) {}
  Result<model::UserEntity> GetUser() override { return Fail("not used"); }
  Result<std::vector<model::UserEntity>> GetAllUsers(std::string_view s) override {
    return repo_.Search(s);
  }

 private:
  repository::UserRepository repo_;
};

// Splits a push body into its payload, timestamp and type, checking the member order.
struct Push {
  std::string payload, timestamp, type;
};
std::optional<Push> ParsePush(const std::string& body) {
  const std::string head = "{\"payload\":";
  auto ts = body.find(",\"timestamp\":\"");
  auto ty = body.find("\",\"type\":\"");
  // The order of the checks matters: the last one takes two characters off the size, which is
  // valid only because the earlier ones have shown that the body is long enough.
  if (body.rfind(head, 0) != 0 || ts == std::string::npos || ty == std::string::npos ||
      body.substr(body.size() - 2) != "\"}") {
    return std::nullopt;
  }
  Push p;
  p.payload = body.substr(head.size(), ts - head.size());
  // The marker before the timestamp is 14 characters long and the one before the type is 10. The
  // type's length also leaves out the closing quote and brace, hence 10 + 2 = 12.
  p.timestamp = body.substr(ts + 14, ty - ts - 14);
  p.type = body.substr(ty + 10, body.size() - ty - 12);
  return p;
}

class NotificationTopicsTest : public repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repository::UserRepository users(db_);
    // The order counts: the tests address alice as user 1 and bob as user 2.
    for (const char* login : {"alice", "bob"}) {
      model::UserEntity u{0, login, Time::Now(), "{}"};
      ASSERT_TRUE(users.Save(u));
    }
    lines_ = std::make_shared<Lines>();
    // Installed before the service is made, because the service is given the address of this
    // logger.
    log::Install(std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kConsole, lines_));
    service_ = std::make_shared<notification::Service>(
        stop_.get_token(), std::make_shared<repository::NotificationRepository>(db_), &log::L());
    service_->SetUserService(std::make_shared<AllUsers>(db_));
    handler_ = std::make_unique<WSNotificationHandler>(service_);
    stomp_ = std::make_unique<vorn::websocket::Server>();
    ASSERT_TRUE(handler_->Register(*stomp_));

    app_.Use([](http::HandlerFunc next) -> http::HandlerFunc {
      return [next](http::Context& c) {
        // Takes the user id from a request header, so each test client can choose which user it
        // is.
        c.Set("userId", c.Req().headers.Get("X-User"));
        return next(c);
      };
    });
    app_.GET("/streams", [this](http::Context& c) { return stomp_->HandleWS(c); });
    http::ServerOptions o;
    o.port = "0";
    http_ = std::make_unique<http::Server>(app_, o);
    ASSERT_TRUE(http_->Listen());
    // Ties the end of the STOMP sessions to the HTTP server's shutdown, so that TearDown needs
    // only the one call.
    http_->OnShutdown([this] { stomp_->Shutdown(); });
    http_->Start();
  }
  // Takes things down from the outside in: the HTTP server, the STOMP server, the handler its
  // callbacks point to, the service, and then the logger the service points to. The database
  // fixture goes last because the service's repositories use it.
  void TearDown() override {
    (void)http_->Shutdown(5s);
    http_.reset();
    stomp_.reset();
    handler_.reset();
    service_.reset();
    log::Install(nullptr);
    RepositoryTest::TearDown();
  }

  // Opens a connection of its own for each call and returns once the SUBSCRIBE has its receipt.
  // The receipt does not prove that the service has the channel yet, so tests that send events
  // wait for the channel count as well.
  std::unique_ptr<StompClient> Subscribe(const std::string& user, const std::string& dest,
                                         const std::string& id = "0") {
    auto c = std::make_unique<StompClient>(http_->Port(), vorn::testing::StompClientOptions{.user = user});
    EXPECT_EQ(c->Open().error, "");
    c->Send("CONNECT", {{"accept-version", "1.2"}});
    EXPECT_EQ(c->Next()->command, "CONNECTED");
    c->Send("SUBSCRIBE", {{"id", id}, {"destination", dest}, {"receipt", "r"}});
    auto r = c->Next();
    EXPECT_TRUE(r && r->command == "RECEIPT");
    return c;
  }

  // The next MESSAGE's push body, checked for the headers every push carries.
  std::optional<Push> NextPush(StompClient& c, const std::string& dest) {
    auto m = c.Next();
    if (!m || m->command != "MESSAGE") return std::nullopt;
    EXPECT_EQ(m->Header("destination"), dest);
    EXPECT_EQ(m->Header("content-type"), "application/json");
    EXPECT_EQ(m->Header("content-length"), std::to_string(m->body.size()));
    auto p = ParsePush(m->body);
    EXPECT_TRUE(p) << m->body;
    if (p) {
      EXPECT_TRUE(ParseRFC3339(p->timestamp)) << p->timestamp;
    }
    return p;
  }

  std::stop_source stop_;
  std::shared_ptr<Lines> lines_;
  std::shared_ptr<notification::Service> service_;
  std::unique_ptr<WSNotificationHandler> handler_;
  std::unique_ptr<vorn::websocket::Server> stomp_;
  http::App app_;
  std::unique_ptr<http::Server> http_;
};

TEST_F(NotificationTopicsTest, NotificationArrivesOnTheUsersDestination) {
  auto c = Subscribe("1", "/user/queue/notifications");
  // An event sent before the channel is registered would not reach this client.
  ASSERT_TRUE(Eventually([&] { return service_->NotificationChannels(1) == 1; }));
  ASSERT_TRUE(service_->SendNotification(std::nullopt, {1, "alice", Time::Now(), "{}"},
                                         "ETCD_KEY_UPDATED", {"etcd-1", "/a<b>&"}));
  auto p = NextPush(*c, "/user/queue/notifications");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, "NOTIFICATION");
  // The two arguments were passed by position and come back as named members, the first as
  // brokerName and the second as keyName.
  EXPECT_EQ(p->payload,
            "{\"messageArgs\":{\"brokerName\":\"etcd-1\",\"keyName\":\"/a\\u003cb\\u003e\\u0026\"},"
            "\"notificationId\":1,\"notificationSubType\":\"ETCD_KEY_UPDATED\","
            "\"notificationType\":\"KEYS\",\"sender\":\"VoRN\"}");
  EXPECT_EQ(Count("SELECT unread FROM notifications WHERE id = 1"), 0);  // it reached a live one

  // After UNSUBSCRIBE the pump ends and the channel leaves the service.
  c->Send("UNSUBSCRIBE", {{"id", "0"}, {"receipt", "u"}});
  EXPECT_EQ(c->Next()->command, "RECEIPT");
  EXPECT_TRUE(Eventually([&] { return service_->NotificationChannels(1) == 0; }));
}

TEST_F(NotificationTopicsTest, BrokerStatusReachesEverySubscriber) {
  auto a = Subscribe("1", "/user/queue/broker-status");
  auto b = Subscribe("2", "/user/queue/broker-status");
  // A second subscription in the same session needs another id, as STOMP tells subscriptions of
  // one connection apart by it.
  b->Send("SUBSCRIBE", {{"id", "1"}, {"destination", "/user/queue/broker-status"}, {"receipt", "r2"}});
  EXPECT_EQ(b->Next()->command, "RECEIPT");
  auto s = Subscribe("1", "/user/queue/scenario-status");
  ASSERT_TRUE(Eventually([&] {
    // Channels are counted for each subscription, so user 2 has two on one connection.
    return service_->BrokerChannels(1) == 1 && service_->BrokerChannels(2) == 2 &&
           service_->ScenarioChannels(1) == 1;
  }));

  service_->SendBrokerStatusNotification("kafka-1", "KAFKA", "RUNNING", "ERROR", false, "");
  const std::string want =
      "{\"autoDisabled\":false,\"brokerName\":\"kafka-1\",\"brokerType\":\"KAFKA\","
      "\"previousStatus\":\"RUNNING\",\"status\":\"ERROR\"}";
  for (int i = 0; i < 2; ++i) {  // user 2's two subscriptions each receive it
    auto p = NextPush(*b, "/user/queue/broker-status");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, "BROKER_STATUS");
    EXPECT_EQ(p->payload, want);
  }
  auto p = NextPush(*a, "/user/queue/broker-status");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, want);
  // Two rows for three subscriptions: the notification is stored once for each user, not for each
  // channel.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE sub_type = 'BROKER_STATUS_CHANGED'"), 2);

  // The new status comes before the previous one here, the reverse of SendBrokerStatusNotification
  // above; the expected payloads show which is which.
  service_->SendScenarioStatusNotification(9, "nightly", "DONE", "RUNNING", "");
  auto sp = NextPush(*s, "/user/queue/scenario-status");
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->type, "SCENARIO_STATUS");
  EXPECT_EQ(sp->payload,
            "{\"errorMessage\":\"\",\"previousStatus\":\"RUNNING\",\"scenarioId\":9,"
            "\"scenarioName\":\"nightly\",\"status\":\"DONE\"}");

  // Closing the connections ends every subscription and its channel.
  a->Close();
  b->Close();
  s->Close();
  EXPECT_TRUE(Eventually([&] {
    return service_->BrokerChannels(1) + service_->BrokerChannels(2) +
               service_->ScenarioChannels(1) == 0;
  }));
}

TEST_F(NotificationTopicsTest, AClientThatNeverReadsHoldsUpNoSender) {
  auto idle = Subscribe("1", "/user/queue/broker-status");  // never reads from here on
  auto live = Subscribe("2", "/user/queue/broker-status");
  ASSERT_TRUE(Eventually([&] { return service_->BrokerChannels(1) + service_->BrokerChannels(2) == 2; }));
  // Far more than the client's queue and the socket buffers hold.
  const std::string error(32 * 1024, 'e');
  // 400 sends with 32 KiB of error text each come to 12.5 MiB.
  const int n = 400;
  // Sending happens on another thread so that the wait below can put a limit of 30 seconds on it.
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < n; ++i) {
      service_->SendBrokerStatusNotification("kafka-" + std::to_string(i), "KAFKA", "RUNNING",
                                             "ERROR", false, error);
    }
  });
  ASSERT_EQ(sender.wait_for(30s), std::future_status::ready);
  // Shows that the idle client really did fall behind; without this the test could pass with no
  // queue ever full.
  EXPECT_TRUE(lines_->Contains("stomp client too slow"));
  // The reading client got the newest status.
  std::string last;
  // Reads until nothing has come for 2 seconds. Only the last message is compared, which must be
  // number 399, so the test does not demand that every status in between arrived.
  while (auto m = live->Next(2s)) {
    auto p = ParsePush(m->body);
    ASSERT_TRUE(p);
    // Cuts the payload before brokerType, which leaves the first two members and keeps the long
    // error text out of the comparison.
    last = p->payload.substr(0, p->payload.find(",\"brokerType\""));
  }
  EXPECT_EQ(last, "{\"autoDisabled\":false,\"brokerName\":\"kafka-" + std::to_string(n - 1) + "\"");
}

TEST_F(NotificationTopicsTest, AUserIdThatIsNoNumberGetsNoEvents) {
  auto c = Subscribe("admin", "/user/queue/notifications");
  EXPECT_TRUE(Eventually([&] {
    return lines_->Contains("[WARN] OnSubscribe error: invalid user id") && lines_->Contains("admin");
  }));
  // Zero is the value the parser starts from, so this makes sure a failed parse did not subscribe
  // user 0 instead.
  EXPECT_EQ(service_->NotificationChannels(0), 0u);
  // The subscription stays: the session still answers.
  c->Send("SEND", {{"destination", "/nowhere"}, {"receipt", "x"}});
  EXPECT_EQ(c->Next()->Header("receipt-id"), "x");
}

}  // namespace
}  // namespace vorn::core::handler::websocket
