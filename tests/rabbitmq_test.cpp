// The RabbitMQ area against a real RabbitMQ server (scripts/test-rabbitmq.sh, started once per
// CTest run): verification, statistics and hand-over, and every route of the broker views,
// connections, consumers, queues, exchanges and bindings, served in-process.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/rabbitmq/client/amqp.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/amqp10_test_support.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/client.hpp"
#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"
#include "internal/core/brokers/rabbitmq/kind.hpp"
#include "internal/core/brokers/rabbitmq/service/adapter.hpp"
#include "internal/core/brokers/rabbitmq/steps.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/workflow/engine/steps/message_services.hpp"
#include "internal/workflow/engine/steps/read_message_step.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::rabbitmq {
namespace {

using namespace std::chrono_literals;
using core::handler::Call;

class Lines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    text_ += line;
  }
  std::string Text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// The address the fixture's server listens on, or "" when no server was started.
std::string ServerAddress() {
  const char* dir = std::getenv("VORN_TEST_RABBITMQ_DIR");
  if (dir == nullptr) return "";
  std::ifstream f(std::string(dir) + "/address");
  std::string addr;
  std::getline(f, addr);
  return addr;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return done();
}

json::Value Parse(const std::string& text) {
  auto v = json::Parse(text);
  return v ? *v : json::Value();
}

// A TCP relay to the server that breaks each connection once the server has sent `cut_after`
// bytes through it: what a client sees of a server that dies in the middle of a read (no
// protocol close, the socket just ends).
class CuttingRelay {
 public:
  CuttingRelay(std::string host, int port, size_t cut_after)
      : host_(std::move(host)), port_(port), cut_after_(cut_after) {
    listen_ = vorn::testing::ListenOnLoopback(own_port_);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    accepter_.join();
    for (auto& t : pumps_) t.join();
    close(listen_);
  }
  int Port() const { return own_port_; }
  int Cuts() const { return cuts_; }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept(listen_, nullptr, nullptr);
      if (client >= 0) pumps_.emplace_back([this, client] { Pump(client); });
    }
  }
  void Pump(int client) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(server);
      close(client);
      return;
    }
    size_t from_server = 0;
    char buf[16384];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      if (p[0].revents != 0) {
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0 || write(server, buf, static_cast<size_t>(n)) != n) break;
      }
      if (p[1].revents != 0) {
        ssize_t n = read(server, buf, sizeof buf);
        if (n <= 0 || write(client, buf, static_cast<size_t>(n)) != n) break;
        from_server += static_cast<size_t>(n);
        if (from_server >= cut_after_) {
          ++cuts_;
          break;
        }
      }
    }
    close(server);
    close(client);
  }

  std::string host_;
  int port_;
  size_t cut_after_;
  int listen_ = -1;
  uint16_t own_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> cuts_{0};
  std::thread accepter_;
  std::vector<std::thread> pumps_;
};

class RabbitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    addr_ = ServerAddress();
    if (addr_.empty()) GTEST_SKIP() << "no RabbitMQ server (run under CTest)";
    lines_ = std::make_shared<Lines>();
    logger_ =
        std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kConsole, lines_);
    brokers_ =
        std::make_shared<BrokerService>(std::make_shared<RabbitBrokerStorage>(),
                                        std::make_shared<const client::ApiClient>(), logger_.get());
    RabbitBroker r;
    r.name = "r";
    r.type = "RABBITMQ";
    r.enabled = r.verified = true;
    r.url = addr_ + ":5672";
    r.vhost = "/";
    r.username = "guest";
    r.password = "guest";
    brokers_->UpdateBrokers({r});
    Serve(app_, served_, Services::Build(brokers_, nullptr));
    prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The generated route table over the area's handler, then the area's own routes, as the
  // service serves them.
  struct Served {
    common::VornStrictHandler composite;
    std::unique_ptr<api::StrictHandler> strict;
  };
  static void Serve(http::App& app, Served& served, const Services& s) {
    served.composite.rabbit_handler = std::make_shared<Handler>(s);
    served.strict = api::NewStrictHandler(served.composite, {});
    api::RegisterHandlersWithBaseURL(app.Routes(), *served.strict, "");
    RegisterRoutes(app, nullptr, s);
  }

  std::string Mgmt() const { return "http://" + addr_ + ":15672"; }
  const client::ApiClient& Api() const { return brokers_->Api(); }

  void Publish(std::string_view queue, std::string_view payload) {
    std::string body = R"({"properties":{},"routing_key":")" + std::string(queue) +
                       R"(","payload":")" + std::string(payload) +
                       R"(","payload_encoding":"string"})";
    auto a = Api().Do({}, "POST", Mgmt(), {"/api/exchanges", "%2F", "amq.default", "publish"}, "",
                      body, "guest", "guest", {200});
    ASSERT_TRUE(a) << a.error().Text();
    ASSERT_NE(a->body.find("true"), std::string::npos) << a->body;
  }

  std::string Name(std::string_view suffix) const { return prefix_ + "-" + std::string(suffix); }
  static std::string Enc(std::string_view s) { return client::EncodeSegment(s); }

  void DeleteQueue(std::string_view q) {
    (void)Api().DeleteQueue({}, Mgmt(), "/", q, "guest", "guest");
  }
  // The ready messages of a queue as the server counts them now (no statistics delay). Messages
  // published on another connection reach the queue a moment after that channel closed, so a
  // test waits for the count it published with Eventually.
  int64_t Count(std::string_view q) {
    auto conn = client::Dial({addr_ + ":5672", "/", "guest", "guest"}, {});
    if (!conn || !(*conn)->OpenChannel()) return -1;
    auto n = (*conn)->InspectQueue(q);
    return n ? static_cast<int64_t>(*n) : -1;
  }
  // Publishes `n` copies of a body over one AMQP connection.
  void PublishMany(std::string_view q, int n, const std::string& body) {
    auto conn = client::Dial({addr_ + ":5672", "/", "guest", "guest"}, {});
    ASSERT_TRUE(conn) << conn.error().Text();
    ASSERT_TRUE((*conn)->OpenChannel());
    for (int i = 0; i < n; ++i) ASSERT_TRUE((*conn)->Publish("", q, {}, body));
    ASSERT_TRUE((*conn)->CloseChannel());
  }
  void DeleteExchange(std::string_view e) {
    (void)Api().DeleteExchange({}, Mgmt(), "/", e, "guest", "guest", false);
  }

  std::string addr_;
  std::string prefix_;
  std::shared_ptr<Lines> lines_;
  std::unique_ptr<log::Logger> logger_;
  std::shared_ptr<BrokerService> brokers_;
  Served served_;
  http::App app_;
};

core::model::Broker StoredBroker(std::string name, std::string url, std::string password,
                                 std::string management = "") {
  core::model::Broker b;
  b.name = std::move(name);
  b.type = "RABBITMQ";
  b.enabled = true;
  b.properties = core::model::StringMap{};
  b.properties.Set("url", url);
  b.properties.Set("rabbitmq.username", "guest");
  b.properties.Set("rabbitmq.password", password);
  if (!management.empty()) b.properties.Set("rabbitmq.management.host", management);
  return b;
}

TEST_F(RabbitTest, VerificationStatisticsAndHandOver) {
  AdapterService adapter(brokers_, logger_.get());
  StatisticBuilder stats(brokers_);

  core::model::Broker good = StoredBroker("good", addr_ + ":5672", "guest");
  good.warnings = core::model::WarningsMap::Map{{"kept", {"as it was"}}};
  adapter.VerifyBroker({}, good, true);
  EXPECT_TRUE(good.verified);
  EXPECT_TRUE(good.enabled);
  EXPECT_FALSE(good.last_error) << *good.last_error;
  EXPECT_EQ(good.warnings.Get().at("kept").at(0), "as it was");

  // The login an AMQP address carries serves a record without one, over AMQP and the
  // management API (whose address is derived from the AMQP port).
  core::model::Broker in_url;
  in_url.name = "in-url";
  in_url.type = "RABBITMQ";
  in_url.properties = core::model::StringMap{};
  in_url.properties.Set("url", "amqp://guest:guest@" + addr_ + ":5672");
  adapter.VerifyBroker({}, in_url, false);
  EXPECT_TRUE(in_url.verified) << (in_url.last_error ? *in_url.last_error : "");

  struct Bad {
    core::model::Broker broker;
    std::string_view error_start;
  } bad[] = {
      {StoredBroker("login", addr_ + ":5672", "wrong-secret-pw"),
       "failed to connect via AMQP: amqp dial: "},
      {StoredBroker("mgmt", addr_ + ":5672", "guest", addr_ + ":1"),
       "failed to access management API: request failed: "},
      // TLS against the plain ports: the handshake fails, the broker is not reached in clear.
      {StoredBroker("https", addr_ + ":5672", "guest", "https://" + addr_ + ":15672"),
       "failed to access management API: request failed: "},
      {StoredBroker("tls", "amqps://" + addr_ + ":5672", "guest"),
       "failed to connect via AMQP: amqp dial: "},
  };
  // A last error longer than a record keeps is cut, never inside a character.
  std::string long_host;
  for (int i = 0; i < 200; ++i) long_host += "é";
  core::model::Broker cut = StoredBroker("cut", long_host + ":5672", "guest");
  adapter.VerifyBroker({}, cut, false);
  ASSERT_TRUE(cut.last_error);
  EXPECT_LE(cut.last_error->size(), 256u);
  EXPECT_GT(cut.last_error->size(), 250u);
  EXPECT_EQ(cut.last_error->rfind("failed to connect via AMQP: amqp dial: dial tcp é", 0), 0u);
  EXPECT_NE(static_cast<unsigned char>(cut.last_error->back()), 0xC3) << "cut inside a character";

  for (auto& b : bad) {
    adapter.VerifyBroker({}, b.broker, false);
    EXPECT_FALSE(b.broker.verified) << b.broker.name;
    EXPECT_FALSE(b.broker.enabled) << b.broker.name;
    ASSERT_TRUE(b.broker.last_error) << b.broker.name;
    EXPECT_EQ(b.broker.last_error->rfind(b.error_start, 0), 0u) << *b.broker.last_error;
  }

  // Hand-over: only RabbitMQ brokers stay; the queue list and the statistic read the store.
  core::model::Broker other = StoredBroker("kafka", "k:9092", "x");
  other.type = "KAFKA";
  adapter.UpdateBrokers({}, {good, other});
  ASSERT_TRUE(brokers_->GetBrokerByName("good"));
  EXPECT_FALSE(brokers_->GetBrokerByName("r"));
  EXPECT_NE(lines_->Text().find("clearing cache for broker"), std::string::npos);
  const std::string q = Name("listed");
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  auto queues = adapter.GetAllQueues({}, good);
  ASSERT_TRUE(queues) << queues.error().Text();
  bool found = false;
  for (const auto& item : *queues) {
    if (item.name == q) {
      found = true;
      EXPECT_EQ(item.type->str(), "QUEUE");
      EXPECT_EQ(item.broker_name, "good");
      EXPECT_EQ(item.broker_type->str(), "RABBITMQ");
    }
  }
  EXPECT_TRUE(found);
  DeleteQueue(q);

  // A server that has just started reports its node's figures a little later.
  models::BrokerStatistic s;
  EXPECT_TRUE(Eventually([&] {
    s = stats.BuildStatistic({}, good);
    return s.uptime_in_millis.value_or(0) > 0;
  }));
  EXPECT_EQ(s.status->str(), "RUNNING");
  EXPECT_TRUE(s.running.value_or(false));
  auto missing = stats.BuildStatistic({}, other);
  EXPECT_EQ(missing.status->str(), "ERROR");
  EXPECT_EQ(missing.error_message, "rabbitmq broker not found: kafka");
  auto empty = adapter.GetAllQueues({}, StoredBroker("nope", "x", "y"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "rabbitmq broker not found: nope");

  adapter.UpdateBrokers({}, {other});
  EXPECT_TRUE(brokers_->GetStoredBrokers().empty());
  // No password (nor a login of an address) reaches the log.
  EXPECT_EQ(lines_->Text().find("wrong-secret-pw"), std::string::npos) << lines_->Text();
}

TEST_F(RabbitTest, BrokerReviewAndConfiguration) {
  json::Value v;
  ASSERT_TRUE(Eventually([&] {
    auto review = Call(app_, "GET", "/core/rabbitmq/brokers/r/review");
    v = Parse(review.body);
    return review.status == 200 && v.Find("running") && v.Find("running")->bool_value() &&
           v.Find("listeners");
  })) << json::Serialize(v);
  EXPECT_EQ(v.Find("vhost")->text(), "/");
  EXPECT_NE(v.Find("listeners")->text().find("amqp:5672"), std::string::npos);
  EXPECT_NE(v.Find("node")->text(), "");
  json::Value config;
  ASSERT_TRUE(Eventually([&] {
    auto answer = Call(app_, "GET", "/core/rabbitmq/brokers/r/config");
    config = Parse(answer.body);
    return answer.status == 200 && config.Find("enabledPlugins") != nullptr;
  })) << json::Serialize(config);
  EXPECT_NE(config.Find("enabledPlugins")->text().find("rabbitmq_management"), std::string::npos);
  for (std::string_view route : {"review", "config"}) {
    auto missing = Call(app_, "GET", "/core/rabbitmq/brokers/nope/" + std::string(route));
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.body, R"({"error":"rabbitmq broker not found: nope"})");
  }
}

TEST_F(RabbitTest, QueuesWithAwkwardNames) {
  const std::string base = "/core/rabbitmq/queues/r/";
  for (std::string name : {Name("a/b c"), Name("100%")}) {
    const std::string path = base + Enc(name);
    ASSERT_EQ(Call(app_, "POST", path, "{}").status, 200) << name;
    auto again = Call(app_, "POST", path, "{}");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body, R"({"error":"queue already exists"})");
    Publish(name, "m1");
    auto review = Call(app_, "GET", path + "/review");
    ASSERT_EQ(review.status, 200) << review.body;
    EXPECT_EQ(Parse(review.body).Find("name")->text(), name);
    auto bindings = Call(app_, "GET", path + "/bindings");
    ASSERT_EQ(bindings.status, 200);
    EXPECT_NE(bindings.body.find(R"("destinationType":"queue")"), std::string::npos);
    EXPECT_EQ(bindings.body.find(R"("source")"), std::string::npos) << bindings.body;
    // The purge answers with the count the server removed.
    auto purged = Call(app_, "DELETE", path + "/purge");
    EXPECT_EQ(purged.status, 200);
    EXPECT_EQ(purged.body, R"({"purged":1})");
    EXPECT_TRUE(Eventually([&] {
      auto now = Api().GetQueue({}, Mgmt(), "/", name, "guest", "guest");
      return now && now->messages == 0;
    }));
    auto list = Call(app_, "GET", "/core/rabbitmq/queues/r?search=" + Enc(name));
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find(R"("pageCount":1)"), std::string::npos) << list.body;
    ASSERT_EQ(Call(app_, "DELETE", path).status, 200);
    EXPECT_EQ(Call(app_, "GET", path + "/review").status, 500);
  }

  // The names "." and ".." address nothing else: the queue "contents" keeps its message when
  // ".." is purged, and the queue list is not deleted.
  const std::string contents = "contents";
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", contents, "guest", "guest", {}));
  Publish(contents, "keep");
  for (std::string_view dots : {"%2E", "%2E%2E"}) {
    EXPECT_EQ(Call(app_, "DELETE", base + std::string(dots) + "/purge").status, 500);
    EXPECT_EQ(Call(app_, "DELETE", base + std::string(dots)).status, 500);
    EXPECT_EQ(Call(app_, "POST", base + std::string(dots), "{}").status, 500);
  }
  auto kept = Api().GetQueue({}, Mgmt(), "/", contents, "guest", "guest");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(Eventually([&] {
    auto q = Api().GetQueue({}, Mgmt(), "/", contents, "guest", "guest");
    return q && q->messages == 1;
  }));
  DeleteQueue(contents);

  EXPECT_EQ(Call(app_, "GET", "/core/rabbitmq/consumers/r/a%zz").body,
            R"({"error":"brokerName and queueName are required"})");
  EXPECT_EQ(Call(app_, "POST", base + "q", "[1]").body, R"({"error":"invalid request body"})");
}

TEST_F(RabbitTest, QueueCreationTypesExchangeAndPaging) {
  const std::string plain = Name("plain"), quorum = Name("quorum"), routed = Name("routed");
  const std::string exchange = Name("ex");
  // An empty type leaves the queue type to the server.
  ASSERT_EQ(Call(app_, "POST", "/core/rabbitmq/queues/r/" + plain, "{}").status, 200);
  auto q = Api().GetQueue({}, Mgmt(), "/", plain, "guest", "guest");
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(q->GetArgument("x-queue-type"), nullptr);
  EXPECT_TRUE(q->durable);
  ASSERT_EQ(
      Call(app_, "POST", "/core/rabbitmq/queues/r/" + quorum, R"({"type":"QUORUM","durable":true})")
          .status,
      200);
  auto config = Call(app_, "GET", "/core/rabbitmq/queues/r/" + quorum + "/config");
  ASSERT_EQ(config.status, 200) << config.body;
  EXPECT_EQ(Parse(config.body).Find("type")->text(), "quorum");
  // With an exchange, its type and a routing key: the exchange is declared and bound.
  ASSERT_EQ(Call(app_, "POST",
                 "/core/rabbitmq/queues/r/" + routed + "?exchange=" + exchange +
                     "&exchangeType=DIRECT&routingKey=rk",
                 R"({"autoDelete":false})")
                .status,
            200);
  auto bindings = Call(app_, "GET", "/core/rabbitmq/queues/r/" + routed + "/bindings");
  EXPECT_NE(bindings.body.find(R"("routingKey":"rk","source":")" + exchange), std::string::npos)
      << bindings.body;

  const std::string search = "/core/rabbitmq/queues/r?search=" + prefix_;
  auto all = Parse(Call(app_, "GET", search + "&perPage=1&page=0").body);
  EXPECT_EQ(all.Find("pageCount")->text(), "3");
  EXPECT_EQ(all.Find("queues")->array().size(), 1u);
  auto far = Parse(Call(app_, "GET", search + "&perPage=2&page=9223372036854775807").body);
  EXPECT_EQ(far.Find("queues")->array().size(), 0u);
  EXPECT_EQ(far.Find("pageCount")->text(), "2");
  auto quorum_row = Call(app_, "GET", "/core/rabbitmq/queues/r?search=" + quorum);
  EXPECT_NE(quorum_row.body.find(R"("type":"QUORUM")"), std::string::npos) << quorum_row.body;
  auto not_empty = Parse(Call(app_, "GET", search + "&notEmpty=true").body);
  EXPECT_EQ(not_empty.Find("pageCount")->text(), "0");
  for (const auto& name : {plain, quorum, routed}) DeleteQueue(name);
  DeleteExchange(exchange);
}

// The arguments the creation form sends (members "x-..." and "properties" rows, numbers also as
// their text) reach the queue typed as the server keeps them, seen through the management API; a
// value the server refuses fails the creation with the server's reason and creates nothing.
TEST_F(RabbitTest, QueueCreationCarriesItsArguments) {
  const std::string classic = Name("args"), quorum = Name("args-q"), bad = Name("args-bad");
  for (const auto& n : {classic, quorum, bad}) DeleteQueue(n);
  ASSERT_EQ(Call(app_, "POST", "/core/rabbitmq/queues/r/" + classic,
                 R"({"type":"CLASSIC","x-max-length":5,"x-message-ttl":"60000",)"
                 R"("x-dead-letter-exchange":"dlx","x-single-active-consumer":true,)"
                 R"("properties":{"x-max-priority":"7","x-max-length":"9"}})")
                .status,
            200);
  ASSERT_EQ(Call(app_, "POST", "/core/rabbitmq/queues/r/" + quorum,
                 R"({"type":"QUORUM","durable":true,"properties":{"x-delivery-limit":"3"}})")
                .status,
            200);
  struct Case {
    std::string queue;
    std::map<std::string, std::string> arguments;  // each as JSON
  } cases[] = {
      {classic,
       {{"x-dead-letter-exchange", R"("dlx")"},
        {"x-max-length", "5"},
        {"x-max-priority", "7"},
        {"x-message-ttl", "60000"},
        {"x-queue-type", R"("classic")"},
        {"x-single-active-consumer", "true"}}},
      {quorum, {{"x-delivery-limit", "3"}, {"x-queue-type", R"("quorum")"}}},
  };
  for (const Case& c : cases) {
    auto q = Api().GetQueue({}, Mgmt(), "/", c.queue, "guest", "guest");
    ASSERT_TRUE(q) << q.error().Text();
    std::map<std::string, std::string> got;
    for (const auto& [k, v] : q->arguments.value_or(client::Arguments{})) got[k] = json::Serialize(v);
    EXPECT_EQ(got, c.arguments) << c.queue;
  }
  auto refused = Call(app_, "POST", "/core/rabbitmq/queues/r/" + bad,
                      R"({"type":"CLASSIC","x-max-length":"abc"})");
  EXPECT_NE(refused.status, 200) << refused.body;
  EXPECT_NE(refused.body.find("x-max-length"), std::string::npos) << refused.body;
  EXPECT_FALSE(Api().GetQueue({}, Mgmt(), "/", bad, "guest", "guest"));
  for (const auto& n : {classic, quorum, bad}) DeleteQueue(n);
}

TEST_F(RabbitTest, Exchanges) {
  const std::string ex = Name("x/y"), alt = Name("alt"), q = Name("q");
  const std::string path = "/core/rabbitmq/exchanges/r/" + Enc(ex);
  EXPECT_EQ(Call(app_, "POST", path + "/direct").body,
            R"({"error":"exchangeType must be DIRECT, FANOUT, TOPIC or HEADERS"})");
  ASSERT_EQ(Call(app_, "POST", path + "/DIRECT?alternate-exchange=" + alt).status, 200);
  auto config = Parse(Call(app_, "GET", path + "/config").body);
  EXPECT_EQ(config.Find("alternate-exchange")->text(), alt);
  EXPECT_TRUE(config.Find("durable")->bool_value());
  ASSERT_EQ(Call(app_, "POST", "/core/rabbitmq/exchanges/r/" + alt + "/FANOUT").status, 200);
  EXPECT_TRUE(Parse(Call(app_, "GET", "/core/rabbitmq/exchanges/r/" + alt + "/config").body)
                  .Find("alternate-exchange")
                  ->is_null());
  auto review = Call(app_, "GET", path + "/review");
  ASSERT_EQ(review.status, 200);
  EXPECT_EQ(Parse(review.body).Find("type")->text(), "direct");
  EXPECT_EQ(review.body.find("favorite"), std::string::npos);

  auto list =
      Parse(Call(app_, "GET", "/core/rabbitmq/exchanges/r?type=DIRECT&search=" + prefix_).body);
  ASSERT_EQ(list.Find("exchanges")->array().size(), 1u);
  EXPECT_EQ(list.Find("exchanges")->array()[0].Find("name")->text(), ex);

  // Bindings: the exchange as source, in capitals only.
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  ASSERT_EQ(
      Call(app_, "POST", "/core/rabbitmq/bindings/r/" + q + "/" + Enc(ex) + "/bindQueue").status,
      200);
  EXPECT_EQ(Call(app_, "GET", path + "/source/bindings").body,
            R"({"error":"bindingType must be SOURCE or DESTINATION"})");
  auto source = Call(app_, "GET", path + "/SOURCE/bindings");
  EXPECT_NE(source.body.find(R"("destination":")" + q), std::string::npos) << source.body;
  auto filtered = Call(app_, "GET", path + "/bindings?type=EXCHANGE");
  EXPECT_EQ(filtered.body, "[]");
  EXPECT_EQ(Call(app_, "DELETE", path + "?ifUnused=true").status, 500);
  EXPECT_EQ(Call(app_, "DELETE", path + "?ifUnused=yes").status, 200);
  EXPECT_EQ(Call(app_, "GET", path + "/review").status, 500);
  DeleteExchange(alt);
  DeleteQueue(q);
}

TEST_F(RabbitTest, Bindings) {
  const std::string q = Name("a/b"), a = Name("A"), b = Name("B");
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  client::DeclareExchangeRequest topic;
  topic.type = "topic";
  ASSERT_TRUE(Api().DeclareExchange({}, Mgmt(), "/", a, "guest", "guest", topic));
  ASSERT_TRUE(Api().DeclareExchange({}, Mgmt(), "/", b, "guest", "guest", topic));
  const std::string bind = "/core/rabbitmq/bindings/r/" + Enc(q) + "/" + a;
  auto with_args = Call(app_, "POST", bind + "/bindQueue?routingKey=k1",
                        R"({"arguments":{"n":2,"s":"t","b":true}})");
  ASSERT_EQ(with_args.status, 200) << with_args.body;
  EXPECT_EQ(Call(app_, "POST", bind + "/bindQueue?routingKey=k2", "not json").status, 200);
  auto nested = Call(app_, "POST", bind + "/bindQueue?routingKey=k3", R"({"arguments":{"o":{}}})");
  EXPECT_EQ(nested.status, 500);
  auto missing =
      Call(app_, "POST", "/core/rabbitmq/bindings/r/" + Enc(q) + "/" + Name("none") + "/bindQueue");
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("NOT_FOUND"), std::string::npos) << missing.body;
  auto listed = Api().GetQueueBindings({}, Mgmt(), "/", q, "guest", "guest");
  ASSERT_TRUE(listed);
  std::set<std::string> keys;
  for (const auto& x : *listed) {
    if (x.source != a) continue;
    keys.insert(x.routing_key);
    if (x.routing_key == "k1") {
      ASSERT_TRUE(x.arguments);
      EXPECT_EQ(x.arguments->at("s").text(), "t");
      EXPECT_EQ(x.arguments->at("n").text(), "2.0");
    }
  }
  EXPECT_EQ(keys, (std::set<std::string>{"k1", "k2"}));
  // An unbind sends no arguments: it removes the binding made without any, and the broker keeps
  // the one made with arguments.
  EXPECT_EQ(Call(app_, "POST", bind + "/unbindQueue?routingKey=k1").status, 200);
  EXPECT_EQ(Call(app_, "POST", bind + "/unbindQueue?routingKey=k2").status, 200);
  listed = Api().GetQueueBindings({}, Mgmt(), "/", q, "guest", "guest");
  keys.clear();
  for (const auto& x : *listed) {
    if (x.source == a) keys.insert(x.routing_key);
  }
  EXPECT_EQ(keys, (std::set<std::string>{"k1"}));

  // Exchange to exchange: the path names the source first.
  const std::string ex = "/core/rabbitmq/bindings/r/" + a + "/" + b;
  ASSERT_EQ(Call(app_, "POST", ex + "/bindExchange?routingKey=x.*").status, 200);
  auto to_exchanges = [&] {
    std::vector<client::RabbitExchangeBinding> out;
    auto src = Api().GetExchangeSourceBindings({}, Mgmt(), "/", a, "guest", "guest");
    EXPECT_TRUE(src);
    for (const auto& x : src.value_or(std::vector<client::RabbitExchangeBinding>{})) {
      if (x.destination_type == "exchange") out.push_back(x);
    }
    return out;
  };
  auto src = to_exchanges();
  ASSERT_EQ(src.size(), 1u);
  EXPECT_EQ(src.at(0).destination, b);
  EXPECT_EQ(src.at(0).routing_key, "x.*");
  ASSERT_EQ(Call(app_, "POST", ex + "/unbindExchange?routingKey=x.*").status, 200);
  EXPECT_TRUE(to_exchanges().empty());

  EXPECT_EQ(Call(app_, "POST", "/core/rabbitmq/bindings/r/q/%zz/bindQueue").body,
            R"({"error":"exchangeName is required"})");
  EXPECT_EQ(Call(app_, "POST", "/core/rabbitmq/bindings/r/%zz/%zz/bindQueue").body,
            R"({"error":"brokerName and queueName are required"})");
  EXPECT_EQ(Call(app_, "POST", "/core/rabbitmq/bindings/nope/q/e/unbindExchange").body,
            R"({"error":"rabbitmq broker not found: nope"})");
  DeleteQueue(q);
  DeleteExchange(a);
  DeleteExchange(b);
}

TEST_F(RabbitTest, ConsumersAndConnections) {
  const std::string q = Name("consumed"), idle = Name("idle");
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", idle, "guest", "guest", {}));
  client::DialParams p{addr_ + ":5672", "/", "guest", "guest"};
  auto conn = client::Dial(p, {});
  ASSERT_TRUE(conn) << conn.error().Text();
  ASSERT_TRUE((*conn)->OpenChannel());
  ASSERT_TRUE((*conn)->Consume(q, "own-consumer", false));

  const std::string upper = "/core/rabbitmq/consumers/r?search=CONSUMED";
  ASSERT_TRUE(Eventually([&] {
    return Call(app_, "GET", upper).body.find(R"("consumerTag":"own-consumer")") !=
           std::string::npos;
  }));
  auto by_queue = Call(app_, "GET", "/core/rabbitmq/consumers/r/" + q);
  ASSERT_EQ(by_queue.status, 200);
  EXPECT_NE(by_queue.body.find(R"("queueDetails":{"name":")" + q + R"(","vhost":{"name":"/"}})"),
            std::string::npos)
      << by_queue.body;
  EXPECT_EQ(Call(app_, "GET", "/core/rabbitmq/consumers/r/" + idle).body, "[]");
  auto none = Parse(Call(app_, "GET", "/core/rabbitmq/consumers/r?search=zzzz-nothing").body);
  EXPECT_EQ(none.Find("pageCount")->text(), "0");
  // The sample consumer on a queue that another consumer holds is refused; the list still comes.
  auto stubbed = Call(app_, "GET", "/core/rabbitmq/consumers/r/" + q + "?stub=1");
  EXPECT_EQ(stubbed.status, 200);
  EXPECT_NE(lines_->Text().find("stub consumer creation failed"), std::string::npos);

  // The sample consumer takes at most one message and is gone when the answer comes: every
  // message is ready again.
  for (int i = 0; i < 3; ++i) Publish(idle, "m");
  EXPECT_EQ(Call(app_, "GET", "/core/rabbitmq/consumers/r/" + idle + "?stub=true").status, 200);
  EXPECT_TRUE(Eventually([&] {
    auto s = Api().GetQueue({}, Mgmt(), "/", idle, "guest", "guest");
    return s && s->consumers == 0 && s->messages_ready == 3 && s->messages_unack == 0;
  }));

  // Connections: the exact name finds one, half of it none; closing it ends the connection.
  std::string name;
  ASSERT_TRUE(Eventually([&] {
    auto list = Parse(Call(app_, "GET", "/core/rabbitmq/connections/r").body);
    const json::Value* rows = list.Find("connections");
    if (rows == nullptr || rows->array().empty()) return false;
    name = rows->array()[0].Find("name")->text();
    return true;
  }));
  auto exact = Parse(Call(app_, "GET", "/core/rabbitmq/connections/r?search=" + Enc(name)).body);
  EXPECT_EQ(exact.Find("pageCount")->text(), "1");
  auto half =
      Parse(Call(app_, "GET",
                 "/core/rabbitmq/connections/r?search=" + Enc(name.substr(0, name.size() / 2)))
                .body);
  EXPECT_EQ(half.Find("pageCount")->text(), "0");
  auto stub = Parse(Call(app_, "GET", "/core/rabbitmq/connections/nope?stub=true").body);
  EXPECT_EQ(stub.Find("pageCount")->text(), "6");
  EXPECT_EQ(Call(app_, "GET", "/core/rabbitmq/connections/nope?stub=TRUE").status, 500);
  ASSERT_EQ(Call(app_, "DELETE", "/core/rabbitmq/connections/r/" + Enc(name)).status, 200);
  EXPECT_TRUE(Eventually([&] { return !(*conn)->Qos(1); }, 5s));
  conn->reset();
  DeleteQueue(q);
  DeleteQueue(idle);
}

// What the send route hands on: audit records and end-of-series notifications.
class Recorder : public core::service::Auditor,
                 public core::utils::NotificationSender,
                 public core::utils::NotificationUserGetter,
                 public core::service::UserProvider {
 public:
  void DoAudit(std::string_view sub_type, const std::map<std::string, std::string>& args) override {
    std::lock_guard lk(mu_);
    std::string line(sub_type);
    for (const auto& [k, v] : args) line += " " + k + "=" + v;
    audits_.push_back(line);
  }
  Status SendNotification(const std::optional<std::string>&, const core::model::UserEntity&,
                          std::string_view sub_type,
                          const std::vector<std::string>& args) override {
    std::lock_guard lk(mu_);
    std::string line(sub_type);
    for (const auto& a : args) line += " " + a;
    notes_.push_back(line);
    return {};
  }
  // Users: the notification finds one; parameter resolution finds none (no stored values).
  Result<core::model::UserEntity> GetUser() override { return core::model::UserEntity{}; }
  std::vector<std::string> Audits() {
    std::lock_guard lk(mu_);
    return audits_;
  }
  std::vector<std::string> Notes() {
    std::lock_guard lk(mu_);
    return notes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> audits_, notes_;
};

class NoUser : public core::service::UserProvider {
 public:
  Result<core::model::UserEntity> GetUser() override { return Fail("user not found"); }
};

class RabbitMessagesTest : public RabbitTest {
 protected:
  void SetUp() override {
    RabbitTest::SetUp();
    if (IsSkipped()) return;
    messages_ = std::make_shared<MessageService>(
        brokers_, std::make_shared<QueueService>(brokers_, nullptr), stop_.get_token());
    Services s = Services::Build(brokers_, nullptr);
    s.messages = messages_;
    params_ = std::make_shared<core::params::Service>(nullptr, std::make_shared<NoUser>(),
                                                      *logger_);
    s.workspace = {params_, recorder_, recorder_, recorder_};
    Serve(msg_, msg_served_, s);
  }
  void TearDown() override {
    if (messages_) messages_->Series().Shutdown();
  }

  std::string Msgs(std::string_view rest) { return "/core/rabbitmq/messages/r/" + std::string(rest); }
  int64_t Ready(std::string_view q) {
    auto s = Api().GetQueue({}, Mgmt(), "/", q, "guest", "guest");
    return s ? s->messages_ready : -1;
  }

  std::stop_source stop_;
  std::shared_ptr<MessageService> messages_;
  std::shared_ptr<core::params::Service> params_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  Served msg_served_;
  http::App msg_;
};

TEST_F(RabbitMessagesTest, PublishAndBrowseClassicAndQuorumQueues) {
  for (std::string type : {"CLASSIC", "QUORUM"}) {
    SCOPED_TRACE(type);
    const std::string q = Name(type);
    ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + q, R"({"type":")" + type + R"("})")
                  .status,
              200);
    const std::string body = R"({"type":"RABBITMQ","payload":"id {{s}} and ${s} of {{u}}",
      "headers":{"trace-{{s}}":"t-{{s}}"},"deliveryMode":"PERSISTENT",
      "properties":{"contentType":"text/plain","priority":"7x","messageId":"m-${s}","appId":"vorn",
        "correlationId":"c1","replyTo":"r1","type":"t1","userId":"guest","expiration":"60000",
        "contentEncoding":"identity","ignored":"x"},
      "params":[{"key":"s","value":{"type":"STRING","value":"fixed"}},{"key":"u","value":{"type":"RANDOM_UUID"}}]})";
    auto sent = Call(msg_, "POST", Msgs("ROUTING_KEY?routingKey=" + q), body);
    ASSERT_EQ(sent.status, 200) << sent.body;
    ASSERT_EQ(Call(msg_, "POST", Msgs("ROUTING_KEY?routingKey=" + q),
                   R"({"type":"RABBITMQ","payload":"second word"})")
                  .status,
              200);
    ASSERT_EQ(Call(msg_, "POST", Msgs("ALL?routingKey=" + q),
                   R"({"type":"RABBITMQ","payload":"aGk=","payloadEncoding":"BASE64"})")
                  .status,
              200);
    ASSERT_TRUE(Eventually([&] { return Ready(q) == 3; }));

    auto page = Parse(Call(msg_, "GET", Msgs(q + "?orderBy=OLDEST_FIRST")).body);
    ASSERT_EQ(page.Find("pageCount")->text(), "1") << json::Serialize(page);
    const auto& list = page.Find("messages")->array();
    ASSERT_EQ(list.size(), 3u);
    std::set<std::string> payloads;
    for (const auto& m : list) payloads.insert(m.Find("payload")->text());
    EXPECT_TRUE(payloads.count("second word") && payloads.count("hi"));
    const json::Value* first = nullptr;
    for (const auto& m : list) {
      if (m.Find("payload")->text().rfind("id fixed and fixed of ", 0) == 0) first = &m;
    }
    ASSERT_NE(first, nullptr) << json::Serialize(page);
    EXPECT_EQ(first->Find("deliveryMode")->text(), "PERSISTENT");
    EXPECT_EQ(first->Find("routingKey")->text(), q);
    EXPECT_EQ(first->Find("exchangeName")->text(), "");
    // Header values are filled in, never their names.
    EXPECT_EQ(json::Serialize(*first->Find("headers")), R"({"trace-{{s}}":{"value":"t-fixed"}})");
    const json::Value* props = first->Find("properties");
    EXPECT_EQ(props->Find("priority")->Find("value")->text(), "7");
    EXPECT_EQ(props->Find("messageId")->Find("value")->text(), "m-fixed");
    EXPECT_EQ(props->Find("deliveryMode")->Find("value")->text(), "2");
    EXPECT_EQ(props->Find("expiration")->Find("value")->text(), "60000");
    EXPECT_EQ(props->object().size(), 11u);
    EXPECT_EQ(first->Find("payloadBytes")->text(),
              std::to_string(first->Find("payload")->text().size()));

    // Browsing gives every message back; the second read sees them redelivered.
    ASSERT_TRUE(Eventually([&] { return Ready(q) == 3; }));
    auto again = Parse(Call(msg_, "GET", Msgs(q + "/all")).body);
    ASSERT_EQ(again.Find("messages")->array().size(), 3u);
    for (const auto& m : again.Find("messages")->array()) EXPECT_TRUE(m.Find("redelivered")->bool_value());
    auto limited = Parse(Call(msg_, "GET", Msgs(q + "?maxCount=2")).body);
    EXPECT_EQ(limited.Find("messages")->array().size(), 2u);
    auto searched = Parse(Call(msg_, "GET", Msgs(q + "?search=trace%20zzz")).body);
    ASSERT_EQ(searched.Find("messages")->array().size(), 1u);
    auto one = Call(msg_, "GET", Msgs(q + "/2"));
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(Parse(one.body).Find("id")->text(), "2");
    // The broker's name is decoded once, as every name of a path is.
    auto decoded = Call(msg_, "GET", "/core/rabbitmq/messages/%72/" + q + "/2");
    EXPECT_EQ(decoded.status, 200) << decoded.body;
    EXPECT_EQ(Call(msg_, "GET", Msgs(q + "/9")).body, R"({"error":"message by id not found"})");
    EXPECT_EQ(Call(msg_, "GET", Msgs(q + "/0")).status, 400);
    ASSERT_TRUE(Eventually([&] { return Ready(q) == 3; }));
    DeleteQueue(q);
  }
  EXPECT_EQ(Call(msg_, "GET", Msgs(Name("missing"))).status, 500);
  EXPECT_EQ(Call(msg_, "GET", "/core/rabbitmq/messages/nope/q/1").status, 404);
  // The audit records each first send as received.
  auto audits = recorder_->Audits();
  ASSERT_FALSE(audits.empty());
  EXPECT_EQ(audits.back().rfind("SEND_RABBIT_MESSAGE brokerName=r count=1 exchangeName= publishType=ALL", 0), 0u)
      << audits.back();
}

// Messages whose payload or a header is not UTF-8 read marked binary, payloadBytes the bytes
// stored: one published through the management API (base64), one over AMQP with a header of raw
// bytes; a text message is not marked.
TEST_F(RabbitMessagesTest, BytesThatAreNotUtf8AreMarkedBinary) {
  const std::string q = Name("bytes");
  DeleteQueue(q);
  ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + q, R"({"type":"CLASSIC"})").status,
            200);
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  auto a = Api().Do({}, "POST", Mgmt(), {"/api/exchanges", "%2F", "amq.default", "publish"}, "",
                    R"({"properties":{},"routing_key":")" + q + R"(","payload":")" +
                        json::EncodeBase64(all) + R"(","payload_encoding":"base64"})",
                    "guest", "guest", {200});
  ASSERT_TRUE(a) << a.error().Text();
  auto conn = client::Dial({addr_ + ":5672", "/", "guest", "guest"}, {});
  ASSERT_TRUE(conn) << conn.error().Text();
  ASSERT_TRUE((*conn)->OpenChannel());
  client::PublishProperties raw;
  raw.headers = {{"h", "\xff\xfe"}};
  ASSERT_TRUE((*conn)->Publish("", q, raw, "header"));
  ASSERT_TRUE((*conn)->Publish("", q, {}, "z\xC3\xBCrich"));
  ASSERT_TRUE((*conn)->CloseChannel());
  ASSERT_TRUE(Eventually([&] { return Count(q) == 3; }));

  auto page = Parse(Call(msg_, "GET", Msgs(q)).body);
  const json::Value* list = page.Find("messages");
  ASSERT_NE(list, nullptr) << json::Serialize(page);
  ASSERT_EQ(list->array().size(), 3u);
  std::map<std::string, bool> binary;  // by payloadBytes
  for (const auto& m : list->array()) {
    const json::Value* b = m.Find("binary");
    binary[m.Find("payloadBytes")->text()] = b != nullptr && b->bool_value();
  }
  EXPECT_EQ(binary, (std::map<std::string, bool>{{"256", true}, {"6", true}, {"7", false}}))
      << json::Serialize(page);
  DeleteQueue(q);
}

TEST_F(RabbitMessagesTest, RefusedPublishesAndRepeatedSends) {
  const std::string q = Name("q");
  DeleteQueue(q);  // what an earlier run may have left
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  // A missing exchange closes the channel: the send fails with the server's text, unaudited.
  const size_t audited = recorder_->Audits().size();
  auto missing = Call(msg_, "POST", Msgs("EXCHANGE?exchangeName=" + Name("no-such-exchange")),
                      R"({"type":"RABBITMQ","payload":"x"})");
  EXPECT_EQ(missing.status, 500);
  EXPECT_NE(missing.body.find("NOT_FOUND - no exchange"), std::string::npos) << missing.body;
  EXPECT_EQ(recorder_->Audits().size(), audited);
  struct Bad {
    std::string path, body, answer;
  } bad[] = {
      {Msgs("OTHER"), "{}", R"({"error":"publishType must be ROUTING_KEY, EXCHANGE or ALL"})"},
      // The refusal names the member it could not read.
      {Msgs("ALL"), R"({"iteration":"many"})",
       R"({"error":"invalid request body: json: cannot unmarshal string into Go struct field RabbitMessage.iteration of type int"})"},
      {Msgs("ALL"), R"({"payload":"%%","payloadEncoding":"BASE64"})",
       R"({"error":"invalid base64 payload: illegal base64 data at input byte 0"})"},
      {Msgs("ALL"), R"({"iteration":10001})", R"({"error":"iteration must not exceed 10000"})"},
      // A series whose pause cannot be read would run without one: refused, nothing sent.
      {Msgs("ROUTING_KEY?routingKey=" + q), R"({"iteration":3,"interval":"PT0.1S"})",
       R"({"error":"invalid interval: unsupported interval format: \"PT0.1S\""})"},
      {Msgs("ROUTING_KEY?routingKey=" + q), R"({"iteration":2,"interval":"P1M"})",
       R"({"error":"invalid interval: calendar-based ISO-8601 intervals are not supported"})"},
  };
  for (const auto& b : bad) {
    auto a = Call(msg_, "POST", b.path, b.body);
    EXPECT_EQ(a.status, 400) << b.body;
    EXPECT_EQ(a.body, b.answer);
  }
  EXPECT_EQ(Count(q), 0);

  // Three iterations: the answer after the first, the others with fresh values, one notice.
  const std::string body =
      R"({"type":"RABBITMQ","payload":"{{u}}","iteration":"3","interval":"PT1S",
          "params":[{"key":"u","value":{"type":"RANDOM_UUID"}}]})";
  ASSERT_EQ(Call(msg_, "POST", Msgs("ROUTING_KEY?routingKey=" + q), body).status, 200);
  ASSERT_TRUE(Eventually([&] { return !recorder_->Notes().empty(); }));
  EXPECT_EQ(recorder_->Notes().back(), "MESSAGES_SENT r 3 /" + q);
  EXPECT_EQ(recorder_->Audits().back(),
            "SEND_RABBIT_MESSAGE brokerName=r count=3 exchangeName= publishType=ROUTING_KEY "
            "routingKey=" + q);
  ASSERT_TRUE(Eventually([&] { return Ready(q) == 3; }));
  auto all = Parse(Call(msg_, "GET", Msgs(q + "/all")).body);
  std::set<std::string> values;
  for (const auto& m : all.Find("messages")->array()) values.insert(m.Find("payload")->text());
  EXPECT_EQ(values.size(), 3u);

  // A series still waiting ends at shutdown, told as failed.
  ASSERT_EQ(Call(msg_, "POST", Msgs("ROUTING_KEY?routingKey=" + q),
                 R"({"type":"RABBITMQ","iteration":5,"interval":"PT1M"})")
                .status,
            200);
  const auto before = std::chrono::steady_clock::now();
  stop_.request_stop();
  messages_->Series().Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(recorder_->Notes().back().rfind("MESSAGES_FAILED r the message series was stopped", 0),
            0u);
  DeleteQueue(q);
}

// A stream-protocol publisher of the test's own: publish entries as given (a message with its
// size in front, or a batch entry), all in one publish frame, awaiting every confirmation.
Status PublishEntries(const std::string& addr, const std::string& stream,
                      const std::vector<std::string>& entries) {
  using namespace stream;
  ClientParams p;
  p.host = addr;
  p.username = p.password = "guest";
  VORN_ASSIGN_OR_RETURN(auto c, Client::Connect(p, {}));
  const uint32_t corr = c->NextCorrelation();
  VORN_TRY(c->Request(kDeclarePublisher, corr,
                      FrameWriter(kDeclarePublisher).U32(corr).U8(7).String("").String(stream)
                          .Finish(),
                      {}));
  FrameWriter w(kPublish);
  w.U8(7).U32(static_cast<uint32_t>(entries.size()));
  uint64_t id = 1;
  for (const auto& e : entries) w.U64(id++).Raw(e);
  VORN_TRY(c->SendRaw(w.Finish(), {}));
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (c->Confirmed() < id - 1 && std::chrono::steady_clock::now() < end) {
    VORN_TRY(c->Next(std::chrono::steady_clock::now() + 100ms, {}));
  }
  if (c->Confirmed() < id - 1) return Fail("publish not confirmed");
  return {};
}

// AMQP 1.0 messages with the kinds only that format has, one by one and as a gzip batch.
Status PublishToStream(const std::string& addr, const std::string& stream,
                       const std::vector<std::string>& singles,
                       const std::vector<std::string>& batch) {
  std::vector<std::string> entries;
  for (const auto& m : singles) entries.push_back(stream::testing::SimpleEntry(m));
  if (!batch.empty()) entries.push_back(stream::testing::BatchEntry(batch, true));
  return PublishEntries(addr, stream, entries);
}

TEST_F(RabbitMessagesTest, StreamQueuesReadThroughTheStreamProtocol) {
  using namespace stream::testing;
  const std::string s = Name("stream");
  ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + s, R"({"type":"STREAM"})").status, 200);
  ASSERT_EQ(Call(msg_, "POST", Msgs("ROUTING_KEY?routingKey=" + s),
                 R"({"type":"RABBITMQ","payload":"over amqp","headers":{"h":"v"},
                     "properties":{"messageId":"m-091","contentType":"text/plain"}})")
                .status,
            200);
  const std::string uuid("\x12\x34\x56\x78\x9a\xbc\xde\xf0\x01\x23\x45\x67\x89\xab\xcd\xef", 16);
  const std::string full =
      Section(0x73, List({Uuid(uuid), Null(), Str("dest"), Null(), Str("reply-q"), Ulong(42),
                          Sym("application/json"), Sym("utf-8"), Null(), Stamp(1767323045678)})) +
      Section(0x74, Map({Str("flag"), True(), Str("n"), Long(-7), Str("when"),
                         Stamp(1767323045678)})) +
      Data(R"({"k":1})");
  const std::string bare = Data("no properties");
  ASSERT_TRUE(PublishToStream(addr_, s, {full, bare}, {Data("batched one"), Data("batched two")}));

  auto page = Call(msg_, "GET", Msgs(s + "?maxCount=5&orderBy=OLDEST_FIRST"));
  ASSERT_EQ(page.status, 200) << page.body;
  auto v = Parse(page.body);
  const auto& list = v.Find("messages")->array();
  ASSERT_EQ(list.size(), 5u) << page.body;
  std::map<std::string, const json::Value*> by_payload;
  for (const auto& m : list) by_payload[m.Find("payload")->text()] = &m;
  ASSERT_TRUE(by_payload.count("over amqp") && by_payload.count(R"({"k":1})") &&
              by_payload.count("no properties") && by_payload.count("batched two"))
      << page.body;
  const json::Value& amqp = *by_payload["over amqp"];
  EXPECT_EQ(amqp.Find("id")->text(), "1");
  EXPECT_EQ(amqp.Find("headers")->Find("h")->Find("value")->text(), "v") << page.body;
  EXPECT_EQ(amqp.Find("properties")->Find("messageId")->Find("value")->text(), "m-091");
  const json::Value& one = *by_payload[R"({"k":1})"];
  EXPECT_EQ(one.Find("id")->text(), "2");
  EXPECT_EQ(one.Find("routingKey")->text(), "dest");
  EXPECT_EQ(one.Find("deliveryMode")->text(), "PERSISTENT");
  EXPECT_EQ(one.Find("createDateTime")->text().substr(0, 4), "2026");
  EXPECT_EQ(json::Serialize(*one.Find("properties")),
            R"({"contentEncoding":{"value":"utf-8"},"contentType":{"value":"application/json"},)"
            R"("correlationId":{"value":"42"},"messageId":{"value":"12345678-9abc-def0-0123-456789abcdef"},)"
            R"("replyTo":{"value":"reply-q"}})");
  EXPECT_EQ(json::Serialize(*one.Find("headers")),
            R"({"flag":{"value":true},"n":{"value":-7},"when":{"value":"2026-01-02T03:04:05.678Z"}})");
  const json::Value& none = *by_payload["no properties"];
  EXPECT_EQ(none.Find("routingKey")->text(), "");
  EXPECT_EQ(none.Find("createDateTime")->text().substr(0, 4), "0001");
  EXPECT_EQ(json::Serialize(*none.Find("properties")), "{}");
  EXPECT_EQ(by_payload["batched two"]->Find("id")->text(), "5");

  // The filter counts positions before it: only the batched ones pass.
  auto filtered = Parse(Call(msg_, "GET", Msgs(s + "?maxCount=2&search=batched")).body);
  ASSERT_EQ(filtered.Find("messages")->array().size(), 2u);
  EXPECT_EQ(Call(msg_, "GET", Msgs(s + "/1")).body,
            R"({"error":"stream queues not supported for get by id"})");

  // A stream that does not exist, and a broker without stream credentials.
  auto missing = messages_->ConsumeStreamMessages({}, "r", Name("no-stream"), 1, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "create stream consumer: stream does not exist");
  RabbitBroker anon = *brokers_->GetBrokerByName("r").value();
  anon.name = "anon";
  anon.username.clear();
  anon.password.clear();
  RabbitBroker wrong = anon;
  wrong.name = "wrong";
  wrong.username = "guest";
  wrong.password = "not-the-password";
  brokers_->UpdateBrokers({*brokers_->GetBrokerByName("r").value(), anon, wrong});
  auto no_login = messages_->ConsumeStreamMessages({}, "anon", s, 1, {});
  ASSERT_FALSE(no_login);
  EXPECT_EQ(no_login.error().Text().rfind("create stream environment: authentication failure", 0), 0u);
  auto refused = messages_->ConsumeStreamMessages({}, "wrong", s, 1, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "create stream environment: authentication failure");
  messages_->SetStreamDefaults({"guest", "guest"});
  auto defaults = messages_->ConsumeStreamMessages({}, "anon", s, 1, {});
  ASSERT_TRUE(defaults) << defaults.error().Text();
  EXPECT_EQ(defaults->messages.size(), 1u);

  // No offset is stored for the reader's name.
  stream::ClientParams p;
  p.host = addr_;
  p.username = p.password = "guest";
  auto c = stream::Client::Connect(p, {});
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ((*c)->QueryOffset("vorn-read-0", s, {}).error().Text(), "no offset");

  // "amqps://" reads over TLS on 5551, whatever port the address names; the server's
  // certificate must chain to a trusted authority (the test's, through SSL_CERT_FILE).
  RabbitBroker tls = *brokers_->GetBrokerByName("r").value();
  tls.name = "tls";
  tls.url = "amqps://" + addr_ + ":5671";
  brokers_->UpdateBrokers({*brokers_->GetBrokerByName("r").value(), tls});
  auto untrusted = messages_->ConsumeStreamMessages({}, "tls", s, 1, {});
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().Text().rfind("create stream environment: tls handshake", 0), 0u)
      << untrusted.error().Text();
  const std::string ca = std::string(std::getenv("VORN_TEST_RABBITMQ_DIR")) + "/tls/ca.pem";
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  auto over_tls = messages_->ConsumeStreamMessages({}, "tls", s, 2, {});
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(over_tls) << over_tls.error().Text();
  ASSERT_EQ(over_tls->messages.size(), 2u);
  EXPECT_EQ(*over_tls->messages.at(1).payload, R"({"k":1})");
  DeleteQueue(s);
}

// A read is whole only when the queue went idle: a connection that breaks in the middle fails it
// with the cause, on every route that reads, and gives every message back.
TEST_F(RabbitMessagesTest, AReadWhoseConnectionBreaksFailsWithTheCause) {
  const std::string q = Name("q");
  DeleteQueue(q);  // what an earlier run may have left
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  PublishMany(q, 3000, std::string(200, 'm'));
  ASSERT_TRUE(Eventually([&] { return Count(q) == 3000; })) << Count(q);
  CuttingRelay relay(addr_, 5672, 64 << 10);
  RabbitBroker cut = *brokers_->GetBrokerByName("r").value();
  cut.name = "cut";
  cut.url = "127.0.0.1:" + std::to_string(relay.Port());
  cut.management_host = addr_ + ":15672";
  brokers_->UpdateBrokers({*brokers_->GetBrokerByName("r").value(), cut});
  const std::string base = "/core/rabbitmq/messages/cut/" + q;
  for (std::string path : {base + "/all", base + "?maxCount=2500", base + "/2900"}) {
    SCOPED_TRACE(path);
    const int cuts = relay.Cuts();
    auto a = Call(msg_, "GET", path);
    EXPECT_EQ(relay.Cuts(), cuts + 1);
    EXPECT_EQ(a.status, 500) << a.body.substr(0, 200);
    EXPECT_EQ(a.body.rfind(R"({"error":"read messages: )", 0), 0u) << a.body.substr(0, 200);
  }
  auto read = messages_->GetAllMessages({}, "cut", q, {}, std::nullopt);
  ASSERT_FALSE(read) << read->messages->size() << " messages answered as all";
  EXPECT_TRUE(Eventually([&] { return Count(q) == 3000; }));
  DeleteQueue(q);
}

// A read that stops at a limit while the queue holds more says where it stopped.
TEST_F(RabbitMessagesTest, ReadsCutAtALimitSaySo) {
  const std::string q = Name("big");
  const std::string s = Name("stream");
  DeleteQueue(q);  // what an earlier run may have left
  DeleteQueue(s);
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  PublishMany(q, 66, std::string(1 << 20, 'b'));
  ASSERT_TRUE(Eventually([&] { return Count(q) == 66; })) << Count(q);
  ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + s, R"({"type":"STREAM"})").status, 200);
  std::vector<std::string> five;
  for (int i = 1; i <= 5; ++i) five.push_back(stream::testing::Data("s" + std::to_string(i)));
  ASSERT_TRUE(PublishToStream(addr_, s, five, {}));
  struct Case {
    std::string path;
    size_t messages;
    std::string cut;  // the serialized "cut" member, "" when none
  } cases[] = {
      {Msgs(q + "/all"), 64, R"({"limit":"BYTES","value":67108864})"},
      {Msgs(q + "?maxCount=3&perPage=10"), 3, ""},
      {Msgs(s + "?maxCount=3&perPage=10"), 3, R"({"limit":"COUNT","value":3})"},
      {Msgs(s + "?maxCount=5&perPage=10"), 5, ""},
      {Msgs(s + "?maxCount=9&perPage=10"), 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = Call(msg_, "GET", c.path);
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
    auto v = Parse(a.body);
    EXPECT_EQ(v.Find("messages")->array().size(), c.messages);
    const json::Value* cut = v.Find("cut");
    EXPECT_EQ(cut ? json::Serialize(*cut) : "", c.cut);
  }
  // A scenario's read of the capped queue tells its step so.
  workflow::engine::steps::MessageServices services = {
      workflow::engine::steps::KindWith(rabbitmq::Kind(), rabbitmq::StepsOver(messages_))};
  std::vector<std::string> notes;
  workflow::engine::steps::ReadQuery read;
  read.window.from = Time::FromUnixSeconds(-86400, 0);
  read.window.to = Time::FromUnixSeconds(4102444800, 0);
  read.order = "OLDEST_FIRST";
  read.note = [&](std::string text) { notes.push_back(std::move(text)); };
  auto candidates = workflow::engine::steps::ReadSourcesOver(services)
                        .at("RABBITMQ")
                        .read({}, Parse(R"({"brokerName":"r","queueName":")" + q + R"("})"), read);
  ASSERT_TRUE(candidates) << candidates.error().Text();
  EXPECT_EQ(candidates->size(), 64u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("stopped at its limit (67108864 bytes of bodies)"), std::string::npos)
      << notes[0];
  DeleteQueue(q);
  DeleteQueue(s);
}

// Newest first (the screen's default) for messages without times: by their place in the queue;
// a stream read of the default count shows the stream's newest messages and says it left older
// ones. The messages come from the management API and the stream protocol, not from vorn.
TEST_F(RabbitMessagesTest, NewestFirstWithoutTimesFollowsThePlaceInTheQueue) {
  const std::string q = Name("order");
  const std::string s = Name("order-stream");
  DeleteQueue(q);
  DeleteQueue(s);
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  auto name = [](const char* prefix, int i) { return fmt::format("{}-{:03}", prefix, i); };
  for (int i = 0; i < 30; ++i) Publish(q, name("n", i));
  ASSERT_TRUE(Eventually([&] { return Count(q) == 30; }));
  ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + s, R"({"type":"STREAM"})").status, 200);
  for (int part = 0; part < 3; ++part) {  // in several chunks
    std::vector<std::string> singles;
    for (int i = part * 100; i < std::min(250, part * 100 + 100); ++i) {
      singles.push_back(stream::testing::Data(name("s", i)));
    }
    ASSERT_TRUE(PublishToStream(addr_, s, singles, {}));
  }
  struct Case {
    std::string path;
    std::string first, last;
    size_t count;
    std::string cut;
  } cases[] = {
      {Msgs(q + "?perPage=100"), "n-029", "n-000", 30, ""},
      {Msgs(q + "?perPage=100&orderBy=OLDEST_FIRST"), "n-000", "n-029", 30, ""},
      {Msgs(s + "?perPage=100"), "s-249", "s-150", 100, R"({"limit":"COUNT","value":100})"},
      {Msgs(s + "?maxCount=3&perPage=10&orderBy=NEWEST_FIRST"), "s-249", "s-247", 3,
       R"({"limit":"COUNT","value":3})"},
      {Msgs(s + "?maxCount=5&orderBy=OLDEST_FIRST"), "s-000", "s-004", 5,
       R"({"limit":"COUNT","value":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = Call(msg_, "GET", c.path);
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    auto v = Parse(a.body);
    const auto& list = v.Find("messages")->array();
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(list.front().Find("payload")->text(), c.first);
    EXPECT_EQ(list.back().Find("payload")->text(), c.last);
    const json::Value* cut = v.Find("cut");
    EXPECT_EQ(cut ? json::Serialize(*cut) : "", c.cut);
  }
  DeleteQueue(q);
  DeleteQueue(s);
}

// A quorum queue counts each browse as a delivery against its limit (argument or policy, the
// smaller of both): its review shows the limit and a browse warns of it.
TEST_F(RabbitMessagesTest, DeliveryLimitsAreShownAndWarnedOf) {
  struct Case {
    std::string suffix;
    std::optional<int> argument, policy;
    std::optional<int> shown;
  } cases[] = {
      {"argument", 2, std::nullopt, 2},
      {"policy", std::nullopt, 3, 3},
      {"both", 5, 4, 4},
      {"none", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    const std::string q = Name(c.suffix);
    DeleteQueue(q);  // what an earlier run may have left
    client::DeclareQueueRequest dq;
    dq.durable = true;
    dq.arguments = client::Arguments{{"x-queue-type", json::Value::String("quorum")}};
    if (c.argument) (*dq.arguments)["x-delivery-limit"] = json::Value::Int(*c.argument);
    ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", dq));
    if (c.policy) {
      auto put = Api().Do({}, "PUT", Mgmt(), {"/api/policies", "%2F", Enc(q)}, "",
                          R"({"pattern":"^)" + q +
                              R"($","apply-to":"queues","definition":)"
                              R"({"delivery-limit":)" +
                              std::to_string(*c.policy) + "}}",
                          "guest", "guest", {201, 204});
      ASSERT_TRUE(put) << put.error().Text();
    }
    Publish(q, "counted");
    ASSERT_TRUE(Eventually([&] {
      auto r = Parse(Call(msg_, "GET", "/core/rabbitmq/queues/r/" + q + "/review").body);
      const json::Value* limit = r.Find("deliveryLimit");
      return (limit ? std::optional<int>(std::stoi(limit->text())) : std::nullopt) == c.shown &&
             Count(q) == 1;
    }));
    auto read = Parse(Call(msg_, "GET", Msgs(q + "/all")).body);
    const json::Value* warnings = read.Find("warnings");
    if (c.shown) {
      ASSERT_NE(warnings, nullptr) << json::Serialize(read);
      ASSERT_EQ(warnings->array().size(), 1u);
      EXPECT_NE(warnings->array()[0].text().find("delivery limit is " + std::to_string(*c.shown)),
                std::string::npos)
          << warnings->array()[0].text();
    } else {
      EXPECT_EQ(warnings, nullptr) << json::Serialize(read);
    }
    if (c.policy)
      (void)Api().Do({}, "DELETE", Mgmt(), {"/api/policies", "%2F", Enc(q)}, "", {}, "guest",
                     "guest", {204});
    DeleteQueue(q);
  }
}

// What the management API and the server tell is kept: the purged count, the server's reason of
// a refusal, the part of a creation that failed, the user of a connection.
TEST_F(RabbitTest, ServerAnswersAreKept) {
  const std::string q = Name("q"), ex = Name("ex");
  DeleteQueue(q);  // what an earlier run may have left
  DeleteExchange(ex);
  ASSERT_TRUE(Api().DeclareQueue({}, Mgmt(), "/", q, "guest", "guest", {}));
  for (int i = 0; i < 3; ++i) Publish(q, "to purge");
  ASSERT_TRUE(Eventually([&] { return Count(q) == 3; }));
  auto purged = Call(app_, "DELETE", "/core/rabbitmq/queues/r/" + q + "/purge");
  EXPECT_EQ(purged.status, 200);
  EXPECT_EQ(purged.body, R"({"purged":3})");
  EXPECT_EQ(Count(q), 0);

  // An exchange in use refuses an if-unused deletion: the server's reason reaches the answer.
  ASSERT_EQ(Call(app_, "POST", "/core/rabbitmq/exchanges/r/" + ex + "/DIRECT").status, 200);
  ASSERT_EQ(Call(app_, "POST",
                 "/core/rabbitmq/bindings/r/" + q + "/" + ex + "/bindQueue?routingKey=k", "")
                .status,
            200);
  auto in_use = Call(app_, "DELETE", "/core/rabbitmq/exchanges/r/" + ex + "?ifUnused=true");
  EXPECT_EQ(in_use.status, 500);
  EXPECT_EQ(in_use.body, R"({"error":"unexpected status: 400: bad_request: exchange ')" + ex +
                             R"(' in vhost '/' in use"})");

  // A creation whose exchange or binding fails names the failed part; the queue is there.
  struct Create {
    std::string suffix, query, answer;
  } creates[] = {
      {"other-type", "?exchange=" + ex + "&exchangeType=FANOUT&routingKey=k",
       R"(queue \")" + Name("other-type") + R"(\" was created, but declaring exchange \")" + ex +
           R"(\" failed: unexpected status: 400: bad_request: inequivalent arg 'type' for )" +
           "exchange '" + ex + "' in vhost '/': received 'fanout' but current is 'direct'"},
      {"no-exchange", "?exchange=" + Name("missing") + "&routingKey=k",
       R"(queue \")" + Name("no-exchange") + R"(\" was created, but binding it to exchange \")" +
           Name("missing") + R"(\" failed: unexpected status: 404: not_found: no exchange ')" +
           Name("missing") + "' in vhost '/'"},
  };
  for (const auto& c : creates) {
    SCOPED_TRACE(c.suffix);
    const std::string name = Name(c.suffix);
    DeleteQueue(name);
    auto a = Call(app_, "POST", "/core/rabbitmq/queues/r/" + name + c.query, "{}");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, R"({"error":")" + c.answer + R"("})");
    EXPECT_EQ(Count(name), 0);
    EXPECT_NE(lines_->Text().find(name), std::string::npos);
    DeleteQueue(name);
  }

  // The user who acted on a connection.
  auto conn = client::Dial({addr_ + ":5672", "/", "guest", "guest"}, {});
  ASSERT_TRUE(conn) << conn.error().Text();
  std::string users;
  EXPECT_TRUE(Eventually([&] {
    auto list = Parse(Call(app_, "GET", "/core/rabbitmq/connections/r?perPage=100").body);
    users.clear();
    const json::Value* rows = list.Find("connections");
    if (rows == nullptr || rows->array().empty()) return false;
    for (const auto& row : rows->array()) {
      const json::Value* u = row.Find("actionUser");
      users += (u ? u->text() : "<none>") + " ";
    }
    return users.find("guest") != std::string::npos;
  })) << users;
  DeleteExchange(ex);
  DeleteQueue(q);
}

// A queue, an exchange or a virtual host that the server does not have: the management API's 404
// reaches the answer with the server's own error and reason.
TEST_F(RabbitTest, MissingObjectsAnswerWithTheServersWords) {
  const RabbitBroker r = **brokers_->GetBrokerByName("r");
  RabbitBroker lost = r;
  lost.name = "lost";
  lost.vhost = Name("no-vhost");
  brokers_->UpdateBrokers({r, lost});
  const std::string q = Name("no-queue"), ex = Name("no-exchange");
  const std::string not_found = "unexpected status: 404: Object Not Found: Not Found";
  struct Case {
    std::string method, path, error;
  } cases[] = {
      {"GET", "/core/rabbitmq/queues/r/" + q + "/review", not_found},
      {"GET", "/core/rabbitmq/queues/r/" + q + "/config", not_found},
      {"DELETE", "/core/rabbitmq/queues/r/" + q, not_found},
      {"GET", "/core/rabbitmq/exchanges/r/" + ex + "/review", not_found},
      {"GET", "/core/rabbitmq/exchanges/r/" + ex + "/config", not_found},
      {"DELETE", "/core/rabbitmq/exchanges/r/" + ex, not_found},
      {"GET", "/core/rabbitmq/queues/lost", "get queues: " + not_found},
      {"GET", "/core/rabbitmq/exchanges/lost", "get exchanges: " + not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    auto a = Call(app_, c.method, c.path);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, R"({"error":")" + c.error + R"("})");
  }
}

// Batches of every compression a stream publisher may use are read; one that cannot be read is
// named, and the messages around it are kept at their positions.
TEST_F(RabbitMessagesTest, StreamBatchesOfEveryCompression) {
  using namespace stream::testing;
  const std::string s = Name("packed");
  DeleteQueue(s);  // what an earlier run may have left
  ASSERT_EQ(Call(msg_, "POST", "/core/rabbitmq/queues/r/" + s, R"({"type":"STREAM"})").status, 200);
  std::vector<std::string> entries = {SimpleEntry(Data("plain"))};
  const std::pair<std::string, Packing> packings[] = {{"gzip", Packing::kGzip},
                                                      {"snappy", Packing::kSnappy},
                                                      {"lz4", Packing::kLz4},
                                                      {"zstd", Packing::kZstd}};
  for (const auto& [name, packing] : packings) {
    entries.push_back(PackedBatchEntry({Data(name + " 1"), Data(name + " 2")}, packing));
  }
  entries.push_back(PackedBatchEntry({Data("lost 1"), Data("lost 2")}, 7,
                                     [](const std::string& plain) { return plain; }));
  entries.push_back(SimpleEntry(Data("last")));
  ASSERT_TRUE(PublishEntries(addr_, s, entries));

  auto a = Call(msg_, "GET", Msgs(s + "?maxCount=50&perPage=50&orderBy=OLDEST_FIRST"));
  ASSERT_EQ(a.status, 200) << a.body;
  auto v = Parse(a.body);
  std::string payloads;
  for (const auto& m : v.Find("messages")->array()) {
    payloads += m.Find("id")->text() + ":" + m.Find("payload")->text() + ",";
  }
  EXPECT_EQ(payloads,
            "1:plain,2:gzip 1,3:gzip 2,4:snappy 1,5:snappy 2,6:lz4 1,7:lz4 2,8:zstd 1,9:zstd 2,"
            "12:last,");
  const json::Value* warnings = v.Find("warnings");
  ASSERT_NE(warnings, nullptr) << a.body;
  ASSERT_EQ(warnings->array().size(), 1u) << a.body;
  const std::string& warning = warnings->array()[0].text();
  EXPECT_EQ(warning.rfind("a batch of 2 messages in the chunk at offset ", 0), 0u) << warning;
  EXPECT_NE(warning.find(" could not be read (positions 10 to 11): chunk: batch compression 7 is "
                         "not supported"),
            std::string::npos)
      << warning;
  DeleteQueue(s);
}

}  // namespace
}  // namespace vorn::rabbitmq
