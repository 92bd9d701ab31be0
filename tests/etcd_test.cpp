// The etcd area against real etcd servers (scripts/test-etcd.sh, the CTest fixture "etcd"): one
// without authentication and one with it (user "root", password "rootpw").
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "internal/core/brokers/etcd/adapter.hpp"
#include "internal/core/brokers/etcd/initializer.hpp"
#include "internal/core/brokers/etcd/service/broker_service.hpp"
#include "internal/core/brokers/etcd/service/client_service.hpp"
#include "internal/core/brokers/etcd/service/cluster_services.hpp"
#include "internal/core/brokers/etcd/service/key_service.hpp"
#include "internal/core/brokers/etcd/service/watcher_service.hpp"
#include "internal/core/security/tlsconfig/tls_test_support.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::etcd {
namespace {

std::string PortOf(const char* which) {
  const char* dir = std::getenv("VORN_TEST_ETCD_DIR");
  if (dir == nullptr) return {};
  std::ifstream in(std::string(dir) + "/" + which + "/port");
  std::string port;
  in >> port;
  return port;
}

class EtcdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plain_ = PortOf("plain");
    auth_ = PortOf("auth");
    if (plain_.empty() || auth_.empty()) GTEST_SKIP() << "no etcd servers (fixture etcd)";
    prefix_ = "t" + std::to_string(getpid()) + "-";
    ASSERT_TRUE(init_.Initialize(stop_.get_token(), logger_, {}));
    adapter_ = init_.Adapter();
  }
  void TearDown() override { stop_.request_stop(); }

  core::model::Broker Stored(const std::string& name, const std::string& port,
                             const std::string& user = "", const std::string& password = "") {
    core::model::Broker b;
    b.id = 1;
    b.name = name;
    b.type = "ETCD";
    b.properties = core::model::StringMap{};
    b.enabled = true;
    b.verified = true;
    b.properties.Set("etcd.host", "127.0.0.1:" + port);
    b.properties.Set("etcd.timeout", "PT3S");
    if (!user.empty()) {
      b.properties.Set("etcd.username", user);
      b.properties.Set("etcd.password", password);
    }
    return b;
  }
  // Hands the brokers over as the registry does.
  void Use(const std::vector<core::model::Broker>& brokers) {
    adapter_->UpdateBrokers(stop_.get_token(), brokers);
  }
  BrokerService& Brokers() { return *adapter_->GetBrokerService(); }

  std::stop_source stop_;
  log::Logger logger_{log::Level::kError, log::Logger::Format::kConsole};
  EtcdInitializer init_;
  std::shared_ptr<AdapterService> adapter_;
  std::string plain_, auth_, prefix_;
};

TEST_F(EtcdTest, AdapterKeepsEtcdBrokersVerifiesAndProbes) {
  core::model::Broker kafka;
  kafka.name = "k";
  kafka.type = "KAFKA";
  Use({kafka, Stored("e1", plain_)});
  EXPECT_EQ(Brokers().GetStoredBrokers().size(), 1u);
  EXPECT_TRUE(Brokers().GetStoredBrokerByName("e1"));
  EXPECT_EQ(adapter_->GetAllQueues(stop_.get_token(), Stored("e1", plain_))->size(), 0u);

  auto good = Stored("e1", plain_);
  adapter_->VerifyBroker(stop_.get_token(), good, false);
  EXPECT_TRUE(good.verified);
  EXPECT_TRUE(good.enabled);
  EXPECT_FALSE(good.last_error.has_value());

  // Nothing listens on the peer port's neighbour below the client port.
  auto bad = Stored("dead", "1");
  bad.properties.Set("etcd.timeout", "PT1S");
  adapter_->VerifyBroker(stop_.get_token(), bad, false);
  EXPECT_FALSE(bad.verified);
  EXPECT_FALSE(bad.enabled);
  ASSERT_TRUE(bad.last_error.has_value());
  EXPECT_LE(bad.last_error->size(), 256u);

  StatisticBuilder& stats = *init_.Statistics();
  auto up = stats.BuildStatistic(stop_.get_token(), Stored("e1", plain_));
  EXPECT_EQ(up.status->str(), "RUNNING");
  EXPECT_TRUE(*up.running);
  auto missing = stats.BuildStatistic(stop_.get_token(), Stored("nobody", plain_));
  EXPECT_EQ(missing.status->str(), "ERROR");
  EXPECT_EQ(*missing.error_message, "etcd broker not found: nobody");

  // Dropping the broker closes its client.
  auto client = init_.Clients()->GetClient(*Brokers().GetStoredBrokerByName("e1").value());
  ASSERT_TRUE(client);
  Use({kafka});
  EXPECT_TRUE((*client)->Closed());
  EXPECT_EQ(Brokers().GetStoredBrokers().size(), 0u);
}

TEST_F(EtcdTest, ChangedSettingsReplaceTheLiveClient) {
  ClientService& clients = *init_.Clients();
  EtcdMapper mapper;
  auto broker = mapper.MapEntityToInternal(Stored("a", auth_, "root", "rootpw"));
  auto first = clients.GetClient(broker);
  ASSERT_TRUE(first) << first.error().Text();
  auto again = clients.GetClient(broker);
  ASSERT_TRUE(again);
  EXPECT_EQ(first->get(), again->get());

  // A wrong password is not hidden behind the client made with the right one.
  auto wrong = mapper.MapEntityToInternal(Stored("a", auth_, "root", "nope"));
  auto denied = clients.GetClient(wrong);
  EXPECT_FALSE(denied);
  EXPECT_TRUE((*first)->Closed());
  auto stored_wrong = Stored("a", auth_, "root", "nope");
  adapter_->VerifyBroker(stop_.get_token(), stored_wrong, false);
  EXPECT_FALSE(stored_wrong.verified);

  // A changed timeout makes a new client as well.
  auto ok = clients.GetClient(broker);
  ASSERT_TRUE(ok);
  auto slower = broker;
  slower.timeout = "PT4S";
  auto replaced = clients.GetClient(slower);
  ASSERT_TRUE(replaced);
  EXPECT_NE(ok->get(), replaced->get());
}

TEST_F(EtcdTest, ConcurrentFirstUsesShareOneClient) {
  ClientService& clients = *init_.Clients();
  EtcdMapper mapper;
  const auto broker = mapper.MapEntityToInternal(Stored("c", auth_, "root", "rootpw"));
  std::vector<std::shared_ptr<client::Client>> got(8);
  {
    std::vector<std::jthread> callers;
    for (size_t i = 0; i < got.size(); ++i) {
      callers.emplace_back([&, i] {
        auto c = clients.GetClient(broker);
        if (c) got[i] = *c;
      });
    }
  }
  for (const auto& c : got) {
    ASSERT_TRUE(c);
    EXPECT_EQ(c.get(), got[0].get());
  }
  EXPECT_EQ(clients.CachedClients(), 1u);
  // Requests on that one client go on while another broker's client is cleared.
  std::jthread reader([&] {
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(got[0]->Range("x"));
  });
  clients.ClearCacheForBrokerName("other");
}

TEST_F(EtcdTest, ClearingABrokerRemovesExactlyItsClients) {
  ClientService& clients = *init_.Clients();
  EtcdMapper mapper;
  auto a = clients.GetClient(mapper.MapEntityToInternal(Stored("A", plain_)));
  auto ab = clients.GetClient(mapper.MapEntityToInternal(Stored("A:B", plain_)));
  ASSERT_TRUE(a);
  ASSERT_TRUE(ab);
  clients.ClearCacheForBrokerName("A");
  EXPECT_TRUE((*a)->Closed());
  EXPECT_FALSE((*ab)->Closed());
  EXPECT_EQ(clients.CachedClients(), 1u);
}

TEST_F(EtcdTest, TimeoutDefaultsToFiveSeconds) {
  EtcdBroker b;
  for (const char* t : {"", "soon", "PT0S"}) {
    b.timeout = t;
    EXPECT_EQ(BrokerTimeout(b), std::chrono::seconds(5)) << t;
  }
  b.timeout = "PT2S";
  EXPECT_EQ(BrokerTimeout(b), std::chrono::seconds(2));
  // A broker without a timeout still gets a client.
  auto stored = Stored("nt", plain_);
  stored.properties.Remove("etcd.timeout");
  adapter_->VerifyBroker(stop_.get_token(), stored, false);
  EXPECT_TRUE(stored.verified);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both security modes reach a server that requires a client certificate.
TEST_F(EtcdTest, TlsProvidedAndLocalStorage) {
  const std::string tls_port = PortOf("tls");
  if (tls_port.empty()) GTEST_SKIP() << "no TLS etcd server";
  const std::string certs = std::string(std::getenv("VORN_TEST_ETCD_DIR")) + "/tls/certs/";
  auto provided = Stored("tp", tls_port);
  provided.properties.Set("etcd.security.type", "PROVIDED");
  provided.properties.Set("etcd.certificateAuthority",
                          json::EncodeBase64(FileText(certs + "ca.crt")));
  provided.properties.Set("etcd.certificate", json::EncodeBase64(FileText(certs + "client.crt")));
  provided.properties.Set("etcd.keyCertificate",
                          json::EncodeBase64(FileText(certs + "client.key")));
  adapter_->VerifyBroker(stop_.get_token(), provided, false);
  EXPECT_TRUE(provided.verified) << provided.last_error.value_or("");

  // Without the client certificate the server refuses.
  auto no_client = provided;
  no_client.name = "tp2";
  no_client.properties.Remove("etcd.keyCertificate");
  adapter_->VerifyBroker(stop_.get_token(), no_client, false);
  EXPECT_FALSE(no_client.verified);

  // The trust store: the authority marked as trusted, as the format wants it.
  const std::string ca_pem = FileText(certs + "ca.crt");
  BIO* bio = BIO_new_mem_buf(ca_pem.data(), static_cast<int>(ca_pem.size()));
  core::tlsconfig::testing::Cert ca(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  ASSERT_TRUE(ca);
  const std::string trust = ::testing::TempDir() + "/etcd-trust-" + prefix_ + ".p12";
  {
    std::ofstream out(trust, std::ios::binary);
    out << core::tlsconfig::testing::Pkcs12TrustStore({ca.get()}, "storepw", true);
  }
  auto local = Stored("tl", tls_port);
  local.properties.Set("etcd.security.type", "LOCAL_STORAGE");
  local.properties.Set("etcd.keystore.location", certs + "client.p12");
  local.properties.Set("etcd.keystore.password", "storepw");
  local.properties.Set("etcd.truststore.location", trust);
  local.properties.Set("etcd.truststore.password", "storepw");
  adapter_->VerifyBroker(stop_.get_token(), local, false);
  EXPECT_TRUE(local.verified) << local.last_error.value_or("");
  auto wrong = local;
  wrong.name = "tl2";
  wrong.properties.Set("etcd.truststore.password", "nope");
  adapter_->VerifyBroker(stop_.get_token(), wrong, false);
  EXPECT_FALSE(wrong.verified);
}

TEST_F(EtcdTest, ProvidedTlsWithoutCertificateMakesNoClient) {
  EtcdSecurityProperties s;
  s.type = "PROVIDED";
  s.certificate_authority = "bm8gY2VydGlmaWNhdGUgaGVyZQ==";  // "no certificate here"
  EXPECT_FALSE(TLSFor(s));
  s.type = "LOCAL_STORAGE";
  EXPECT_FALSE(TLSFor(s));
  s.type = "NONE";
  auto none = TLSFor(s);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// A value with bytes that are not UTF-8 is marked so, with its size; a text is not.
TEST_F(EtcdTest, AValueThatIsNotUtf8IsMarkedWithItsSize) {
  Use({Stored("k", plain_)});
  KeyService keys(&Brokers());
  auto c = Brokers().ClientOf("k");
  ASSERT_TRUE(c) << c.error().Text();
  struct Case {
    std::string key, value;
    bool binary;
  };
  const Case cases[] = {
      {prefix_ + "bin", std::string("\xff\xfe\0a", 4), true},
      {prefix_ + "cut", "z\xC3", true},
      {prefix_ + "text", "z\xC3\xBCrich", false},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE((*c)->Put(k.key, k.value, 0, false));
    auto got = keys.GetKeyValue("k", k.key);
    ASSERT_TRUE(got) << k.key << ": " << got.error().Text();
    EXPECT_EQ(got->binary.value_or(false), k.binary) << k.key;
    EXPECT_EQ(got->byte_size.value_or(-1), static_cast<int64_t>(k.value.size())) << k.key;
    ASSERT_TRUE(keys.DeleteKeyValue("k", k.key));
  }
}

TEST_F(EtcdTest, KeysArePagedInKeyOrderWithTtlsAndSearch) {
  Use({Stored("k", plain_)});
  KeyService keys(&Brokers());
  // 25 keys written out of order.
  for (int i = 25; i >= 1; --i) {
    char name[64];
    std::snprintf(name, sizeof name, "%sk%02d", prefix_.c_str(), i);
    models::EtcdKey k;
    k.key = name;
    k.value = "v" + std::to_string(i);
    ASSERT_TRUE(keys.CreateKeyValue("k", k));
  }
  KeyListParams p{.page = 3, .limit = 10, .search = prefix_, .show_watchers = {}};
  auto page3 = keys.GetKeyValues("k", p);
  ASSERT_TRUE(page3) << page3.error().Text();
  EXPECT_EQ(page3->second, 3);
  ASSERT_EQ(page3->first.size(), 5u);
  EXPECT_EQ(page3->first.front().key, prefix_ + "k21");
  p.page = 0;
  auto first = keys.GetKeyValues("k", p);
  EXPECT_EQ(first->first.front().key, prefix_ + "k01");
  EXPECT_EQ(*first->first.front().ttl, 0);
  p.limit = 0;  // the default page size
  EXPECT_EQ(keys.GetKeyValues("k", p)->first.size(), 10u);
  p.page = 4;
  p.limit = 10;
  auto beyond = keys.GetKeyValues("k", p);
  EXPECT_TRUE(beyond->first.empty());
  EXPECT_EQ(beyond->second, 3);

  // A lease through the time to live; a search that matches only a value.
  models::EtcdKey ttl;
  ttl.key = prefix_ + "ttl";
  ttl.value = "needle-" + prefix_;
  ttl.ttl = 30;
  ASSERT_TRUE(keys.CreateKeyValue("k", ttl));
  auto got = keys.GetKeyValue("k", ttl.key);
  ASSERT_TRUE(got);
  EXPECT_GT(*got->ttl, 0);
  EXPECT_LE(*got->ttl, 30);
  KeyListParams by_value{
      .page = 1, .limit = 10, .search = "needle-" + prefix_, .show_watchers = {}};
  EXPECT_EQ(keys.GetKeyValues("k", by_value)->first.size(), 1u);

  // Watcher records are hidden unless asked for.
  models::EtcdKey rec;
  rec.key = std::string(kWatcherRecordsPrefix) + prefix_ + "/w";
  rec.value = "{}";
  ASSERT_TRUE(keys.CreateKeyValue("k", rec));
  KeyListParams recs{.page = 1, .limit = 10, .search = prefix_ + "/w", .show_watchers = {}};
  EXPECT_TRUE(keys.GetKeyValues("k", recs)->first.empty());
  recs.show_watchers = true;
  EXPECT_EQ(keys.GetKeyValues("k", recs)->first.size(), 1u);

  // Refusals and deletions.
  auto dup = keys.CreateKeyValue("k", ttl);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(), "etcd key " + ttl.key + " already exists");
  models::EtcdKey missing;
  missing.key = prefix_ + "missing";
  EXPECT_EQ(keys.UpdateKeyValue("k", missing).error().Text(),
            "etcd key " + missing.key + " does not exist");
  EXPECT_TRUE(keys.DeleteKeyValue("k", missing.key));
  EXPECT_FALSE(keys.GetKeyValuesByPrefix("k", ""));
  auto under = keys.GetKeyValuesByPrefix("k", prefix_ + "k1");
  ASSERT_TRUE(under);
  EXPECT_EQ(under->size(), 10u);  // k10 .. k19
  EXPECT_TRUE(
      keys.DeleteKeyValues("k", std::vector<std::string>{prefix_ + "k01", prefix_ + "k02"}));
  EXPECT_FALSE(keys.GetKeyValue("k", prefix_ + "k01"));
  EXPECT_EQ(keys.GetKeyValue("nobody", "x").error().Text(), "broker not found: nobody");
}

TEST_F(EtcdTest, LeasesListKeepAliveAndKeepKeys) {
  Use({Stored("l", plain_)});
  KeyService keys(&Brokers());
  LeaseService leases(&Brokers(), init_.Clients());
  for (const char* n : {"a", "b"}) {
    models::EtcdKey k;
    k.key = prefix_ + "lease-" + n;
    k.value = n;
    ASSERT_TRUE(keys.CreateKeyValue("l", k));
  }
  models::EtcdLeaseCreate create;
  create.ttl = 60;
  create.keys.emplace();
  for (const char* n : {"a", "b"}) {
    models::EtcdKeyShortInfo ki;
    ki.key_name = prefix_ + "lease-" + n;
    create.keys->push_back(ki);
  }
  ASSERT_TRUE(leases.CreateLease("l", create));
  auto a = keys.GetKeyValue("l", prefix_ + "lease-a");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->value, "a");
  EXPECT_GT(*a->ttl, 0);

  auto c = Brokers().ClientOf("l");
  ASSERT_TRUE(c);
  auto all = leases.GetLeases("l", {.page = 1, .per_page = 1000, .search = {}, .id_order = "ASC"});
  ASSERT_TRUE(all) << all.error().Text();
  // The lease holding both keys; the server gives a lease's keys in no particular order.
  int64_t id = 0;
  for (const auto& l : all->first) {
    if (!l.keys || l.keys->size() != 2) continue;
    std::set<std::string> names;
    for (const auto& k : *l.keys) names.insert(k.key_name.value_or(""));
    if (names == std::set<std::string>{prefix_ + "lease-a", prefix_ + "lease-b"}) id = *l.id;
  }
  ASSERT_NE(id, 0);
  for (size_t i = 1; i < all->first.size(); ++i) {
    EXPECT_LT(*all->first[i - 1].id, *all->first[i].id);
  }

  // Short lease kept alive outlives its time to live.
  auto short_id = (*c)->LeaseGrant(2);
  ASSERT_TRUE(short_id);
  ASSERT_TRUE(leases.KeepAliveLease("l", *short_id));
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  auto still = (*c)->LeaseTimeToLive(*short_id, false);
  ASSERT_TRUE(still);
  EXPECT_GT(still->ttl, 0);

  // Revoked with keepKeys: the keys stay with their values and without lease.
  ASSERT_TRUE(leases.DeleteLeases("l", std::vector<int64_t>{id}, true));
  auto kept = keys.GetKeyValue("l", prefix_ + "lease-b");
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept->value, "b");
  EXPECT_EQ(*kept->ttl, 0);
  ASSERT_TRUE(leases.DeleteLeases("l", std::vector<int64_t>{*short_id}, std::nullopt));
}

// The leases the server holds as etcdctl lists them (hexadecimal ids, read as numbers: etcdctl may
// write leading zeros).
std::set<int64_t> EtcdctlLeases(const std::string& port) {
  const std::string cmd =
      "ETCDCTL_API=3 etcdctl --endpoints=http://127.0.0.1:" + port + " lease list 2>&1";
  std::set<int64_t> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[256];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    uint64_t id = 0;
    const auto [end, ec] = std::from_chars(l.data(), l.data() + l.size(), id, 16);
    if (!l.empty() && ec == std::errc() && end == l.data() + l.size())
      out.insert(static_cast<int64_t>(id));
  }
  pclose(p);
  return out;
}

// A lease creation answers the lease it granted; one whose key cannot take the lease (a key that
// does not exist) fails, leaves no lease behind (as etcdctl sees) and the other keys as they were.
TEST_F(EtcdTest, ALeaseCreationAnswersItsLeaseOrLeavesNone) {
  Use({Stored("l", plain_)});
  KeyService keys(&Brokers());
  LeaseService leases(&Brokers(), init_.Clients());
  models::EtcdKey k;
  k.key = prefix_ + "held";
  k.value = "v";
  ASSERT_TRUE(keys.CreateKeyValue("l", k));
  auto named = [&](std::vector<std::string> names) {
    models::EtcdLeaseCreate create;
    create.ttl = 120;
    create.keys.emplace();
    for (auto& n : names) {
      models::EtcdKeyShortInfo ki;
      ki.key_name = prefix_ + n;
      create.keys->push_back(ki);
    }
    return create;
  };
  const std::set<int64_t> before = EtcdctlLeases(plain_);
  auto failed = leases.CreateLease("l", named({"held", "missing"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "key " + prefix_ + "missing does not exist");
  EXPECT_EQ(EtcdctlLeases(plain_), before);
  ASSERT_TRUE(keys.GetKeyValue("l", prefix_ + "held"));  // untouched

  auto made = leases.CreateLease("l", named({"held"}));
  ASSERT_TRUE(made) << made.error().Text();
  ASSERT_TRUE(made->id);
  EXPECT_EQ(made->granted_ttl, 120);
  ASSERT_EQ(made->keys->size(), 1u);
  EXPECT_EQ(made->keys->front().key_name, prefix_ + "held");
  std::set<int64_t> after = EtcdctlLeases(plain_);
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.count(*made->id), 1u);
  ASSERT_TRUE(leases.DeleteLeases("l", std::vector<int64_t>{*made->id}, std::nullopt));
}

TEST_F(EtcdTest, AUserWithoutFullReadListsWhatItsRolesMayRead) {
  Use({Stored("root", auth_, "root", "rootpw")});
  RoleService roles(&Brokers());
  UserService users(&Brokers());
  KeyService keys(&Brokers());
  const std::string role = prefix_ + "reader", user = prefix_ + "reader";
  models::EtcdRole r;
  r.name = role;
  models::EtcdRoleAccess read;
  read.key = prefix_ + "r/";
  read.prefix = true;
  read.permission = models::EtcdRolePermission("READ");
  models::EtcdRoleAccess write;
  write.key = prefix_ + "w/";
  write.prefix = true;
  write.permission = models::EtcdRolePermission("WRITE");
  r.access = std::vector<models::EtcdRoleAccess>{read, write};
  ASSERT_TRUE(roles.CreateRole("root", r));
  models::UpdateEtcdUser u;
  u.user_name = user;
  u.password = "pw";
  u.roles = std::vector<std::string>{role};
  ASSERT_TRUE(users.AddEtcdUser("root", u));
  for (const char* k : {"r/1", "r/2", "w/1", "other"}) {
    models::EtcdKey key;
    key.key = prefix_ + k;
    key.value = "v";
    ASSERT_TRUE(keys.CreateKeyValue("root", key));
  }
  Use({Stored("root", auth_, "root", "rootpw"), Stored("limited", auth_, user, "pw")});
  auto listed =
      keys.GetKeyValues("limited", {.page = 1, .limit = 10, .search = {}, .show_watchers = {}});
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->first.size(), 2u);
  EXPECT_EQ(listed->first[0].key, prefix_ + "r/1");
  EXPECT_EQ(listed->first[1].key, prefix_ + "r/2");
  ASSERT_TRUE(users.DeleteEtcdUsers("root", std::vector<std::string>{user}));
  ASSERT_TRUE(roles.DeleteRole("root", role));
}

TEST_F(EtcdTest, RolesAndUsersWithAuthentication) {
  Use({Stored("au", auth_, "root", "rootpw")});
  RoleService roles(&Brokers());
  UserService users(&Brokers());
  const std::string role = prefix_ + "app";
  models::EtcdRole r;
  r.name = role;
  models::EtcdRoleAccess pre;
  pre.key = "app/";
  pre.prefix = true;
  pre.permission = models::EtcdRolePermission("READWRITE");
  models::EtcdRoleAccess one;
  one.key = "single";
  one.permission = models::EtcdRolePermission("other");
  r.access = std::vector<models::EtcdRoleAccess>{pre, one};
  ASSERT_TRUE(roles.CreateRole("au", r));
  auto got = roles.GetRole("au", role);
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->access->size(), 2u);
  for (const auto& a : *got->access) {
    if (a.key == "app/") {
      EXPECT_TRUE(*a.prefix);
      EXPECT_EQ(a.permission.str(), "READWRITE");
    } else {
      EXPECT_FALSE(*a.prefix);
      EXPECT_EQ(a.permission.str(), "READ");
    }
  }
  // Dropping the prefix entry revokes it.
  models::EtcdRole upd;
  upd.name = role;
  upd.access = std::vector<models::EtcdRoleAccess>{one};
  ASSERT_TRUE(roles.UpdateRole("au", upd));
  EXPECT_EQ(roles.GetRole("au", role)->access->size(), 1u);

  const std::string upper = "Z" + prefix_, lower = "a" + prefix_;
  for (const auto& n : {lower, upper}) {
    models::UpdateEtcdUser u;
    u.user_name = n;
    u.password = "pw";
    u.roles = std::vector<std::string>{role};
    ASSERT_TRUE(users.AddEtcdUser("au", u));
  }
  auto listed = users.GetEtcdUsers(
      "au", {.page = 1, .per_page = 100, .search = prefix_, .name_order = std::nullopt});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->first->size(), 2u);
  EXPECT_EQ(*(*listed->first)[0].user_name, upper);  // capitals first
  auto beyond = users.GetEtcdUsers(
      "au", {.page = 5, .per_page = 10, .search = prefix_, .name_order = "DESC"});
  EXPECT_FALSE(beyond->first.has_value());
  EXPECT_EQ(beyond->second, 1);

  // A password change with no roles revokes them.
  models::UpdateEtcdUser change;
  change.user_name = lower;
  change.password = "pw2";
  ASSERT_TRUE(users.UpdateEtcdUser("au", change));
  auto after =
      users.GetEtcdUsers("au", {.page = 1, .per_page = 10, .search = lower, .name_order = {}});
  EXPECT_FALSE((*after->first)[0].roles.has_value());

  // Dropping the password re-adds the user; a failing add restores it with its roles.
  models::UpdateEtcdUser nopw;
  nopw.user_name = upper;
  nopw.no_password = true;
  nopw.roles = std::vector<std::string>{role, prefix_ + "no-such-role"};
  EXPECT_FALSE(users.UpdateEtcdUser("au", nopw));
  auto restored =
      users.GetEtcdUsers("au", {.page = 1, .per_page = 10, .search = upper, .name_order = {}});
  ASSERT_TRUE(restored->first.has_value());
  EXPECT_EQ(*(*restored->first)[0].roles, std::vector<std::string>{role});
  models::UpdateEtcdUser root;
  root.user_name = "root";
  root.no_password = true;
  EXPECT_FALSE(users.UpdateEtcdUser("au", root));
  EXPECT_TRUE(Brokers().ClientOf("au"));  // root still authenticates

  ASSERT_TRUE(users.DeleteEtcdUsers("au", std::vector<std::string>{lower, upper}));
  EXPECT_FALSE(users.DeleteEtcdUsers("au", std::vector<std::string>{lower}));
  ASSERT_TRUE(roles.DeleteRoles("au", std::vector<std::string>{role}));
}

// A role or user whose creation fails at any step is not left behind: the answer names the
// cause, and the same call made right is accepted afterwards.
TEST_F(EtcdTest, AFailedRoleOrUserCreationLeavesNothing) {
  Use({Stored("au", auth_, "root", "rootpw")});
  RoleService roles(&Brokers());
  UserService users(&Brokers());
  const auto access = [](std::string key, bool prefix) {
    models::EtcdRoleAccess a;
    a.key = std::move(key);
    a.prefix = prefix;
    a.permission = models::EtcdRolePermission("READ");
    return a;
  };
  struct RoleCase {
    std::string label;
    std::vector<models::EtcdRoleAccess> access;
    std::string cause;  // a part of the error's text
  };
  const RoleCase role_cases[] = {
      {"prefix without a key",
       {access("ok", false), access("", true)},
       "permission on key \"\": a prefix permission needs a key"},
      {"key the cluster refuses (beyond its request size)",
       {access("ok", false), access(std::string(2 << 20, 'k'), false)},
       "permission on key \"kkk"},
  };
  for (const RoleCase& c : role_cases) {
    models::EtcdRole r;
    r.name = prefix_ + "half";
    r.access = c.access;
    auto made = roles.CreateRole("au", r);
    ASSERT_FALSE(made) << c.label;
    EXPECT_NE(made.error().Text().find(c.cause), std::string::npos)
        << c.label << ": " << made.error().Text();
    EXPECT_FALSE(roles.GetRole("au", r.name)) << c.label << ": the role was left behind";
  }
  models::EtcdRole good;
  good.name = prefix_ + "half";
  good.access = std::vector<models::EtcdRoleAccess>{access("ok", false)};
  ASSERT_TRUE(roles.CreateRole("au", good));

  models::UpdateEtcdUser u;
  u.user_name = prefix_ + "half-user";
  u.password = "pw";
  u.roles = std::vector<std::string>{good.name, prefix_ + "no-such-role"};
  auto added = users.AddEtcdUser("au", u);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Text(), "role not found: " + prefix_ + "no-such-role");
  auto listed = users.GetEtcdUsers(
      "au", {.page = 1, .per_page = 10, .search = u.user_name, .name_order = {}});
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->first.has_value()) << "the user was left behind";
  u.roles = std::vector<std::string>{good.name};
  auto again = users.AddEtcdUser("au", u);
  EXPECT_TRUE(again) << again.error().Text();

  EXPECT_TRUE(users.DeleteEtcdUsers("au", std::vector<std::string>{u.user_name}));
  EXPECT_TRUE(roles.DeleteRole("au", good.name));
}

}  // namespace
}  // namespace vorn::etcd

namespace vorn::etcd {
namespace {

// The notifications the watchers send, as the notification service receives them.
class RecordedNotifications : public core::utils::NotificationSender {
 public:
  Status SendNotification(const std::optional<std::string>&, const core::model::UserEntity& to,
                          std::string_view sub_type,
                          const std::vector<std::string>& args) override {
    std::lock_guard lk(mu_);
    sent_.push_back(std::to_string(to.id) + " " + std::string(sub_type) + " " + args.at(0) + " " +
                    args.at(1));
    return {};
  }
  // Waits until `n` notifications arrived (or 10 s passed) and returns them.
  std::vector<std::string> Wait(size_t n) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard lk(mu_);
        if (sent_.size() >= n) return sent_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard lk(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> sent_;
};

class OneUser : public core::notification::UserService {
 public:
  explicit OneUser(core::model::UserEntity u) : user_(std::move(u)) {}
  Result<core::model::UserEntity> GetUser() override { return user_; }
  Result<std::vector<core::model::UserEntity>> GetAllUsers(std::string_view) override {
    return std::vector<core::model::UserEntity>{user_};
  }

 private:
  core::model::UserEntity user_;
};

models::EtcdPersonalWatcher Watching(const std::string& name, const std::string& key, bool prefix) {
  models::EtcdPersonalWatcher w;
  w.name = name;
  w.key = key;
  if (prefix) w.prefix = true;
  w.actions.emplace();
  for (const char* ev : {"PUT", "DELETE"}) {
    models::EtcdPersonalWatcherConfig c;
    c.action = models::EtcdKeyEvent(ev);
    c.event = models::UserEventReactionType("NOTIFICATION_CENTER");
    w.actions->push_back(c);
  }
  return w;
}

TEST_F(EtcdTest, WatchersNotifyTheirOwnerAndSurviveACutStream) {
  std::stop_source stop;
  RecordedNotifications sent;
  core::model::UserEntity owner;
  owner.id = 7;
  owner.login = prefix_ + "owner";
  Use({Stored("w", plain_)});
  KeyService keys(&Brokers());
  PersonalWatcherService watchers(init_.Clients(), &Brokers(), &keys, &sent, &logger_);
  watchers.SetUserService(std::make_shared<OneUser>(owner));

  // A key watcher needs its key; a prefix watcher does not.
  const std::string app = prefix_ + "app/";
  EXPECT_EQ(watchers.CreateWatcher("w", Watching("one", app + "x", false)).error().Text(),
            "etcd key " + app + "x does not exist");
  auto no_actions = Watching("bare", app, true);
  no_actions.actions->clear();
  EXPECT_EQ(watchers.CreateWatcher("w", no_actions).error().Text(),
            "No actions for personalWatcher provided.");
  EXPECT_FALSE(watchers.CreateWatcher("w", Watching("everything", "", true)));
  auto created = watchers.CreateWatcher("w", Watching("apps", app, true));
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_TRUE(*created->prefix);
  EXPECT_EQ(created->actions->size(), 2u);
  EXPECT_EQ(watchers.CreateWatcher("w", Watching("apps", app, true)).error().Text(),
            "etcd key watcher apps already exist");
  EXPECT_EQ(watchers.Registrations(), 1u);
  // Let the watch start before the change.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  models::EtcdKey k;
  k.key = app + "x";
  k.value = "1";
  ASSERT_TRUE(keys.CreateKeyValue("w", k));
  models::EtcdKey outside;
  outside.key = prefix_ + "app0";  // past the prefix's range end
  outside.value = "1";
  ASSERT_TRUE(keys.CreateKeyValue("w", outside));
  auto first = sent.Wait(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], "7 ETCD_KEY_UPDATED w " + app + "x");

  // The stream is cut: the watch comes back from its last revision, without repeating events.
  init_.Clients()->Pump().CutStreams();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(keys.DeleteKeyValue("w", app + "x"));
  auto both = sent.Wait(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  both = sent.Wait(2);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], "7 ETCD_KEY_DELETED w " + app + "x");

  // The record keeps the revision reached; listing and reading show the watcher.
  auto listed = watchers.GetPersonalWatchers("w", {.page = 0, .limit = 0, .search = "APP"});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->first.size(), 1u);
  EXPECT_EQ(listed->second, 1);
  auto beyond = watchers.GetPersonalWatchers("w", {.page = 9, .limit = 10, .search = {}});
  EXPECT_TRUE(beyond->first.empty());
  EXPECT_EQ(beyond->second, 1);
  auto rec = keys.GetKeyValue("w", std::string(kWatcherRecordsPrefix) + owner.login + "/apps");
  ASSERT_TRUE(rec);
  EXPECT_TRUE(ReadWatcherRecord(*rec->value).last_revision.has_value());

  // Moving the watcher to another key drops the old watch.
  auto moved = Watching("apps", prefix_ + "other/", true);
  ASSERT_TRUE(watchers.UpdateWatcher("w", moved));
  EXPECT_EQ(watchers.Registrations(), 1u);
  models::EtcdKey again = k;
  ASSERT_TRUE(keys.CreateKeyValue("w", again));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(sent.Wait(2).size(), 2u);

  // An update without actions deletes it.
  auto cleared = moved;
  cleared.actions->clear();
  ASSERT_TRUE(watchers.UpdateWatcher("w", cleared));
  EXPECT_EQ(watchers.GetPersonalWatcher("w", "apps").error().Text(),
            "etcd key watcher apps does not exist");
  EXPECT_EQ(watchers.Registrations(), 0u);
}

// A flood of key events, then silence: the watcher notifies of the bound's count in each window,
// folds the others, and when the window ends one notification says how many were folded, with no
// further event to carry it. The next window's events are notified as they come.
TEST_F(EtcdTest, AFloodOfKeyEventsIsFoldedAndTheFoldToldAtTheWindowsEnd) {
  RecordedNotifications sent;
  core::model::UserEntity owner;
  owner.id = 5;
  owner.login = prefix_ + "flood";
  Use({Stored("f", plain_)});
  KeyService keys(&Brokers());
  PersonalWatcherService watchers(init_.Clients(), &Brokers(), &keys, &sent, &logger_);
  watchers.SetUserService(std::make_shared<OneUser>(owner));
  constexpr auto kWindow = std::chrono::milliseconds(3000);
  watchers.SetNotificationBound(20, kWindow);
  const std::string app = prefix_ + "flood/";
  ASSERT_TRUE(watchers.CreateWatcher("f", Watching("all", app, true)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i) {
    models::EtcdKey k;
    k.key = app + std::to_string(i);
    k.value = "v";
    ASSERT_TRUE(keys.CreateKeyValue("f", k));
  }
  ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  auto told = sent.Wait(21);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWindow + std::chrono::milliseconds(2000));
  ASSERT_EQ(told.size(), 21u);
  EXPECT_EQ(told[19], "5 ETCD_KEY_UPDATED f " + app + "19");
  EXPECT_EQ(told[20], "5 ETCD_KEY_UPDATED f " + app + " (10 more key events folded)");
  // The next window: its event is notified as it is, the fold told once.
  models::EtcdKey last;
  last.key = app + "last";
  last.value = "v";
  ASSERT_TRUE(keys.CreateKeyValue("f", last));
  auto all = sent.Wait(22);
  ASSERT_EQ(all.size(), 22u);
  EXPECT_EQ(all[21], "5 ETCD_KEY_UPDATED f " + app + "last");
}

TEST_F(EtcdTest, AWatchOverTheRecordsDoesNotFeedItself) {
  RecordedNotifications sent;
  core::model::UserEntity owner;
  owner.id = 3;
  owner.login = prefix_ + "self";
  Use({Stored("s", plain_)});
  KeyService keys(&Brokers());
  PersonalWatcherService watchers(init_.Clients(), &Brokers(), &keys, &sent, &logger_);
  watchers.SetUserService(std::make_shared<OneUser>(owner));
  ASSERT_TRUE(watchers.CreateWatcher("s", Watching("all", "vorn/", true)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string record = std::string(kWatcherRecordsPrefix) + owner.login + "/all";
  auto before = keys.GetKeyValuesByPrefix("s", record);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto after = keys.GetKeyValuesByPrefix("s", record);
  ASSERT_TRUE(after);
  // At most the one rewrite of the watch's start, then quiet.
  EXPECT_EQ((*after)[0].version, (*before)[0].version);
  EXPECT_TRUE(sent.Wait(0).empty());
  ASSERT_TRUE(watchers.DeleteWatcher("s", "all"));
}

}  // namespace
}  // namespace vorn::etcd
