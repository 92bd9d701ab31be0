#include "internal/core/repository/broker_repository.hpp"

#include <stdio.h>

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository {
namespace {

model::Broker NewBroker(std::string name, std::string_view type, bool enabled, bool verified) {
  model::Broker b;
  b.name = std::move(name);
  b.type = std::string(type);
  b.properties = model::StringMap{{"bootstrap.servers", "h:9092"}, {"sasl.password", "Pa55-w0rd!"}};
  b.enabled = enabled;
  b.verified = verified;
  return b;
}

class BrokerRepositoryTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repo_ = std::make_unique<BrokerRepository>(db_);
  }
  std::unique_ptr<BrokerRepository> repo_;
};

TEST_F(BrokerRepositoryTest, CreateThenFindGivesTheSameRecord) {
  auto none = repo_->FindAll();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  model::Broker b = NewBroker("kafka-1", "KAFKA", true, false);
  b.warnings = model::WarningsMap::Map{{"topics", {"slow", "old"}}};
  b.last_error = "timeout";
  b.off_by_verification = true;
  ASSERT_TRUE(repo_->Create(b));
  EXPECT_EQ(b.id, 1);
  EXPECT_EQ(b.created_at, b.updated_at);

  auto found = repo_->FindByID(b.id);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(found->name, "kafka-1");
  EXPECT_EQ(found->type, "KAFKA");
  EXPECT_EQ(found->properties, b.properties);
  EXPECT_EQ(found->warnings, b.warnings);
  EXPECT_EQ(found->last_error, "timeout");
  EXPECT_TRUE(found->enabled);
  EXPECT_FALSE(found->verified);
  EXPECT_TRUE(found->off_by_verification);
  EXPECT_EQ(found->created_at, b.created_at);
  EXPECT_EQ(found->updated_at, found->created_at);
  EXPECT_EQ(FormatStoredTime(found->created_at), FormatStoredTime(b.created_at));
  EXPECT_EQ(One("SELECT created_at FROM brokers"), FormatStoredTime(b.created_at));
}

TEST_F(BrokerRepositoryTest, AbsentFieldsAreStoredAsNull) {
  model::Broker b = NewBroker("r", "REDIS", true, true);
  ASSERT_TRUE(repo_->Create(b));
  EXPECT_EQ(One("SELECT typeof(warnings) || ',' || typeof(last_error) FROM brokers"), "null,null");
  auto found = repo_->FindByName("r");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->warnings.Absent());
  EXPECT_FALSE(found->last_error.has_value());

  b.warnings = model::WarningsMap::Map{};
  ASSERT_TRUE(repo_->Update(b));
  EXPECT_EQ(One("SELECT typeof(warnings) || ':' || CAST(warnings AS TEXT) FROM brokers"),
            "blob:{}");
}

TEST_F(BrokerRepositoryTest, NamesAreUniqueAndCaseSensitive) {
  model::Broker a = NewBroker("main", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(a));
  model::Broker dup = NewBroker("main", "NATS", true, true);
  auto st = repo_->Create(dup);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "failed to create broker: UNIQUE constraint failed: brokers.name");
  EXPECT_TRUE(st.error().Is(kErrBrokerNameTaken));
  EXPECT_EQ(dup.id, 0);

  auto other_case = repo_->FindByName("Main");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().Text(), "broker not found: Main");
  EXPECT_TRUE(IsBrokerNotFound(other_case.error()));

  model::Broker b = NewBroker("second", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(b));
  b.name = "main";
  auto taken = repo_->Update(b);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Text(),
            "failed to update broker: UNIQUE constraint failed: brokers.name");
}

TEST_F(BrokerRepositoryTest, MissingIdsAreReported) {
  EXPECT_EQ(repo_->FindByID(99).error().Text(), "broker not found: 99");
  model::Broker ghost = NewBroker("ghost", "ETCD", true, true);
  ghost.id = 99;
  EXPECT_EQ(repo_->Update(ghost).error().Text(), "broker not found: 99");
  EXPECT_EQ(repo_->Delete(99).error().Text(), "broker not found: 99");

  model::Broker b = NewBroker("x", "ETCD", true, true);
  ASSERT_TRUE(repo_->Create(b));
  ASSERT_TRUE(repo_->Delete(b.id));
  EXPECT_FALSE(repo_->FindByID(b.id));
}

TEST_F(BrokerRepositoryTest, ListsFilterAndOrderByName) {
  for (auto [name, type, enabled, verified] :
       {std::tuple{"zeta", "KAFKA", true, true},
        std::tuple{"alpha", "KAFKA", true, false},
        std::tuple{"mid", "RABBITMQ", false, true},
        std::tuple{"beta", "KAFKA", true, true}}) {
    model::Broker b = NewBroker(name, type, enabled, verified);
    ASSERT_TRUE(repo_->Create(b));
  }
  auto names = [](const Result<std::vector<model::Broker>>& r) {
    std::vector<std::string> out;
    for (const auto& b : *r) out.push_back(b.name);
    return out;
  };
  EXPECT_EQ(names(repo_->FindAll()), (std::vector<std::string>{"alpha", "beta", "mid", "zeta"}));
  EXPECT_EQ(names(repo_->FindByType("KAFKA")), (std::vector<std::string>{"alpha", "beta", "zeta"}));
  EXPECT_EQ(names(repo_->FindEnabled()), (std::vector<std::string>{"beta", "zeta"}));
  EXPECT_TRUE(repo_->FindByType("kafka")->empty());
}

TEST_F(BrokerRepositoryTest, UpdateResealsAndKeepsCreationTime) {
  model::Broker b = NewBroker("k", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(b));
  std::string first = One("SELECT properties FROM brokers");
  Time created = b.created_at;
  b.verified = false;
  b.off_by_verification = true;
  b.properties.Set("bootstrap.servers", "other:9092");
  ASSERT_TRUE(repo_->Update(b));
  EXPECT_NE(One("SELECT properties FROM brokers"), first);
  auto found = repo_->FindByID(b.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->created_at, created);
  EXPECT_EQ(found->updated_at, b.updated_at);
  EXPECT_EQ(found->properties.Get("bootstrap.servers"), "other:9092");
  EXPECT_FALSE(found->verified);
  EXPECT_TRUE(found->off_by_verification);
}

// A file made before brokers kept why they are off: its table gets the column, its rows read as
// turned off by the user, and are written again with it.
TEST_F(BrokerRepositoryTest, AnOlderTableGetsTheOffByVerificationColumn) {
  auto sealed = NewBroker("old", "KAFKA", false, false).properties.Value();
  ASSERT_TRUE(sealed) << sealed.error().Text();
  ASSERT_TRUE(db_->ExecScript(R"(
    DROP TABLE brokers;
    CREATE TABLE brokers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
      type TEXT NOT NULL, properties TEXT DEFAULT '{}', enabled INTEGER DEFAULT 1,
      verified INTEGER DEFAULT 0, last_error TEXT, warnings TEXT,
      created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP);
  )"));
  ASSERT_TRUE(
      db_->Exec("INSERT INTO brokers (name, type, properties, enabled, verified, last_error) "
                "VALUES ('old', 'KAFKA', ?, 0, 0, 'refused')",
                {*sealed}));
  ASSERT_TRUE(Migrate(*db_));
  auto old = repo_->FindByName("old");
  ASSERT_TRUE(old) << old.error().Text();
  EXPECT_FALSE(old->unreadable) << *old->unreadable;
  EXPECT_EQ(old->properties.Get("sasl.password"), "Pa55-w0rd!");
  EXPECT_FALSE(old->enabled);
  EXPECT_FALSE(old->verified);
  EXPECT_EQ(old->last_error, "refused");
  EXPECT_FALSE(old->off_by_verification);

  old->off_by_verification = true;
  ASSERT_TRUE(repo_->Update(*old));
  EXPECT_TRUE(repo_->FindByID(old->id)->off_by_verification);
  model::Broker added = NewBroker("new", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(added));
  EXPECT_FALSE(repo_->FindByName("new")->off_by_verification);
}

TEST_F(BrokerRepositoryTest, NoSecretReachesTheFileInClearText) {
  model::Broker b = NewBroker("k", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(b));
  ASSERT_TRUE(repo_->Update(b));
  EXPECT_EQ(FileBytes().find("Pa55-w0rd!"), std::string::npos);
  EXPECT_EQ(FileBytes().find("sasl.password"), std::string::npos);

  // What a user sees with the sqlite3 tool.
  std::string cmd = "sqlite3 '" + path_ + "' 'SELECT * FROM brokers' 2>/dev/null";
  if (FILE* p = popen(cmd.c_str(), "r")) {
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (pclose(p) == 0) {
      EXPECT_NE(out.find("{\"content\":\""), std::string::npos) << out;
      EXPECT_EQ(out.find("Pa55-w0rd!"), std::string::npos);
    }
  }
}

// A row that cannot be read is given with its id, name, kind and the reason, and hides no other
// row; it is never written back.
TEST_F(BrokerRepositoryTest, AnUnreadableRowIsListedWithItsReason) {
  model::Broker b = NewBroker("good", "KAFKA", true, true);
  ASSERT_TRUE(repo_->Create(b));
  ASSERT_TRUE(db_->Exec("INSERT INTO brokers (name, type, enabled, verified) "
                        "VALUES ('plain', 'KAFKA', 1, 1)"));
  auto all = repo_->FindAll();
  ASSERT_TRUE(all) << all.error().Text();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_FALSE((*all)[0].unreadable);
  const model::Broker& plain = (*all)[1];
  EXPECT_EQ(plain.name, "plain");
  EXPECT_EQ(plain.type, "KAFKA");
  EXPECT_GT(plain.id, b.id);
  ASSERT_TRUE(plain.unreadable);
  EXPECT_EQ(*plain.unreadable,
            "sql: Scan error on column index 3, name \"properties\": "
            "decrypt json value: create AES cipher: crypto/aes: invalid key size 0");
  auto by_name = repo_->FindByName("plain");
  ASSERT_TRUE(by_name);
  EXPECT_TRUE(by_name->unreadable);
  auto enabled = repo_->FindEnabled();
  ASSERT_TRUE(enabled);
  ASSERT_EQ(enabled->size(), 1u);
  EXPECT_EQ(enabled->front().name, "good");
  model::Broker again = *by_name;
  auto update = repo_->Update(again);
  ASSERT_FALSE(update);
  EXPECT_NE(update.error().Text().find("cannot be read"), std::string::npos);

  model::SetEncryptedPropertiesCodec(nullptr);
  model::Broker c = NewBroker("c", "KAFKA", true, true);
  EXPECT_EQ(
      repo_->Create(c).error().Text(),
      "failed to create broker: failed to encode EncryptedProperties: codec is not configured");
}

}  // namespace
}  // namespace vorn::core::repository
