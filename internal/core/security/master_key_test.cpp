/*
 * Runs the start-up path against a real SQLite file in a fresh temporary directory and checks what
 * it leaves on disk and in the tables. The fixture opens and migrates the database but installs no
 * codec: its tests call InstallCodec themselves, and a repeated call on the same directory plays a
 * later start. InsertSealedBroker works only after such a call, because it seals through the
 * process-wide codec. The last two tests use no fixture and cover the path rule and a database in
 * memory.
 */
#include "internal/core/security/master_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "internal/core/model/columns.hpp"
#include "internal/core/repository/migrate.hpp"
#include "internal/core/security/encryption.hpp"
#include "internal/core/security/legacy_record_test_util.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::security {
namespace {

namespace fs = std::filesystem;

class MasterKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-key-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so the path is taken from tmpl
    // afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    dsn_ = (dir_ / "db" / "vorn.db").string();
    // Made before opening, as SQLite creates a missing file but not a missing directory.
    fs::create_directory(dir_ / "db");
    db_ = *sql::Database::Open("sqlite", dsn_);
    ASSERT_TRUE(repository::Migrate(*db_));
  }
  void TearDown() override {
    // The codec outlives the fixture unless it is cleared here. The database is closed before its
    // directory is removed.
    model::SetEncryptedPropertiesCodec(nullptr);
    db_->Close();
    fs::remove_all(dir_);
  }

  fs::path KeyPath() const { return dir_ / "db" / "vorn.key"; }

  // A broker row whose properties are sealed through the installed codec.
  void InsertSealedBroker(const std::string& name, model::StringMap props) {
    auto sealed = model::EncryptedProperties(std::move(props)).Value();
    ASSERT_TRUE(sealed) << sealed.error().Text();
    ASSERT_TRUE(db_->Exec("INSERT INTO brokers (name, type, properties) VALUES (?, 'KAFKA', ?)",
                          {name, *sealed}));
  }
  std::string PropertiesOf(const std::string& name) {
    // at(0) throws when no broker has this name, so the row must have been inserted before.
    return db_->Query("SELECT properties FROM brokers WHERE name = ?", {name})->rows.at(0).Text(0);
  }

  fs::path dir_;
  std::string dsn_;
  std::shared_ptr<sql::Database> db_;
};

TEST_F(MasterKeyTest, FirstStartCreatesAnOwnerOnlyKeyFile) {
  CodecInstallReport report;
  ASSERT_TRUE(InstallCodec(dsn_, *db_, &report));
  EXPECT_EQ(report.key_path, KeyPath().string());
  EXPECT_TRUE(report.key_created);
  EXPECT_EQ(fs::file_size(KeyPath()), 32u);
  struct stat st {};
  ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The key is written under a temporary name first, and that second name must be gone once the
  // key is in place.
  for (const auto& e : fs::directory_iterator(dir_ / "db")) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
  }

  InsertSealedBroker("k", {{"password", "pw"}});
  // A later start reads the same key and opens what the first one sealed.
  model::SetEncryptedPropertiesCodec(nullptr);
  // The slot was emptied just before, so the read below can succeed only through the codec this
  // call installs.
  ASSERT_TRUE(InstallCodec(dsn_, *db_, &report));
  EXPECT_FALSE(report.key_created);
  model::EncryptedProperties read;
  ASSERT_TRUE(read.Scan(PropertiesOf("k")));
  EXPECT_EQ(read.Get("password"), "pw");
}

TEST_F(MasterKeyTest, NeverReplacesAKeyThatSealedRecordsNeed) {
  ASSERT_TRUE(InstallCodec(dsn_, *db_));
  InsertSealedBroker("k", {{"password", "pw"}});

  fs::remove(KeyPath());
  auto missing = InstallCodec(dsn_, *db_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      missing.error().Text(),
      "master key file \"" + KeyPath().string() +
          "\" is missing while sealed records exist; restore it (a new key cannot open them)");
  // A refused start must not leave a new key behind, or the next one would find a well-formed file
  // that opens nothing.
  EXPECT_FALSE(fs::exists(KeyPath()));

  // Five bytes, so the length check refuses the file before any record is tried.
  std::ofstream(KeyPath(), std::ios::binary) << "short";
  auto damaged = InstallCodec(dsn_, *db_);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().Text().find("is damaged: it must hold exactly 32 bytes"),
            std::string::npos);

  // 32 bytes pass the length check; this key is refused because it does not unwrap the data key of
  // the stored broker.
  std::ofstream(KeyPath(), std::ios::binary | std::ios::trunc) << std::string(32, 'z');
  auto wrong = InstallCodec(dsn_, *db_);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().Text().find("does not open the stored sealed records"),
            std::string::npos);
}

TEST_F(MasterKeyTest, ResealsLegacyRecordsOnce) {
  // One legacy record for each sealed table, with data keys of 32 and 16 bytes, so the pass has to
  // cover both tables and two cipher sizes.
  std::string legacy = LegacyRecord(std::string(32, 'd'), R"({"password":"old","url":"x"})");
  ASSERT_TRUE(db_->Exec("INSERT INTO brokers (name, type, properties) VALUES ('old', 'REDIS', ?)",
                        {legacy}));
  ASSERT_TRUE(
      db_->Exec("INSERT INTO connection_credentials (name, user_id, author_id, properties) VALUES "
                "('pg', 1, 1, ?)",
                {LegacyRecord(std::string(16, 'e'), R"({"password":"pg"})")}));

  CodecInstallReport report;
  ASSERT_TRUE(InstallCodec(dsn_, *db_, &report));
  EXPECT_TRUE(report.key_created);  // bare-key records need no master key to stay readable
  EXPECT_EQ(report.resealed, 2);
  auto count = CountSealedRecords(*db_);
  ASSERT_TRUE(count);
  EXPECT_EQ(count->wrapped, 2);
  EXPECT_EQ(count->bare, 0);
  EXPECT_NE(PropertiesOf("old"), legacy);
  model::EncryptedProperties read;
  ASSERT_TRUE(read.Scan(PropertiesOf("old")));
  EXPECT_EQ(read.Get("password"), "old");
  EXPECT_EQ(read.Get("url"), "x");

  // Now two wrapped records and no bare one are counted, so the key is checked against them and
  // nothing is rewritten. The 0 also shows that the old 2 in the report was cleared.
  ASSERT_TRUE(InstallCodec(dsn_, *db_, &report));
  EXPECT_EQ(report.resealed, 0);
}

TEST_F(MasterKeyTest, LooseKeyFilePermissionsAreTightened) {
  ASSERT_TRUE(InstallCodec(dsn_, *db_));
  // Sets mode 0644 on an existing key; the next start has to reduce it to 0600 and still accept
  // the key.
  fs::permissions(KeyPath(), fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(InstallCodec(dsn_, *db_));
  struct stat st {};
  ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MasterKeyPath, BesideTheMainDatabase) {
  // The joined path "./vorn.key" is cleaned to the bare name. The cases below show that the query
  // part and the "file:" prefix do not become part of the path.
  EXPECT_EQ(MasterKeyPath("./vorn.db"), "vorn.key");
  EXPECT_EQ(MasterKeyPath("/var/lib/app/db/vorn.db?cache=shared"), "/var/lib/app/db/vorn.key");
  EXPECT_EQ(MasterKeyPath("file:data/x.db"), "data/vorn.key");
  EXPECT_EQ(MasterKeyPath(":memory:"), std::nullopt);
}

TEST(InstallCodec, InMemoryDatabaseKeepsItsKeyInMemory) {
  auto db = *sql::Database::Open("sqlite", ":memory:");
  ASSERT_TRUE(repository::Migrate(*db));
  CodecInstallReport report;
  ASSERT_TRUE(InstallCodec(":memory:", *db, &report));
  EXPECT_TRUE(report.key_path.empty());
  // Sealing fails without a codec, so a successful Value proves that one was installed although no
  // key file exists.
  EXPECT_TRUE(model::EncryptedProperties(model::StringMap{{"a", "b"}}).Value());
  // There is no fixture here to clear the process-wide slot.
  model::SetEncryptedPropertiesCodec(nullptr);
}

}  // namespace
}  // namespace vorn::core::security
