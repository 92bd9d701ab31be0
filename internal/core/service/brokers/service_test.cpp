#include "internal/core/service/brokers/service.hpp"

#include "internal/core/brokers/kafka/model.hpp"
#include "internal/core/brokers/mapper/mapper_test_support.hpp"
#include "internal/core/brokers/nats/model.hpp"
#include "internal/core/brokers/redis/model.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"
#include "internal/core/service/brokers/brokers_test_support.hpp"

namespace vorn::core::brokers {
namespace {

using testing::BrokersTest;
using Names = std::vector<std::string>;

nats::NatsBrokerDTO Nats(std::string name) {
  nats::NatsBrokerDTO dto;
  dto.name = std::move(name);
  dto.type = "NATS";
  dto.url = "nats://h:4222";
  dto.password = "s3cret";
  return dto;
}

Names NamesOf(const std::vector<model::Broker>& v) {
  Names out;
  for (const auto& b : v) out.push_back(b.name);
  return out;
}

TEST_F(BrokersTest, AddVerifiesSavesAndHandsOverActiveBrokers) {
  auto dto = Nats("n1");
  dto.enabled = false;  // stored enabled whatever the record says
  auto added = service_->AddBroker({}, dto, true);
  ASSERT_TRUE(added) << added.error().Text();
  EXPECT_TRUE(added->enabled);
  EXPECT_TRUE(added->verified);
  ASSERT_EQ(nats_->verified.size(), 1u);
  EXPECT_TRUE(nats_->verified[0].force);
  EXPECT_TRUE(nats_->verified[0].enabled);
  EXPECT_EQ(nats_->LastHanded(), Names{"n1"});
  EXPECT_EQ(Load(added->id).properties.Get("nats.password"), "s3cret");

  // Unreachable: saved disabled, unverified, with its last error cut at a character boundary.
  std::string long_error = "dial tcp: " + std::string(300, 'x');
  long_error.replace(253, 4, "\xD0\x96\xD0\x96");  // the second "Ж" spans bytes 255 and 256
  nats_->FailVerification("n2", long_error);
  auto failed = service_->AddBroker({}, Nats("n2"), false);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->enabled);
  EXPECT_FALSE(failed->verified);
  ASSERT_TRUE(failed->last_error);
  EXPECT_EQ(*failed->last_error, long_error.substr(0, 255));
  EXPECT_EQ(Load(failed->id).last_error, failed->last_error);
  EXPECT_EQ(nats_->LastHanded(), Names{"n1"});

  auto dup = service_->AddBroker({}, Nats("n1"), false);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().Is(kErrBrokerAlreadyExists));
  EXPECT_EQ(dup.error().Text(), "broker with this name already exists");
  EXPECT_TRUE(service_->AddBroker({}, Nats("N1"), false));
  EXPECT_TRUE(service_->AddBroker({}, Nats(" n1"), false));
}

TEST_F(BrokersTest, UpdateReplacesTheRecordWhole) {
  auto added = *service_->AddBroker({}, Nats("n"), false);
  model::Broker before = Load(added.id);

  auto dto = Nats("n");
  EXPECT_TRUE(service_->UpdateBroker({}, dto, false).error().Is(kErrBrokerNotFound));
  dto.id = 999;
  EXPECT_TRUE(service_->UpdateBroker({}, dto, false).error().Is(kErrBrokerNotFound));
  kafka::KafkaBrokerDTO other_kind;
  other_kind.id = added.id;
  other_kind.name = "n";
  other_kind.type = "KAFKA";
  auto mismatch = service_->UpdateBroker({}, other_kind, false);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().Text(), "broker type mismatch");

  dto.id = added.id;
  dto.enabled = false;
  dto.password.clear();
  auto updated = service_->UpdateBroker({}, dto, true);
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_FALSE(updated->enabled);
  EXPECT_TRUE(updated->verified);  // verified although disabled
  EXPECT_EQ(nats_->verified.back().name, "n");
  EXPECT_TRUE(nats_->verified.back().force);
  EXPECT_EQ(nats_->LastHanded(), Names{});  // taken out of its adapter
  model::Broker after = Load(added.id);
  EXPECT_EQ(after.properties.Get("nats.password"), "");
  EXPECT_EQ(after.created_at, before.created_at);
}

// A broker that its failed verification turned off is on again once an edit makes it verify: the
// edit form sends the stored record, off, back. One that the user turned off stays off, even after
// an edit of it failed to verify.
TEST_F(BrokersTest, AnEditThatVerifiesTurnsOnWhatAFailedVerificationTurnedOff) {
  nats_->FailVerification("n", "connection refused");
  auto failed = *service_->AddBroker({}, Nats("n"), false);
  ASSERT_FALSE(failed.enabled);
  auto hidden = *service_->AddBroker({}, Nats("hidden"), false);
  ASSERT_TRUE(service_->DisableBroker({}, hidden.id));

  struct Case {
    std::string name;
    int64_t id;
    bool fails, enabled;
  } cases[] = {
      {"n", failed.id, true, false},        // still unreachable: stays off, with the new error
      {"n", failed.id, false, true},        // verifies: on again
      {"hidden", hidden.id, false, false},  // turned off by the user: stays off
      {"hidden", hidden.id, true, false},   // off and unverified now, still the user's off
      {"hidden", hidden.id, false, false},  // so verifying again leaves it off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.fails ? " failing" : " verifying"));
    if (c.fails) {
      nats_->FailVerification(c.name, "still refused");
    } else {
      nats_->PassVerification(c.name);
    }
    auto dto = Nats(c.name);
    dto.id = c.id;
    dto.enabled = false;
    auto updated = service_->UpdateBroker({}, dto, false);
    ASSERT_TRUE(updated) << updated.error().Text();
    EXPECT_EQ(updated->enabled, c.enabled);
    EXPECT_EQ(updated->verified, !c.fails);
    EXPECT_EQ(Load(c.id).enabled, c.enabled);
  }
  EXPECT_EQ(nats_->LastHanded(), Names{"n"});
}

TEST_F(BrokersTest, EnableDisableDelete) {
  auto b = *service_->AddBroker({}, Nats("n"), false);
  EXPECT_EQ(service_->EnableBroker({}, b.id).error().Text(), "broker is already enabled");
  EXPECT_TRUE(service_->EnableBroker({}, 404).error().Is(kErrBrokerNotFound));

  auto disabled = service_->DisableBroker({}, b.id);
  ASSERT_TRUE(disabled);
  EXPECT_FALSE(disabled->enabled);
  EXPECT_TRUE(disabled->verified);  // stays as it was
  EXPECT_EQ(nats_->Disabled(), Names{"n"});
  EXPECT_EQ(nats_->LastHanded(), Names{});
  EXPECT_EQ(service_->DisableBroker({}, b.id).error().Text(), "broker is already disabled");

  // Enabling a broker that still cannot be reached succeeds and leaves it disabled.
  nats_->FailVerification("n", "no route to host");
  auto enabled = service_->EnableBroker({}, b.id);
  ASSERT_TRUE(enabled);
  EXPECT_FALSE(enabled->enabled);
  EXPECT_FALSE(enabled->verified);
  EXPECT_EQ(enabled->last_error, "no route to host");
  EXPECT_FALSE(nats_->verified.back().force);

  Store("other", "NATS", true, true);
  auto keep = *service_->AddBroker({}, Nats("keep"), false);
  EXPECT_EQ(nats_->LastHanded(), (Names{"keep", "other"}));
  auto deleted = service_->DeleteBroker({}, keep.id);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, "keep");
  EXPECT_EQ(nats_->LastHanded(), Names{"other"});
  EXPECT_TRUE(service_->DeleteBroker({}, keep.id).error().Is(kErrBrokerNotFound));
}

// A row whose sealed properties no longer open (a changed key, a damaged file) is listed with its
// id, name and the error, can be deleted, and never stops the other brokers from being listed,
// set up or added; nothing writes it back with properties it could not read.
TEST_F(BrokersTest, ADamagedRowIsListedAndCanBeDeleted) {
  Store("alpha", "NATS", true, true);
  model::Broker bad = Store("bad", "NATS", true, true);
  Store("zulu", "NATS", true, true);
  ASSERT_TRUE(db_->Exec("UPDATE brokers SET properties = 'not a sealed value' WHERE id = ?",
                        {bad.id}));

  auto all = service_->GetBrokers();
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(NamesOf(*all), (Names{"alpha", "bad", "zulu"}));
  const model::Broker& listed = (*all)[1];
  EXPECT_EQ(listed.id, bad.id);
  EXPECT_EQ(listed.type, "NATS");
  ASSERT_TRUE(listed.unreadable);
  EXPECT_NE(listed.unreadable->find("properties"), std::string::npos) << *listed.unreadable;
  EXPECT_FALSE((*all)[0].unreadable);
  auto filtered = service_->GetBrokersFiltered("a", std::nullopt);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(NamesOf(*filtered), (Names{"alpha", "bad"}));

  auto enabled = service_->GetEnabledBrokers();
  ASSERT_TRUE(enabled);
  EXPECT_EQ(NamesOf(*enabled), (Names{"alpha", "zulu"}));
  ASSERT_TRUE(service_->ReverifyEnabledBrokersAtStartup({}));
  ASSERT_TRUE(service_->UpdateAllBrokers({}));
  EXPECT_EQ(nats_->LastHanded(), (Names{"alpha", "zulu"}));

  for (auto& [what, result] : std::vector<std::pair<std::string, Result<model::Broker>>>{
           {"enable", service_->EnableBroker({}, bad.id)},
           {"disable", service_->DisableBroker({}, bad.id)},
           {"copy", service_->CopyBroker({}, bad.id, "bad copy", false)},
       }) {
    ASSERT_FALSE(result) << what;
    EXPECT_TRUE(result.error().Is(kErrBrokerUnreadable)) << what << ": " << result.error().Text();
    EXPECT_FALSE(result.error().Is(kErrBrokerNotFound)) << what;
  }
  auto stored = db_->Query("SELECT properties FROM brokers WHERE id = ?", {bad.id});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rows[0].Text(0), "not a sealed value");

  auto added = service_->AddBroker({}, Nats("new"), false);
  EXPECT_TRUE(added) << added.error().Text();
  EXPECT_TRUE(service_->AddBroker({}, Nats("bad"), false).error().Is(kErrBrokerAlreadyExists));

  auto deleted = service_->DeleteBroker({}, bad.id);
  ASSERT_TRUE(deleted) << deleted.error().Text();
  EXPECT_EQ(*deleted, "bad");
  EXPECT_EQ(NamesOf(*service_->GetBrokers()), (Names{"alpha", "new", "zulu"}));
}

TEST_F(BrokersTest, CopyTakesKindAndPropertiesOnly) {
  model::Broker source = Store("src", "NATS", false, false, {{"url", "u"}, {"nats.password", "p"}});
  source.last_error = "old failure";
  source.warnings = model::WarningsMap::Map{{"a", {"b"}}};
  ASSERT_TRUE(repo_->Update(source));

  EXPECT_TRUE(
      service_->CopyBroker({}, source.id, "  \t", false).error().Is(kErrBrokerNameRequired));
  EXPECT_TRUE(service_->CopyBroker({}, 77, "x", false).error().Is(kErrBrokerNotFound));
  EXPECT_TRUE(
      service_->CopyBroker({}, source.id, " src ", false).error().Is(kErrBrokerAlreadyExists));

  auto copy = service_->CopyBroker({}, source.id, "  dst ", false);
  ASSERT_TRUE(copy) << copy.error().Text();
  model::Broker stored = Load(copy->id);
  EXPECT_EQ(stored.name, "dst");
  EXPECT_EQ(stored.type, "NATS");
  EXPECT_EQ(stored.properties, source.properties);
  EXPECT_TRUE(stored.enabled);
  EXPECT_TRUE(stored.verified);
  EXPECT_FALSE(stored.last_error);
  EXPECT_TRUE(stored.warnings.Empty());
  EXPECT_EQ(nats_->LastHanded(), Names{"dst"});
}

TEST_F(BrokersTest, ListingsFilterAndKeepNameOrder) {
  Store("Payments-EU", "NATS", true, true);
  Store("orders", "KAFKA", true, false);
  Store("payments-us", "KAFKA", false, true);
  Store("audit", "KAFKA", true, true);
  EXPECT_EQ(NamesOf(*service_->GetBrokersFiltered("PAY", std::nullopt)),
            (Names{"Payments-EU", "payments-us"}));
  EXPECT_EQ(NamesOf(*service_->GetBrokersFiltered("", std::string("KAFKA"))),
            (Names{"audit", "orders", "payments-us"}));
  EXPECT_TRUE(service_->GetBrokersFiltered("", std::string("kafka"))->empty());
  EXPECT_EQ(NamesOf(*service_->GetEnabledBrokers()), (Names{"Payments-EU", "audit"}));

  ASSERT_TRUE(service_->UpdateAllBrokers({}));
  EXPECT_EQ(kafka_->LastHanded(), (Names{"Payments-EU", "audit"}));
  EXPECT_EQ(nats_->LastHanded(), (Names{"Payments-EU", "audit"}));
}

TEST_F(BrokersTest, StartupReverifySavesOnlyChangedBrokers) {
  model::Broker same = Store("same", "NATS", true, true);
  model::Broker breaks = Store("breaks", "NATS", true, true);
  model::Broker off = Store("off", "NATS", false, false);
  model::Broker orphan = Store("orphan", "ETCD", true, false);
  nats_->FailVerification("breaks", "refused");

  ASSERT_TRUE(service_->ReverifyEnabledBrokersAtStartup({}));
  EXPECT_EQ(Load(same.id).updated_at, same.updated_at);
  model::Broker broken = Load(breaks.id);
  EXPECT_FALSE(broken.enabled);
  EXPECT_EQ(broken.last_error, "refused");
  EXPECT_NE(broken.updated_at, breaks.updated_at);
  EXPECT_EQ(Load(off.id).updated_at, off.updated_at);
  Names verified;
  for (const auto& v : nats_->verified) {
    verified.push_back(v.name);
    EXPECT_FALSE(v.force);
  }
  EXPECT_EQ(verified, (Names{"breaks", "same"}));
  EXPECT_EQ(Load(orphan.id).updated_at, orphan.updated_at);
  EXPECT_TRUE(sink_->Has("adapter not found for broker type"));
}

TEST_F(BrokersTest, KindWithoutAdapterIsStoredButNeverVerified) {
  registry_->Register(NewUnavailableAdapter("REDIS"));
  redis::RedisBrokerDTO dto;
  dto.name = "cache";
  dto.type = "REDIS";
  dto.url = "redis://h:6379";
  auto added = service_->AddBroker({}, dto, true);
  ASSERT_TRUE(added) << added.error().Text();
  EXPECT_TRUE(added->enabled);
  EXPECT_FALSE(added->verified);
  EXPECT_EQ(added->last_error, "not verified: this build has no adapter for REDIS brokers yet");
  EXPECT_TRUE(service_->GetEnabledBrokers()->empty());
  EXPECT_EQ(NamesOf(*service_->GetBrokers()), Names{"cache"});
  // Start-up finds nothing changed.
  model::Broker stored = Load(added->id);
  ASSERT_TRUE(service_->ReverifyEnabledBrokersAtStartup({}));
  EXPECT_EQ(Load(added->id).updated_at, stored.updated_at);
}

TEST(AdapterRegistryTest, LooksUpExactKindsAndReplaces) {
  AdapterRegistry r;
  auto first = std::make_shared<testing::FakeAdapter>("KAFKA");
  auto second = std::make_shared<testing::FakeAdapter>("KAFKA");
  r.Register(first);
  r.Register(second);
  EXPECT_EQ(r.GetAll().size(), 1u);
  EXPECT_EQ(r.Get("KAFKA")->get(), second.get());
  EXPECT_EQ(r.Get("kafka").error().Text(), "adapter not found for broker type: kafka");
}

TEST(BrokerStorageTest, LookupsAndReplacement) {
  kafka::KafkaBrokerStorage store;
  EXPECT_EQ(store.GetBrokerByNameOrError("k").error().Text(), "kafka cluster not found: k");
  EXPECT_EQ(store.GetBrokerByName("k").error().Text(), "broker not found: k");
  EXPECT_EQ(redis::RedisBrokerStorage().GetBrokerByNameOrError("r").error().Text(),
            "redis broker not found: r");

  kafka::KafkaBroker a;
  a.name = "a";
  a.bootstrap_servers = "first";
  kafka::KafkaBroker a2 = a;
  a2.bootstrap_servers = "second";
  kafka::KafkaBroker b;
  b.name = "b";
  store.UpdateBrokers({a, a2, b});
  EXPECT_EQ(store.GetBrokers().size(), 2u);
  auto held = *store.GetBrokerByNameOrError("a");
  EXPECT_EQ(held->bootstrap_servers, "second");  // the later of two of one name
  EXPECT_FALSE(store.Contains("A"));

  // A replacement holds exactly the new list.
  kafka::KafkaBroker c;
  c.name = "c";
  store.UpdateBrokers({b, c});
  EXPECT_TRUE(store.Contains("c"));
  EXPECT_FALSE(store.Contains("a"));
  EXPECT_EQ(held->bootstrap_servers, "second");  // a model handed out keeps its values

  store.UpdateBrokers({});
  EXPECT_TRUE(store.GetBrokers().empty());
  EXPECT_FALSE(store.GetBrokerByName("b"));
}

// An adapter that logs its client's error while it verifies a broker, as the adapters do.
class QuotingAdapter : public testing::FakeAdapter {
 public:
  QuotingAdapter(std::string type, log::Logger* lg, std::map<std::string, std::string> errors)
      : FakeAdapter(std::move(type)), lg_(lg), errors_(std::move(errors)) {}
  void VerifyBroker(std::stop_token stop, model::Broker& b, bool force) override {
    lg_->Error("broker verification failed: " + errors_[b.name],
               {log::F("broker", b.name), log::Err(Error(errors_[b.name]))});
    FakeAdapter::VerifyBroker(stop, b, force);
  }

 private:
  log::Logger* lg_;
  std::map<std::string, std::string> errors_;
};

// The adapters log what their clients say with the secrets of the brokers masked: while a stored
// broker is verified at start, while a new one is tried before it is stored, and afterwards.
TEST_F(BrokersTest, AdapterLogLinesShowEveryKindsSecretsMasked) {
  const std::vector<mapper::testing::SecretCase> cases = mapper::testing::SecretCases();
  std::map<std::string, std::map<std::string, std::string>> errors;  // kind, name, error
  for (const auto& k : cases) errors[k.broker.type][k.broker.type] = k.error;
  const mapper::testing::SecretCase token{"a new NATS broker's token",
                                          {},
                                          "dial nats://N3wT0ken@n:4222 refused",
                                          {"N3wT0ken"},
                                          "dial nats://********@n:4222 refused"};
  errors["NATS"]["new"] = token.error;
  for (const auto& [type, by_name] : errors) {
    registry_->Register(std::make_shared<QuotingAdapter>(type, logger_.get(), by_name));
  }
  for (const auto& k : cases) {
    Store(k.broker.type, k.broker.type, true, false, k.broker.properties.Map());
  }
  ASSERT_TRUE(service_->ReverifyEnabledBrokersAtStartup({}));
  nats::NatsBrokerDTO fresh = Nats("new");
  fresh.url = "nats://N3wT0ken@n:4222";
  fresh.password.clear();
  ASSERT_TRUE(service_->AddBroker({}, fresh, true));
  std::vector<mapper::testing::SecretCase> all = cases;
  all.push_back(token);
  for (const auto& k : all) logger_->Warn("later", {log::F("cause", k.error)});

  const std::vector<std::string> lines = sink_->Lines();
  for (const auto& k : all) {
    size_t shown = 0;
    for (const std::string& line : lines) {
      for (const std::string& secret : k.secrets) {
        EXPECT_EQ(line.find(secret), std::string::npos) << k.name << ": " << line;
      }
      if (line.find(k.shown) != std::string::npos) ++shown;
    }
    // The message and the error field of the verification, and the later line.
    EXPECT_GE(shown, 2u) << k.name;
  }
}

}  // namespace
}  // namespace vorn::core::brokers
