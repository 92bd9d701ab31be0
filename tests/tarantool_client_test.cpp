// The Tarantool client and adapter against the tests' own Tarantool server: the protocol
// (greeting, authentication, eval, call, ping, errors, time limits), the connection cache,
// verification, the queue list and the statistics.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/client/connection.hpp"
#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/tarantool.hpp"
#include "tests/tarantool_test_support.hpp"

namespace vorn::tarantool {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

class Env : public ::testing::Environment {
 public:
  void SetUp() override { testing::StartTarantool(); }
  void TearDown() override { testing::StopTarantool(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

std::string Address() { return TestAddress(); }

ConnectOptions Options() {
  ConnectOptions o;
  o.address = Address();
  o.user = testing::kTarantoolUser;
  o.password = testing::kTarantoolPassword;
  return o;
}

std::shared_ptr<Connection> Open(ConnectOptions o = Options()) {
  auto c = Connection::Open(o, {});
  EXPECT_TRUE(c) << (c ? "" : c.error().Text());
  return c ? *c : nullptr;
}

// Lines written by a logger, kept for the test to read.
class LinesSink : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu);
    text += line;
  }
  std::string Text() {
    std::lock_guard lk(mu);
    return text;
  }
  std::mutex mu;
  std::string text;
};

// A loopback listener that accepts connections and never answers: a server that hangs.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  uint16_t port_;
};

TEST(TarantoolConnection, GreetsAuthenticatesPingsAndEvaluates) {
  auto c = Open();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Greeting().rfind("Tarantool 2.", 0), 0u) << c->Greeting();
  EXPECT_TRUE(c->Ping({}));

  // Values of every kind, integers at their widths and beyond 2^53 exactly.
  auto r = c->Eval(
      "return 42, 300, -5, 9007199254740993LL, 18446744073709551615ULL, 0.5, 'text', nil, true, "
      "{1, 2, 'x'}, {a = 1, [7] = 'seven'}",
      {}, {});
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(r->size(), 11u);
  EXPECT_EQ(SafeLong((*r)[0]), 42);
  EXPECT_EQ(SafeLong((*r)[1]), 300);
  EXPECT_EQ(SafeLong((*r)[2]), -5);
  EXPECT_EQ(TextForm((*r)[3]), "9007199254740993");
  EXPECT_EQ(TextForm((*r)[4]), "18446744073709551615");
  EXPECT_EQ(TextForm((*r)[5]), "0.5");
  EXPECT_EQ(TextForm((*r)[6]), "text");
  EXPECT_TRUE((*r)[7].is_nil());
  EXPECT_EQ(TextForm((*r)[8]), "true");
  EXPECT_EQ(TextForm((*r)[9]), "[1 2 x]");
  EXPECT_EQ(TextForm((*r)[10]), "map[7:seven a:1]");

  // Arguments travel bound, and call reaches a global function.
  auto args = c->Eval("return ...", {Value::String("a\"b"), Value::Int(-7)}, {});
  ASSERT_TRUE(args);
  EXPECT_EQ(TextForm(Value::List(*args)), "[a\"b -7]");
  auto call = c->Call("box.info", {}, {});
  ASSERT_TRUE(call) << call.error().Text();
  ASSERT_FALSE(call->empty());
  EXPECT_NE(call->front().Find("version"), nullptr);
}

TEST(TarantoolConnection, ServerErrorsCarryTheirTextAndKeepTheConnection) {
  auto c = Open();
  ASSERT_TRUE(c);
  auto r = c->Eval("error('Space not found: x')", {}, {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("Space not found: x"), std::string::npos) << r.error().Text();
  auto syntax = c->Eval("return (", {}, {});
  ASSERT_FALSE(syntax);
  EXPECT_TRUE(c->Connected());
  auto after = c->Eval("return 1", {}, {});
  ASSERT_TRUE(after);
  EXPECT_EQ(SafeLong(after->front()), 1);
}

TEST(TarantoolConnection, RefusesWrongPasswordAndUnknownUser) {
  for (auto [user, password] : {std::pair{"vorn", "wrong"}, std::pair{"nobody", "x"}}) {
    ConnectOptions o = Options();
    o.user = user;
    o.password = password;
    auto c = Connection::Open(o, {});
    ASSERT_FALSE(c) << user;
    EXPECT_NE(c.error().Text().find("authentication failed"), std::string::npos)
        << c.error().Text();
  }
}

TEST(TarantoolConnection, RequestTimeLimitAndStopEndTheRequestAndCloseTheConnection) {
  ConnectOptions o = Options();
  o.request_timeout = milliseconds(300);
  auto c = Open(o);
  ASSERT_TRUE(c);
  auto start = Clock::now();
  auto r = c->Eval("require('fiber').sleep(5) return 1", {}, {});
  ASSERT_FALSE(r);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
  EXPECT_NE(r.error().Text().find("timeout"), std::string::npos) << r.error().Text();
  EXPECT_FALSE(c->Connected());

  auto c2 = Open();
  ASSERT_TRUE(c2);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(200));
    stop.request_stop();
  });
  start = Clock::now();
  auto r2 = c2->Eval("require('fiber').sleep(5) return 1", {}, stop.get_token());
  canceller.join();
  ASSERT_FALSE(r2);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
  EXPECT_FALSE(c2->Connected());

  // Closing from another thread ends a request that waits.
  auto c3 = Open();
  ASSERT_TRUE(c3);
  std::thread closer([&] {
    std::this_thread::sleep_for(milliseconds(200));
    c3->Close();
  });
  auto r3 = c3->Eval("require('fiber').sleep(5) return 1", {}, {});
  closer.join();
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().Text(), "tarantool: connection closed");
}

TEST(TarantoolConnection, ConnectHasATimeLimit) {
  SilentServer silent;
  ConnectOptions o = Options();
  o.address = silent.Address();
  o.connect_timeout = milliseconds(300);
  auto start = Clock::now();
  auto c = Connection::Open(o, {});
  ASSERT_FALSE(c);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
  EXPECT_NE(c.error().Text().find("greeting"), std::string::npos) << c.error().Text();
}

TEST(TarantoolURL, AddressOfEachForm) {
  struct Case {
    std::string url, address, error;
  };
  for (const Case& c : std::vector<Case>{
           {"  tcp://db.example:3302  ", "db.example:3302", ""},
           {"tarantool://user:pw@db.example", "db.example:3301", ""},
           {"db.example:3303", "db.example:3303", ""},
           {"tcp://[::1]:3304", "[::1]:3304", ""},
           {"tcp://[::1]", "[::1]:3301", ""},
           {"   ", "", "tarantool URL cannot be empty"},
           {"tcp://:3301", "", "host is missing in tarantool URL: tcp://:3301"},
       }) {
    auto r = ParseTarantoolURL(c.url);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.url << ": " << r.error().Text();
      EXPECT_EQ(*r, c.address) << c.url;
      EXPECT_TRUE(SplitHostPort(*r)) << *r;
    } else {
      ASSERT_FALSE(r) << c.url;
      EXPECT_EQ(r.error().Text(), c.error);
    }
  }
}

struct Area {
  std::shared_ptr<LinesSink> sink = std::make_shared<LinesSink>();
  log::Logger logger{log::Level::kDebug, log::Logger::Format::kConsole, sink};
  std::shared_ptr<ClientService> clients = std::make_shared<ClientService>(&logger);
  std::shared_ptr<BrokerService> brokers =
      std::make_shared<BrokerService>(std::make_shared<TarantoolBrokerStorage>(), clients, &logger);
  AdapterService adapter{brokers, &logger};
  StatisticBuilder stats{brokers};
};

TEST(TarantoolAdapter, VerifiesByConnectAndPingWithoutLoggingThePassword) {
  Area a;
  core::model::Broker good = StoredBroker("tt", Address());
  good.verified = false;
  a.adapter.VerifyBroker({}, good, false);
  EXPECT_TRUE(good.verified);
  EXPECT_TRUE(good.enabled);
  EXPECT_FALSE(good.last_error.has_value());
  EXPECT_EQ(a.clients->CachedCount(), 0u);  // verification never fills the cache

  core::model::Broker bad = StoredBroker("tt", Address(), "not-the-password-xyz");
  a.adapter.VerifyBroker({}, bad, true);
  EXPECT_FALSE(bad.verified);
  EXPECT_FALSE(bad.enabled);
  ASSERT_TRUE(bad.last_error.has_value());
  EXPECT_EQ(bad.last_error->rfind("failed to connect to tarantool broker: ", 0), 0u)
      << *bad.last_error;
  EXPECT_EQ(a.sink->Text().find(testing::kTarantoolPassword), std::string::npos);
  EXPECT_EQ(a.sink->Text().find("not-the-password-xyz"), std::string::npos);
}

TEST(TarantoolAdapter, CachesOneConnectionAndUpdateBrokersClosesChangedOnes) {
  Area a;
  a.adapter.UpdateBrokers({}, {StoredBroker("one", Address()), StoredBroker("two", Address())});
  auto c1 = a.brokers->GetClient({}, "one");
  ASSERT_TRUE(c1) << c1.error().Text();
  auto again = a.brokers->GetClient({}, "one");
  ASSERT_TRUE(again);
  EXPECT_EQ(c1->conn, again->conn);
  auto c2 = a.brokers->GetClient({}, "two");
  ASSERT_TRUE(c2);
  EXPECT_NE(c1->conn, c2->conn);

  // "one" changed its id, "two" was removed, "three" is new: both old connections end.
  core::model::Broker changed = StoredBroker("one", Address());
  changed.id = 9;
  a.adapter.UpdateBrokers({}, {changed, StoredBroker("three", Address())});
  EXPECT_FALSE(c1->conn->Connected());
  EXPECT_FALSE(c2->conn->Connected());
  auto gone = a.brokers->GetClient({}, "two");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "tarantool broker not found: two");
  auto renewed = a.brokers->GetClient({}, "one");
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->conn, c1->conn);

  // A connection the server closed is replaced on the next use.
  auto kept = a.brokers->GetClient({}, "three");
  ASSERT_TRUE(kept);
  kept->conn->Close();
  auto replaced = a.brokers->GetClient({}, "three");
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->conn, kept->conn);
  EXPECT_TRUE(replaced->conn->Ping({}));

  // Records of other kinds only: the store empties and every connection ends.
  core::model::Broker other = StoredBroker("one", Address());
  other.type = "REDIS";
  a.adapter.UpdateBrokers({}, {other});
  EXPECT_FALSE(renewed->conn->Connected());
  EXPECT_FALSE(replaced->conn->Connected());
  EXPECT_TRUE(a.brokers->GetStoredBrokers().empty());
}

TEST(TarantoolAdapter, CallersThatMissTogetherShareOneConnectionAndItsRequests) {
  Area a;
  a.adapter.UpdateBrokers({}, {StoredBroker("shared", Address())});
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Connection>> got(kThreads);
  std::vector<int64_t> answers(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto c = a.brokers->GetClient({}, "shared");
      if (!c) return;
      got[i] = c->conn;
      // Each request gets its own answer on the shared connection.
      auto r = c->conn->Eval("return ...", {Value::Int(i * 1000)}, {});
      if (r && !r->empty()) answers[i] = SafeLong(r->front());
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(got[i], got[0]) << i;
    EXPECT_EQ(answers[i], i * 1000) << i;
  }
  std::string log = a.sink->Text();
  size_t first = log.find("created new tarantool client");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("created new tarantool client", first + 1), std::string::npos);
}

TEST(TarantoolAdapter, AConnectThatHangsHoldsUpNoOtherBroker) {
  SilentServer silent;
  Area a;
  a.adapter.UpdateBrokers(
      {}, {StoredBroker("hangs", silent.Address()), StoredBroker("fine", Address())});
  std::stop_source stop;
  auto hanging = std::async(std::launch::async,
                            [&] { return a.brokers->GetClient(stop.get_token(), "hangs"); });
  std::this_thread::sleep_for(milliseconds(200));
  auto start = Clock::now();
  auto fine = a.brokers->GetClient({}, "fine");
  ASSERT_TRUE(fine) << fine.error().Text();
  auto stat = a.stats.BuildStatistic({}, StoredBroker("fine", Address()));
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  EXPECT_EQ(stat.status->str(), "RUNNING");
  EXPECT_EQ(hanging.wait_for(milliseconds(0)), std::future_status::timeout);
  stop.request_stop();
  auto r = hanging.get();
  EXPECT_FALSE(r);
}

TEST(TarantoolAdapter, ListsUserSpacesAsQueuesAndBuildsStatistics) {
  Area a;
  core::model::Broker b = StoredBroker("tt", Address());
  a.adapter.UpdateBrokers({}, {b});
  auto conn = a.brokers->GetClient({}, "tt");
  ASSERT_TRUE(conn);
  ASSERT_TRUE(
      conn->conn->Eval("box.schema.space.create('adapter_orders', {if_not_exists = true})\n"
                       "box.schema.space.create('adapter_users', {if_not_exists = true})",
                       {}, {}));
  auto queues = a.adapter.GetAllQueues({}, b);
  ASSERT_TRUE(queues) << queues.error().Text();
  std::vector<std::string> names;
  for (const auto& q : *queues) {
    EXPECT_EQ(q.type->str(), "QUEUE");
    EXPECT_EQ(*q.broker_name, "tt");
    EXPECT_EQ(q.broker_type->str(), "TARANTOOL");
    EXPECT_NE(q.name->front(), '_');
    names.push_back(*q.name);
  }
  auto orders = std::find(names.begin(), names.end(), "adapter_orders");
  auto users = std::find(names.begin(), names.end(), "adapter_users");
  ASSERT_NE(orders, names.end());
  ASSERT_NE(users, names.end());
  EXPECT_LT(orders, users);  // the server's order

  auto s = a.stats.BuildStatistic({}, b);
  EXPECT_EQ(s.status->str(), "RUNNING");
  EXPECT_TRUE(*s.running);
  EXPECT_GT(*s.mem_used, 0);
  EXPECT_GE(*s.uptime_in_millis, 0);
  EXPECT_EQ(*s.name, "tt");

  auto missing = a.stats.BuildStatistic({}, StoredBroker("absent", Address()));
  EXPECT_EQ(missing.status->str(), "ERROR");
  EXPECT_EQ(*missing.error_message, "tarantool broker not found: absent");
}

TEST(TarantoolAdapter, ReviewAndConfiguration) {
  Area a;
  a.adapter.UpdateBrokers({}, {StoredBroker("tt", Address())});
  auto r = a.brokers->GetBrokerReview({}, "tt");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status->str(), "RUNNING");
  EXPECT_EQ(r->version->rfind("2.6", 0), 0u);
  EXPECT_GT(*r->pid, 0);
  EXPECT_EQ(*r->instance_id, 1);
  EXPECT_GT(*r->space_count, 10);
  EXPECT_EQ(*r->cluster_size, static_cast<int64_t>(r->vclock ? r->vclock->size() : 1));
  EXPECT_GT(*r->memory->quota_size_bytes, 0);
  EXPECT_TRUE(r->box_info_raw->count("version"));
  EXPECT_FALSE(*r->read_only);

  auto cfg = a.brokers->GetBrokerConfig({}, "tt");
  ASSERT_TRUE(cfg) << cfg.error().Text();
  ASSERT_TRUE(cfg->config->count("box"));
  EXPECT_TRUE(cfg->config->at("box").count("listen"));
}

}  // namespace
}  // namespace vorn::tarantool
