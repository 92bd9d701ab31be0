// The NATS adapter against real nats-server processes with JetStream (scripts/test-nats.sh):
// verification with each kind of login, the connection cache, review and configuration,
// statistics, streams, consumers, browsing and sending.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "internal/core/brokers/nats/adapter.hpp"
#include "internal/core/brokers/nats/client/connection.hpp"
#include "internal/core/brokers/nats/service/consumer_service.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "tests/support/nats.hpp"

namespace vorn::nats {
namespace {

using namespace std::chrono_literals;
using testing::Nats;

std::string Url(int port) { return "nats://127.0.0.1:" + std::to_string(port); }

core::model::Broker Record(const std::string& name, const std::string& url,
                           const std::string& user = "", const std::string& pass = "") {
  core::model::Broker b;
  b.id = static_cast<int64_t>(std::hash<std::string>()(name) & 0xffff);
  b.name = name;
  b.type = "NATS";
  b.properties = core::model::EncryptedProperties{{"url", url}};
  if (!user.empty()) b.properties.Set("nats.username", user);
  if (!pass.empty()) b.properties.Set("nats.password", pass);
  b.enabled = true;
  b.verified = true;
  return b;
}

// An independent client of the tests' own: the NATS protocol written by hand on a socket, so
// what it stores and reads is the server's view, not vorn's client library's.
class RawNats {
 public:
  explicit RawNats(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_TRUE(Line().starts_with("INFO "));
    Send("CONNECT {\"verbose\":false,\"headers\":true,\"protocol\":1}\r\nSUB _RAW.in 1\r\n");
  }
  ~RawNats() { ::close(fd_); }
  // Publishes `block` (a whole header block) and `payload` to `subject`, past the server's check.
  void Publish(const std::string& subject, const std::string& block, const std::string& payload) {
    Send("HPUB " + subject + " " + std::to_string(block.size()) + " " +
         std::to_string(block.size() + payload.size()) + "\r\n" + block + payload + "\r\n");
    Ping();
  }
  // The stored message `seq` of `stream` as the server answers it: its header block as stored.
  std::string StoredHeaderBlock(const std::string& stream, int64_t seq) {
    const std::string body = "{\"seq\":" + std::to_string(seq) + "}";
    Send("PUB $JS.API.STREAM.MSG.GET." + stream + " _RAW.in " + std::to_string(body.size()) +
         "\r\n" + body + "\r\n");
    std::string line;
    while (!(line = Line()).starts_with("MSG _RAW.in")) {
      if (line.empty()) return "no answer";
      if (line.starts_with("PING")) Send("PONG\r\n");
    }
    const size_t n = std::stoul(line.substr(line.rfind(' ') + 1));
    const std::string answer = Bytes(n + 2).substr(0, n);
    auto v = json::Parse(answer);
    if (!v || v->Find("message") == nullptr) return "unreadable answer: " + answer;
    const json::Value* h = v->Find("message")->Find("hdrs");
    return h == nullptr ? "" : json::DecodeBase64(h->text()).value_or("not base64");
  }

 private:
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Ping() {
    Send("PING\r\n");
    for (std::string line = Line(); line != "PONG"; line = Line()) {
      ASSERT_FALSE(line.empty() || line.starts_with("-ERR")) << line;
    }
  }
  // The next line without its end; empty when nothing came within 5 s.
  std::string Line() {
    for (;;) {
      if (auto nl = buf_.find("\r\n"); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 2);
        return line;
      }
      if (!Fill()) return "";
    }
  }
  std::string Bytes(size_t n) {
    while (buf_.size() < n && Fill()) {
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, out.size());
    return out;
  }
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char b[65536];
    const ssize_t got = ::recv(fd_, b, sizeof b, 0);
    if (got <= 0) return false;
    buf_.append(b, static_cast<size_t>(got));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

// The notifications that end repeated sends.
class Notifications : public core::utils::NotificationSender,
                      public core::utils::NotificationUserGetter {
 public:
  Status SendNotification(const std::optional<std::string>&, const core::model::UserEntity&,
                          std::string_view sub_type,
                          const std::vector<std::string>& args) override {
    std::lock_guard lk(mu_);
    sent_.push_back(std::string(sub_type) + (args.empty() ? "" : " " + args.back()));
    return {};
  }
  Result<core::model::UserEntity> GetUser() override { return core::model::UserEntity{}; }
  // Waits up to a second for `n` notifications.
  std::vector<std::string> Wait(size_t n) {
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lk(mu_);
        if (sent_.size() >= n) return sent_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lk(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> sent_;
};

class NatsAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_ = std::make_unique<AdapterService>(nullptr, stop_.get_token());
    broker_name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    adapter_->UpdateBrokers({}, {Record(broker_name_, Url(Nats().open))});
  }
  void TearDown() override {
    // Streams of the test go with it.
    if (auto names = adapter_->GetStreamService()->ListStreamNames({}, broker_name_)) {
      for (const auto& n : *names) {
        if (n.rfind(Prefix(), 0) == 0) {
          (void)adapter_->GetStreamService()->DeleteStream({}, broker_name_, n, true);
        }
      }
    }
  }
  std::string Prefix() const {
    return "T" + std::to_string(std::hash<std::string>()(broker_name_) % 100000) + "_";
  }
  std::string Stream(const std::string& s) const { return Prefix() + s; }

  models::NatsStreamDto MakeStream(const std::string& name, std::vector<std::string> subjects,
                                   models::NatsStreamConfigDto cfg = {}) {
    cfg.subjects = std::move(subjects);
    if (!cfg.storage_type) cfg.storage_type = models::NatsStorageType("memory");
    models::NatsStreamCreateDto req;
    req.name = name;
    req.config = cfg;
    auto made = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
    EXPECT_TRUE(made) << made.error().Text();
    return made ? *made : models::NatsStreamDto{};
  }
  void Send(const std::string& stream, const std::string& subject, const std::string& payload,
            std::map<std::string, std::string> headers = {}, int64_t iteration = 1) {
    models::NatsSendMessage m;
    m.type = "NATS";
    m.payload = payload;
    if (!headers.empty()) m.headers = headers;
    m.iteration = iteration;
    auto st = adapter_->GetMessageService()->Send({}, broker_name_, stream, subject, {}, m);
    ASSERT_TRUE(st) << st.error().Text();
  }

  std::stop_source stop_;
  std::unique_ptr<AdapterService> adapter_;
  std::string broker_name_;
};

TEST_F(NatsAdapterTest, VerifiesEachLoginAndRecordsFailures) {
  const auto& s = Nats();
  struct Case {
    const char* what;
    core::model::Broker record;
    bool ok;
  };
  const Case cases[] = {
      {"open", Record("v1", Url(s.open)), true},
      {"user and password", Record("v2", Url(s.user), "vorn-test", s.password), true},
      {"wrong password", Record("v3", Url(s.user), "vorn-test", "wrong"), false},
      {"no login", Record("v4", Url(s.user)), false},
      {"token", Record("v5", "nats://" + s.token_text + "@127.0.0.1:" + std::to_string(s.token)),
       true},
      {"wrong token",
       Record("v6", "nats://wrong-" + s.token_text + "@127.0.0.1:" + std::to_string(s.token)),
       false},
      {"unreachable", Record("v7", "nats://127.0.0.1:1"), false},
  };
  for (const Case& c : cases) {
    for (bool force : {false, true}) {
      core::model::Broker b = c.record;
      adapter_->VerifyBroker({}, b, force);
      EXPECT_EQ(b.verified, c.ok) << c.what;
      EXPECT_EQ(b.enabled, c.ok) << c.what;
      if (c.ok) {
        EXPECT_FALSE(b.last_error) << c.what << ": " << *b.last_error;
      } else {
        ASSERT_TRUE(b.last_error) << c.what;
        EXPECT_EQ(b.last_error->rfind("failed to connect to nats broker: ", 0), 0u)
            << *b.last_error;
        EXPECT_LE(b.last_error->size(), core::brokers::kLastErrorLimit);
        EXPECT_EQ(b.last_error->find(s.password), std::string::npos);
        EXPECT_EQ(b.last_error->find(s.token_text), std::string::npos);
      }
    }
  }
  // Verification never fills the cache.
  EXPECT_EQ(adapter_->GetBrokerService()->CachedConnections(), 0u);
}

// TLS ends in the relay, checked against the system's CA certificates (here the tests' CA, named
// by SSL_CERT_FILE): a server asking for TLS serves the usual operations, reached by a tls:// or
// a nats:// address; a certificate of another CA or for another host is refused.
TEST_F(NatsAdapterTest, TlsServersServeTheUsualOperationsAndWrongCertificatesAreRefused) {
  const auto& s = Nats();
  ASSERT_EQ(setenv("SSL_CERT_FILE", s.ca_file.c_str(), 1), 0);
  auto at = [](const std::string& scheme, const std::string& host, int port) {
    return scheme + "://" + host + ":" + std::to_string(port);
  };
  const std::string refused = "failed to connect to nats broker: nats: the TLS handshake with ";
  struct Case {
    std::string what;
    std::string url;
    std::string error;  // the end of the verification's error; empty: it works
  };
  const Case cases[] = {
      {"a tls:// address", at("tls", "127.0.0.1", s.tls), ""},
      {"a nats:// address", at("nats", "127.0.0.1", s.tls), ""},
      {"a host name", at("tls", "localhost", s.tls), ""},
      {"a certificate of another CA", at("tls", "127.0.0.1", s.tls_untrusted),
       "failed: the server's certificate is not accepted: unable to get local issuer certificate"},
      {"a certificate for another host", at("tls", "127.0.0.1", s.tls_misnamed),
       "failed: the server's certificate is not accepted: IP address mismatch"},
      {"a certificate for another host name", at("nats", "localhost", s.tls_misnamed),
       "failed: the server's certificate is not accepted: hostname mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::model::Broker b = Record(broker_name_, c.url);
    adapter_->VerifyBroker({}, b, true);
    EXPECT_EQ(b.verified, c.error.empty());
    if (!c.error.empty()) {
      ASSERT_TRUE(b.last_error);
      EXPECT_EQ(b.last_error->rfind(refused, 0), 0u) << *b.last_error;
      EXPECT_TRUE(b.last_error->ends_with(c.error)) << *b.last_error;
      continue;
    }
    EXPECT_FALSE(b.last_error) << *b.last_error;
    adapter_->UpdateBrokers({}, {Record(broker_name_, c.url)});
    const std::string stream = Stream("tls");
    MakeStream(stream, {Prefix() + "t.*"});
    Send(stream, Prefix() + "t.x", "over TLS", {{"Kind", "tls"}});
    auto all = adapter_->GetMessageService()->GetAll({}, broker_name_, stream, {});
    ASSERT_TRUE(all) << all.error().Text();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front().payload, "over TLS");
    auto one = adapter_->GetMessageService()->GetBySequence({}, broker_name_, stream, 1);
    ASSERT_TRUE(one) << one.error().Text();
    EXPECT_EQ(one->payload, "over TLS");
    auto config = adapter_->GetBrokerService()->GetBrokerConfig(broker_name_);
    ASSERT_TRUE(config) << config.error().Text();
    EXPECT_EQ(config->port, s.tls);
    ASSERT_TRUE(adapter_->GetStreamService()->DeleteStream({}, broker_name_, stream, true));
  }
}

// The CA certificates are read for a connection in TLS only: a CA file that is gone fails a
// tls:// address and a server asking for TLS, and leaves a plain connection working.
TEST_F(NatsAdapterTest, OnlyAConnectionInTlsReadsItsCaFile) {
  const auto& s = Nats();
  const std::string gone = "/nonexistent/vorn-test-ca.pem";
  const std::string unread = "nats: cannot read the CA certificates " + gone + ": ";
  struct Case {
    std::string what;
    std::string url;
    std::string error;  // the start of the error; empty: the connection works
  };
  const Case cases[] = {
      {"a plain server", Url(s.open), ""},
      {"a plain server by name", "nats://localhost:" + std::to_string(s.open), ""},
      {"a server asking for TLS", Url(s.tls), unread},
      {"a tls:// address", "tls://127.0.0.1:" + std::to_string(s.tls), unread},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client::ConnectOptions o;
    o.url = c.url;
    o.timeout = 3000ms;
    o.tls_ca_file = gone;
    auto conn = client::Connection::Open(o);
    if (!c.error.empty()) {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().Text().rfind(c.error, 0), 0u) << conn.error().Text();
      continue;
    }
    ASSERT_TRUE(conn) << conn.error().Text();
    auto account = (*conn)->Api({}, "INFO", "");
    EXPECT_TRUE(account) << account.error().Text();
    (*conn)->Close();
  }
}

TEST_F(NatsAdapterTest, CachesOneConnectionPerNameAndAddress) {
  auto& b = *adapter_->GetBrokerService();
  const auto& s = Nats();
  auto first = b.GetConnectionByName({}, broker_name_);
  ASSERT_TRUE(first) << first.error().Text();
  auto again = b.GetConnectionByName({}, broker_name_);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());

  // A closed cached connection is replaced.
  (*first)->Close();
  auto fresh = b.GetConnectionByName({}, broker_name_);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->get(), first->get());
  EXPECT_TRUE((*fresh)->Connected());

  // A second name on the same address gets a connection of its own; a password change alone
  // keeps the connection; an address change closes the old one; a removed broker loses its own.
  auto other = Record("other", Url(s.open));
  adapter_->UpdateBrokers({}, {Record(broker_name_, Url(s.open)), other});
  auto o1 = b.GetConnectionByName({}, "other");
  ASSERT_TRUE(o1);
  EXPECT_NE(o1->get(), fresh->get());
  adapter_->UpdateBrokers({}, {Record(broker_name_, Url(s.open), "", "changed"), other});
  EXPECT_TRUE((*fresh)->Connected());
  adapter_->UpdateBrokers(
      {}, {Record(broker_name_, "nats://localhost:" + std::to_string(s.open)), other});
  EXPECT_FALSE((*fresh)->Connected());
  adapter_->UpdateBrokers({}, {Record(broker_name_, Url(s.open))});
  EXPECT_FALSE((*o1)->Connected());
  EXPECT_FALSE(b.GetConnectionByName({}, "other"));

  // Records of other kinds, and the kind in other case, are not taken.
  auto lower = Record("lower", Url(s.open));
  lower.type = "nats";
  auto redis = Record("redis", Url(s.open));
  redis.type = "REDIS";
  adapter_->UpdateBrokers({}, {lower, redis});
  EXPECT_TRUE(b.GetStoredBrokers().empty());
  auto gone = b.GetConnectionByName({}, "lower");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "nats broker not found: lower");
  adapter_->ClearCache({});
  EXPECT_EQ(b.CachedConnections(), 0u);
}

TEST_F(NatsAdapterTest, ConnectionsAreSharedWhileTheCacheIsClearedConcurrently) {
  auto& b = *adapter_->GetBrokerService();
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> users;
  for (int i = 0; i < 6; ++i) {
    users.emplace_back([&] {
      for (int n = 0; n < 30; ++n) {
        auto conn = b.GetConnectionByName({}, broker_name_);
        // A connection closed by a concurrent clear gives the client's error, never a crash.
        if (conn && (*conn)->Api({}, "INFO", "")) ++answered;
      }
    });
  }
  std::thread clearer([&] {
    while (!done) {
      adapter_->ClearCache({broker_name_});
      adapter_->UpdateBrokers({}, {Record(broker_name_, Url(Nats().open))});
      std::this_thread::sleep_for(1ms);
    }
  });
  for (auto& t : users) t.join();
  done = true;
  clearer.join();
  EXPECT_GT(answered.load(), 0);
  EXPECT_LE(b.CachedConnections(), 1u);
}

TEST_F(NatsAdapterTest, ReviewConfigurationAndStatistics) {
  const auto& s = Nats();
  auto& b = *adapter_->GetBrokerService();
  auto review = b.GetBrokerReview(broker_name_);
  ASSERT_TRUE(review) << review.error().Text();
  EXPECT_EQ(review->name, broker_name_);
  EXPECT_TRUE(review->max_memory.has_value());
  EXPECT_FALSE(review->domain.has_value());
  auto config = b.GetBrokerConfig(broker_name_);
  ASSERT_TRUE(config) << config.error().Text();
  EXPECT_EQ(config->port, s.open);
  EXPECT_FALSE(config->version->empty());
  EXPECT_FALSE(config->cluster.has_value());
  EXPECT_EQ(config->auth_required, false);
  EXPECT_GT(*config->max_payload, 0);
  EXPECT_FALSE(config->go_version.has_value());
  EXPECT_EQ(PortOf("nats://h"), 4222);
  EXPECT_EQ(PortOf("nats://u:p@h:4333"), 4333);

  adapter_->UpdateBrokers({}, {Record("auth", Url(s.user), "vorn-test", s.password)});
  auto auth = b.GetBrokerConfig("auth");
  ASSERT_TRUE(auth) << auth.error().Text();
  EXPECT_EQ(auth->auth_required, true);

  StatisticBuilder stats(adapter_->GetBrokerService());
  auto up = stats.BuildStatistic({}, Record("auth", Url(s.user)));
  EXPECT_EQ(up.status->str(), "RUNNING");
  EXPECT_EQ(up.running, true);
  auto unknown = stats.BuildStatistic({}, Record("nobody", Url(s.open)));
  EXPECT_EQ(unknown.status->str(), "ERROR");
  EXPECT_EQ(unknown.error_message, "nats broker not found: nobody");
}

TEST_F(NatsAdapterTest, StreamConfigurationRoundTripsEveryMemberTheServerAccepts) {
  models::NatsStreamConfigDto cfg;
  cfg.description = "all members";
  cfg.retention_policy = models::NatsRetentionPolicy("limits");
  cfg.discard_policy = models::NatsDiscardPolicy("new");
  cfg.max_consumers = 7;
  cfg.max_msgs = 1000;
  cfg.max_bytes = 1 << 24;
  cfg.max_msg_size = 1 << 20;
  cfg.max_msgs_per_subject = 50;
  cfg.storage_type = models::NatsStorageType("memory");
  cfg.replicas = 1;
  cfg.no_ack = false;
  cfg.discard_new_per_subject = true;
  cfg.deny_delete = true;
  cfg.deny_purge = false;
  cfg.allow_rollup = true;
  cfg.allow_direct = true;
  cfg.mirror_direct = false;
  cfg.max_age = "1h";
  cfg.duplicate_window = "90s";
  cfg.re_publish =
      models::NatsStreamRepublish{.destination = "copy.>", .headers_only = true, .source = "all.>"};
  const std::string name = Stream("all");
  auto made = MakeStream(name, {"all.>"}, cfg);
  ASSERT_TRUE(made.config);
  const auto& c = *made.config;
  EXPECT_EQ(c.name, name);
  EXPECT_EQ(c.description, "all members");
  EXPECT_EQ(c.subjects, std::vector<std::string>{"all.>"});
  EXPECT_EQ(c.retention_policy->str(), "limits");
  EXPECT_EQ(c.discard_policy->str(), "new");
  EXPECT_EQ(c.max_consumers, 7);
  EXPECT_EQ(c.max_msgs, 1000);
  EXPECT_EQ(c.max_bytes, 1 << 24);
  EXPECT_EQ(c.max_msg_size, 1 << 20);
  EXPECT_EQ(c.max_msgs_per_subject, 50);
  EXPECT_EQ(c.storage_type->str(), "memory");
  EXPECT_EQ(c.replicas, 1);
  EXPECT_EQ(c.discard_new_per_subject, true);
  EXPECT_EQ(c.deny_delete, true);
  EXPECT_EQ(c.allow_rollup, true);
  EXPECT_EQ(c.allow_direct, true);
  EXPECT_EQ(c.max_age, "1h0m0s");
  EXPECT_EQ(c.duplicate_window, "1m30s");
  ASSERT_TRUE(c.re_publish);
  EXPECT_EQ(c.re_publish->source, "all.>");
  EXPECT_EQ(c.re_publish->destination, "copy.>");
  EXPECT_EQ(c.re_publish->headers_only, true);
  EXPECT_EQ(made.timestamp, made.create_time);  // no message yet

  // A second source stream mirrors and sources it.
  models::NatsStreamConfigDto mirror;
  mirror.storage_type = models::NatsStorageType("memory");
  mirror.mirror.emplace();
  mirror.mirror->name = name;
  mirror.mirror->start_seq = 1;
  models::NatsStreamCreateDto req{.config = mirror, .name = Stream("mirror")};
  auto m = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_TRUE(m->config->mirror);
  EXPECT_EQ(m->config->mirror->name, name);
  EXPECT_EQ(m->config->mirror->start_seq, 1);
  models::NatsStreamConfigDto sourced;
  sourced.storage_type = models::NatsStorageType("memory");
  sourced.sources.emplace(2);
  (*sourced.sources)[0].filter_subject = "all.x";
  (*sourced.sources)[0].name = name;
  (*sourced.sources)[1].name = std::string();  // skipped: no name
  req = {.config = sourced, .name = Stream("sourced")};
  auto src = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
  ASSERT_TRUE(src) << src.error().Text();
  ASSERT_TRUE(src->config->sources);
  ASSERT_EQ(src->config->sources->size(), 1u);
  EXPECT_EQ((*src->config->sources)[0].filter_subject, "all.x");

  // Refusals: an existing name, a size outside 32 bits, an unreadable duration.
  req = {.config = cfg, .name = name};
  auto dup = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(), "stream already exists: " + name);
  cfg.max_msg_size = int64_t{1} << 33;
  req = {.config = cfg, .name = Stream("big")};
  auto big = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text().rfind("maxMsgSize: ", 0), 0u);
  cfg.max_msg_size = 0;
  cfg.max_age = "1x";
  req = {.config = cfg, .name = Stream("bad")};
  auto bad = adapter_->GetStreamService()->CreateStream({}, broker_name_, req);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("maxAge: ", 0), 0u);
  EXPECT_FALSE(adapter_->GetStreamService()->CreateStream({}, broker_name_, std::nullopt));

  // An update sends the request alone: the storage left out is "file" again, refused by the
  // server for a memory stream, and a description change of a full configuration is taken.
  models::NatsStreamConfigDto upd = *made.config;
  upd.description = "changed";
  auto updated = adapter_->GetStreamService()->UpdateStream({}, broker_name_, name, upd);
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_EQ(updated->config->description, "changed");
  upd.storage_type.reset();
  EXPECT_FALSE(adapter_->GetStreamService()->UpdateStream({}, broker_name_, name, upd));
  upd = *updated->config;
  upd.sealed = true;
  upd.deny_delete = true;
  upd.deny_purge = true;
  upd.allow_rollup = false;
  auto sealed = adapter_->GetStreamService()->UpdateStream({}, broker_name_, name, upd);
  ASSERT_TRUE(sealed) << sealed.error().Text();
  EXPECT_EQ(sealed->config->sealed, true);
  auto missing = adapter_->GetStreamService()->UpdateStream({}, broker_name_, Stream("none"), upd);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text().rfind("stream not found: " + Stream("none") + ": ", 0), 0u);
}

TEST_F(NatsAdapterTest, StreamListSearchesSortsAndPages) {
  for (int i = 0; i < 12; ++i) {
    MakeStream(Stream("list" + std::to_string(i)), {Prefix() + "l" + std::to_string(i)});
  }
  auto& s = *adapter_->GetStreamService();
  auto page2 = s.GetAllStreams({}, broker_name_, {}, Prefix() + "LIST", {}, {}, 2, 5);
  ASSERT_TRUE(page2) << page2.error().Text();
  EXPECT_EQ(page2->page_count, 3);
  ASSERT_EQ(page2->items->size(), 5u);
  auto past = s.GetAllStreams({}, broker_name_, {}, Prefix() + "list", {}, {}, 4, 5);
  EXPECT_TRUE(past->items->empty());
  EXPECT_EQ(past->page_count, 3);
  auto newest = s.GetAllStreams({}, broker_name_, {}, Prefix() + "list", "whatever", {}, 1, 100);
  auto oldest =
      s.GetAllStreams({}, broker_name_, {}, Prefix() + "list", "OLDEST_FIRST", {}, 1, 100);
  ASSERT_EQ(newest->items->size(), 12u);
  EXPECT_EQ(newest->items->front().name, Stream("list11"));
  EXPECT_EQ(oldest->items->front().name, Stream("list0"));
  auto by_subject = s.GetAllStreams({}, broker_name_, Prefix() + "l3", {}, {}, {}, {}, {});
  ASSERT_EQ(by_subject->items->size(), 1u);
  EXPECT_EQ(by_subject->items->front().name, Stream("list3"));
  auto none = s.GetAllStreams({}, broker_name_, {}, "no-such-stream-anywhere", {}, {}, {}, {});
  EXPECT_TRUE(none->items->empty());
  EXPECT_EQ(none->page_count, 0);
  auto favs = s.GetAllStreams({}, broker_name_, {}, Prefix(), {}, true, {}, {});
  EXPECT_TRUE(favs->items->empty());

  core::model::Broker record = Record(broker_name_, Url(Nats().open));
  auto queues = adapter_->GetAllQueues({}, record);
  ASSERT_TRUE(queues);
  int mine = 0;
  for (const auto& q : *queues) {
    if (q.name->rfind(Prefix(), 0) == 0) ++mine;
    EXPECT_EQ(q.type->str(), "QUEUE");
    EXPECT_EQ(q.broker_type->str(), "NATS");
  }
  EXPECT_EQ(mine, 12);
}

TEST_F(NatsAdapterTest, ConsumersAreCachedCreatedAndDeletedWithTheirWorkInMind) {
  const std::string stream = Stream("work");
  MakeStream(stream, {Prefix() + "w.>"});
  auto& c = *adapter_->GetConsumerService();
  auto empty = c.GetAllForStream({}, broker_name_, stream, {}, {}, {}, {});
  ASSERT_TRUE(empty) << empty.error().Text();
  EXPECT_TRUE(empty->items->empty());

  // A name alone makes a durable consumer of that name.
  models::NatsConsumerCreateDto req{.config = {}, .name = "durable1", .stream_name = stream};
  auto made = c.Create({}, broker_name_, req);
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(made->name, "durable1");
  EXPECT_EQ(made->config->durable, "durable1");
  EXPECT_EQ(made->type, "pull");
  EXPECT_EQ(made->config->headers_only, false);
  EXPECT_FALSE(made->config->max_deliver.has_value());  // unlimited is not shown

  models::NatsConsumerConfigDto cfg;
  cfg.durable = "explicit";  // the configuration's durable name stays
  cfg.description = "d";
  cfg.filter_subject = Prefix() + "w.a";
  cfg.deliver_policy = models::NatsDeliverPolicy("all");
  cfg.ack_policy = models::NatsAckPolicy("explicit");
  cfg.replay_policy = models::NatsConsumerReplayPolicy("instant");
  cfg.ack_wait = "30s";
  cfg.max_expires = "1m";
  cfg.inactive_threshold = "1h";
  cfg.max_deliver = 5;
  cfg.max_ack_pending = 100;
  cfg.max_pull_waiting = 10;
  cfg.max_batch = 20;
  cfg.max_bytes = 1 << 20;
  cfg.headers_only = true;
  cfg.mem_storage = true;
  req = {.config = cfg, .name = std::nullopt, .stream_name = stream};
  auto second = c.Create({}, broker_name_, req);
  ASSERT_TRUE(second) << second.error().Text();
  const auto& k = *second->config;
  EXPECT_EQ(k.durable, "explicit");
  EXPECT_EQ(second->name, "explicit");
  EXPECT_EQ(k.ack_policy->str(), "explicit");
  EXPECT_EQ(k.ack_wait, "30s");
  EXPECT_EQ(k.max_expires, "1m0s");
  EXPECT_EQ(k.max_deliver, 5);
  EXPECT_EQ(k.max_ack_pending, 100);
  EXPECT_EQ(k.max_pull_waiting, 10);
  EXPECT_EQ(k.max_batch, 20);
  EXPECT_EQ(k.max_bytes, 1 << 20);
  EXPECT_EQ(k.headers_only, true);
  EXPECT_EQ(k.mem_storage, true);
  models::NatsConsumerConfigDto unreadable;
  unreadable.ack_wait = "x";
  req = {.config = unreadable, .name = "bad", .stream_name = stream};
  auto bad = c.Create({}, broker_name_, req);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("ackWait: ", 0), 0u);
  EXPECT_EQ(c.Create({}, broker_name_, models::NatsConsumerCreateDto{}).error().Text(),
            "streamName is required");

  auto listed = c.GetAllForStream({}, broker_name_, stream, "DURABLE", {}, {}, {});
  ASSERT_EQ(listed->items->size(), 1u);
  auto all = c.GetAllBroker({}, broker_name_, {}, "OLDEST_FIRST", {}, 100);
  int mine = 0;
  for (const auto& x : *all->items) mine += x.stream_name == stream ? 1 : 0;
  EXPECT_EQ(mine, 2);

  // A stream with consumers is kept unless forced.
  auto kept = adapter_->GetStreamService()->DeleteStream({}, broker_name_, stream, false);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().Text(), "stream has consumers: " + stream);

  // Pending messages keep a consumer unless forced; an unknown one fails and still refreshes.
  Send(stream, Prefix() + "w.a", "one");
  auto busy = c.Delete({}, broker_name_, stream, "durable1", false);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Text(), "consumer in work: durable1");
  EXPECT_TRUE(c.Delete({}, broker_name_, stream, "durable1", true));
  EXPECT_FALSE(c.Delete({}, broker_name_, stream, "durable1", false));
  auto after = c.GetAllForStream({}, broker_name_, stream, {}, {}, {}, {});
  ASSERT_EQ(after->items->size(), 1u);
  EXPECT_EQ(after->items->front().name, "explicit");
  EXPECT_TRUE(adapter_->GetStreamService()->DeleteStream({}, broker_name_, stream, true));
}

TEST_F(NatsAdapterTest, BrowsesWithoutLeavingConsumersAndFilters) {
  const std::string stream = Stream("browse");
  MakeStream(stream, {Prefix() + "b.*"});
  Send(stream, Prefix() + "b.x", "alpha payload", {{"Kind", "first"}});
  std::this_thread::sleep_for(5ms);
  Send(stream, Prefix() + "b.y", "beta");
  std::this_thread::sleep_for(5ms);
  Send(stream, Prefix() + "b.x", "gamma and more text");
  auto& m = *adapter_->GetMessageService();
  auto all = m.GetAll({}, broker_name_, stream, {});
  ASSERT_TRUE(all) << all.error().Text();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(all->front().payload, "gamma and more text");  // newest first
  const auto& first = all->back();
  EXPECT_EQ(first.payload, "alpha payload");
  EXPECT_EQ(first.stream_name, stream);
  EXPECT_EQ(first.stream_seq, 1);
  ASSERT_TRUE(first.headers);
  EXPECT_EQ(first.headers->at("Kind"), "first");
  ASSERT_TRUE(first.id);
  EXPECT_EQ(first.id->size(), 36u);
  // The payload and every header name and value (the publish adds the expected stream's).
  int64_t size = 13;
  for (const auto& [k, v] : *first.headers) size += static_cast<int64_t>(k.size() + v.size());
  EXPECT_EQ(*first.size, size);
  EXPECT_GE(size, 13 + 4 + 5 + 11 + 36);
  // The reading consumers are gone again.
  auto info = adapter_->GetStreamService()->GetStream({}, broker_name_, stream);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->stream_state->consumer_count, 0);
  EXPECT_EQ(info->stream_state->msgs, 3);

  BrowseQuery q;
  q.order = "OLDEST_FIRST";
  q.subscribe_subject = Prefix() + "b.x";
  auto xs = m.GetAll({}, broker_name_, stream, q);
  ASSERT_EQ(xs->size(), 2u);
  EXPECT_EQ(xs->front().payload, "alpha payload");
  BrowseQuery search;
  search.search = "nothing beta";
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, search)->size(), 1u);
  BrowseQuery sizes;
  sizes.from_size = all->front().size;  // strictly greater: the first message alone
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, sizes)->size(), 1u);
  BrowseQuery dates;
  dates.from_date = all->back().timestamp;  // strictly later
  dates.to_date = all->front().timestamp;   // strictly earlier
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, dates)->size(), 1u);
  BrowseQuery none;
  none.search_depth = -5;
  EXPECT_TRUE(m.GetAll({}, "no-such-broker", stream, none)->empty());

  auto one = m.GetBySequence({}, broker_name_, stream, 2);
  ASSERT_TRUE(one) << one.error().Text();
  EXPECT_EQ(one->payload, "beta");
  EXPECT_EQ(one->stream_seq, 2);
  EXPECT_FALSE(one->consumer_name.has_value());
  EXPECT_FALSE(m.GetBySequence({}, broker_name_, stream, 99));

  // The whole-stream read stops at the depth cap.
  m.SetMaxSearchDepth(2);
  BrowseQuery whole;
  whole.search_depth = INT32_MAX;
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, whole)->size(), 2u);
  m.SetMaxSearchDepth(kMaxSearchDepth);

  auto paged = PaginateNatsMessageDtos(*all, 2, 2);
  EXPECT_EQ(paged.items->size(), 1u);
  EXPECT_EQ(paged.page_count, 2);

  // Purge by subject, then whole.
  EXPECT_TRUE(
      adapter_->GetStreamService()->PurgeStream({}, broker_name_, stream, Prefix() + "b.y"));
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, {})->size(), 2u);
  EXPECT_TRUE(adapter_->GetStreamService()->PurgeStream({}, broker_name_, stream, std::string()));
  EXPECT_TRUE(m.GetAll({}, broker_name_, stream, {})->empty());
}

// A message whose payload or header value is not UTF-8 is marked so, with its payload's size.
TEST_F(NatsAdapterTest, AMessageThatIsNotUtf8IsMarkedWithItsSize) {
  const std::string stream = Stream("bytes");
  MakeStream(stream, {Prefix() + "b.>"});
  auto& m = *adapter_->GetMessageService();
  struct Case {
    std::string payload, header;
    bool binary;
  };
  const Case cases[] = {
      {std::string("\xff\xfe\0a", 4), "v", true},
      {"z\xC3\xBCrich", "v", false},
      {"text", "\xC3", true},
  };
  int64_t seq = 0;
  for (const Case& c : cases) {
    models::NatsSendMessage msg;
    msg.type = "NATS";
    msg.payload = c.payload;
    msg.headers = std::map<std::string, std::string>{{"h", c.header}};
    ASSERT_TRUE(m.Send({}, broker_name_, stream, Prefix() + "b.a", {}, msg));
    auto got = m.GetBySequence({}, broker_name_, stream, ++seq);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got->payload, c.payload) << seq;
    EXPECT_EQ(got->binary.value_or(false), c.binary) << seq;
    EXPECT_EQ(got->payload_size.value_or(-1), static_cast<int64_t>(c.payload.size())) << seq;
  }
  auto all = m.GetAll({}, broker_name_, stream, {});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(std::count_if(all->begin(), all->end(),
                          [](const auto& d) { return d.binary.value_or(false); }),
            2);
}

// Headers read exactly as the server keeps them, by sequence and browsing: an empty value stays
// empty beside the others, a repeated name keeps all its values, and a block that does not read is
// reported, never shown as other headers.
TEST_F(NatsAdapterTest, HeadersReadAsTheServerKeepsThem) {
  const std::string stream = Stream("headers");
  const std::string subject = Prefix() + "h.a";
  MakeStream(stream, {Prefix() + "h.>"});
  auto& m = *adapter_->GetMessageService();
  RawNats raw(Nats().open);
  raw.Publish(subject, "NATS/1.0\r\nX-Empty: \r\nX-Dup: one\r\nX-Dup: two\r\n\r\n", "one");
  Send(stream, subject, "two", {{"A", ""}, {"B", "bee"}, {"C", ""}});
  raw.Publish(subject, "NATS/1.0\r\nno colon here\r\n\r\n", "three");
  // What vorn stored, seen by the independent client: each header on its line, empty ones too.
  const std::string sent = raw.StoredHeaderBlock(stream, 2);
  for (std::string_view line : {"\r\nA: \r\n", "\r\nB: bee\r\n", "\r\nC: \r\n"}) {
    EXPECT_NE(sent.find(line), std::string::npos) << sent;
  }
  using Map = std::map<std::string, std::string>;
  auto without_id = [](Map h) {
    h.erase("Nats-Msg-Id");
    h.erase("Nats-Expected-Stream");
    return h;
  };
  const Map want[] = {{{"X-Empty", ""}, {"X-Dup", "one,two"}},
                      {{"A", ""}, {"B", "bee"}, {"C", ""}},
                      {}};
  auto all = m.GetAll({}, broker_name_, stream, {.order = "OLDEST_FIRST"});
  ASSERT_TRUE(all) << all.error().Text();
  ASSERT_EQ(all->size(), 3u);
  for (int64_t seq = 1; seq <= 3; ++seq) {
    auto one = m.GetBySequence({}, broker_name_, stream, seq);
    ASSERT_TRUE(one) << one.error().Text();
    for (const models::NatsMessageDto& got : {*one, (*all)[seq - 1]}) {
      EXPECT_EQ(without_id(got.headers.value_or(Map{})), want[seq - 1]) << seq;
      EXPECT_EQ(got.header_error.has_value(), seq == 3) << seq;
    }
  }
  EXPECT_EQ((*all)[2].header_error.value_or(""),
            "nats: a header line of the block has no name before a colon");
}

// Newest first reads the stream's last sequences, and a read that reaches fewer messages than the
// stream holds (published by the independent client) says how many it holds.
TEST_F(NatsAdapterTest, NewestFirstStartsAtTheLastSequenceAndACutReadSaysSo) {
  const std::string stream = Stream("newest");
  MakeStream(stream, {Prefix() + "n.>"});
  RawNats raw(Nats().open);
  for (int i = 1; i <= 250; ++i) {
    raw.Publish(Prefix() + "n.a", "NATS/1.0\r\n\r\n", "m" + std::to_string(i));
  }
  auto& m = *adapter_->GetMessageService();
  struct Case {
    std::optional<std::string> order;
    int64_t depth;
    int64_t first, last;  // stream sequences of the first and last message listed
    bool cut;
  };
  const Case cases[] = {
      {std::nullopt, 100, 250, 151, true},
      {"NEWEST_FIRST", 10, 250, 241, true},
      {"OLDEST_FIRST", 100, 1, 100, true},
      {std::nullopt, 1000, 250, 1, false},
  };
  for (const Case& c : cases) {
    std::optional<models::NatsReadCutDto> cut;
    BrowseQuery q;
    q.order = c.order;
    q.search_depth = c.depth;
    auto got = m.GetAll({}, broker_name_, stream, q, &cut);
    ASSERT_TRUE(got) << got.error().Text();
    ASSERT_FALSE(got->empty());
    EXPECT_EQ(got->size(), static_cast<size_t>(std::min<int64_t>(c.depth, 250))) << c.depth;
    EXPECT_EQ(got->front().stream_seq, c.first) << c.depth;
    EXPECT_EQ(got->back().stream_seq, c.last) << c.depth;
    ASSERT_EQ(cut.has_value(), c.cut) << c.depth;
    if (cut) {
      EXPECT_EQ(cut->value, c.depth);
      EXPECT_EQ(cut->stream_messages, 250);
    }
  }
}

TEST_F(NatsAdapterTest, SendsChecksTheSubjectAndRepeatsWithinBounds) {
  const std::string stream = Stream("send");
  MakeStream(stream, {Prefix() + "s.>"});
  auto& m = *adapter_->GetMessageService();
  auto notes = std::make_shared<Notifications>();
  m.SetWorkspace(nullptr, notes, notes);
  models::NatsSendMessage msg;
  msg.type = "NATS";
  msg.payload = "p";
  msg.headers = std::map<std::string, std::string>{{"Nats-Msg-Id", "mine"}};
  auto outside = m.Send({}, broker_name_, stream, std::string("elsewhere"), {}, msg);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Text(), "subject not found in stream: elsewhere");
  EXPECT_FALSE(m.Send({}, broker_name_, Stream("nostream"), Prefix() + "s.a", {}, msg));
  EXPECT_EQ(m.Send({}, broker_name_, stream, std::nullopt, {}, msg).error().Text(),
            "subjectName is required");
  EXPECT_EQ(m.Send({}, broker_name_, stream, Prefix() + "s.a", {}, std::nullopt).error().Text(),
            "message body is required");
  msg.iteration = core::utils::kMaxSeriesIterations + 1;
  EXPECT_FALSE(m.Send({}, broker_name_, stream, Prefix() + "s.a", {}, msg));

  msg.iteration = 3;
  msg.interval = "P1M";  // calendar-based: no wait, still sent
  ASSERT_TRUE(m.Send({}, broker_name_, stream, Prefix() + "s.a", {}, msg));
  std::vector<models::NatsMessageDto> got;
  for (int i = 0; i < 50 && got.size() < 3; ++i) {
    std::this_thread::sleep_for(20ms);
    got = *m.GetAll({}, broker_name_, stream, {});
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(notes->Wait(1),
            std::vector<std::string>{"MESSAGES_SENT " + stream + "/" + Prefix() + "s.a"});
  std::set<std::string> ids;
  for (const auto& g : got) ids.insert(*g.id);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count("mine"), 0u);

  // Long series stop at shutdown: the service context's end wakes their waits, and the
  // service takes no new series then.
  msg.iteration = 1000;
  msg.interval = "PT1H";
  ASSERT_TRUE(m.Send({}, broker_name_, stream, Prefix() + "s.b", {}, msg));
  ASSERT_TRUE(m.Send({}, broker_name_, stream, Prefix() + "s.b", {}, msg));
  const auto start = std::chrono::steady_clock::now();
  stop_.request_stop();
  auto late = m.Send({}, broker_name_, stream, Prefix() + "s.b", {}, msg);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Text(), "the service is shutting down");
  auto ended = notes->Wait(3);
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_EQ(ended[1].rfind("MESSAGES_FAILED", 0), 0u) << ended[1];
  EXPECT_EQ(ended[2].rfind("MESSAGES_FAILED", 0), 0u) << ended[2];
  m.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(m.GetAll({}, broker_name_, stream, {})->size(), 5u);  // 3 + the first of each
}

}  // namespace
}  // namespace vorn::nats
