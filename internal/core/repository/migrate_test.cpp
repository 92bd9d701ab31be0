#include "internal/core/repository/migrate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

#include "internal/common/sqlite_db.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/workflow/durable/orchestrator.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::core::repository {
namespace {

namespace fs = std::filesystem;

// A file layer over the default one that counts the disk syncs of the files it opens.
struct CountingVfs {
  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the default layer's file, right after this one
  };
  static std::atomic<int>& Syncs() {
    static std::atomic<int> n{0};
    return n;
  }
  static sqlite3_vfs* Real() { return static_cast<sqlite3_vfs*>(Get()->pAppData); }
  static sqlite3_file* R(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

  static const sqlite3_io_methods* Methods() {
    static const sqlite3_io_methods m = {
        3,
        [](sqlite3_file* f) { return R(f)->pMethods->xClose(R(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return R(f)->pMethods->xRead(R(f), b, n, o); },
        [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
          return R(f)->pMethods->xWrite(R(f), b, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 n) { return R(f)->pMethods->xTruncate(R(f), n); },
        [](sqlite3_file* f, int flags) {
          ++Syncs();
          return R(f)->pMethods->xSync(R(f), flags);
        },
        [](sqlite3_file* f, sqlite3_int64* n) { return R(f)->pMethods->xFileSize(R(f), n); },
        [](sqlite3_file* f, int l) { return R(f)->pMethods->xLock(R(f), l); },
        [](sqlite3_file* f, int l) { return R(f)->pMethods->xUnlock(R(f), l); },
        [](sqlite3_file* f, int* out) { return R(f)->pMethods->xCheckReservedLock(R(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return R(f)->pMethods->xFileControl(R(f), op, arg); },
        [](sqlite3_file* f) { return R(f)->pMethods->xSectorSize(R(f)); },
        [](sqlite3_file* f) { return R(f)->pMethods->xDeviceCharacteristics(R(f)); },
        [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
          return R(f)->pMethods->xShmMap(R(f), pg, sz, ext, p);
        },
        [](sqlite3_file* f, int off, int n, int flags) { return R(f)->pMethods->xShmLock(R(f), off, n, flags); },
        [](sqlite3_file* f) { R(f)->pMethods->xShmBarrier(R(f)); },
        [](sqlite3_file* f, int del) { return R(f)->pMethods->xShmUnmap(R(f), del); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) { return R(f)->pMethods->xFetch(R(f), o, n, p); },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return R(f)->pMethods->xUnfetch(R(f), o, p); },
    };
    return &m;
  }

  // Registered once, by the name "counting".
  static sqlite3_vfs* Get() {
    static sqlite3_vfs* vfs = [] {
      sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
      static sqlite3_vfs v = *real;
      v.zName = "counting";
      v.pAppData = real;
      v.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
      v.xOpen = [](sqlite3_vfs* self, const char* name, sqlite3_file* f, int flags, int* out) {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        sqlite3_vfs* under = static_cast<sqlite3_vfs*>(self->pAppData);
        int rc = under->xOpen(under, name, file->real, flags, out);
        file->base.pMethods = file->real->pMethods != nullptr ? Methods() : nullptr;
        return rc;
      };
      sqlite3_vfs_register(&v, 0);
      return &v;
    }();
    return vfs;
  }
};

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "vorn-migrate-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    db_ = *sql::Database::Open("sqlite", (dir_ / "vorn.db").string());
    ASSERT_TRUE(common::ConfigureSQLite(*db_));
  }
  void TearDown() override {
    db_->Close();
    fs::remove_all(dir_);
  }

  std::vector<std::string> Names(const std::string& type) {
    auto rows = db_->Query(
        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name",
        {type});
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const auto& r : rows->rows) out.push_back(r.Text(0));
    return out;
  }
  std::string Schema() {
    auto rows = db_->Query("SELECT type, name, IFNULL(sql, '') FROM sqlite_master ORDER BY name");
    std::string out;
    for (const auto& r : rows->rows) out += r.Text(0) + " " + r.Text(1) + " " + r.Text(2) + "\n";
    return out;
  }
  struct Column {
    std::string type;
    bool not_null;
    std::string dflt;
    int pk;
  };
  Column ColumnOf(const std::string& table, const std::string& column) {
    auto rows = db_->Query(
        "SELECT type, \"notnull\", IFNULL(dflt_value, '<none>'), pk FROM pragma_table_info(?) "
        "WHERE name = ?",
        {table, column});
    EXPECT_TRUE(rows);
    if (!rows || rows->rows.size() != 1) return {"<missing>", false, "", 0};
    const auto& r = rows->rows[0];
    return {r.Text(0), r.Bool(1), r.Text(2), static_cast<int>(r.Int(3))};
  }

  fs::path dir_;
  std::shared_ptr<sql::Database> db_;
};

TEST_F(MigrateTest, CreatesTheTablesAndIndexesOfAnEmptyFile) {
  ASSERT_TRUE(Migrate(*db_));
  EXPECT_EQ(Names("table"), (std::vector<std::string>{"actions",
                                                      "brokers",
                                                      "connection_credentials",
                                                      "connection_credentials_shares",
                                                      "favorites",
                                                      "http_collections",
                                                      "http_folders",
                                                      "http_requests",
                                                      "http_responses_request",
                                                      "notifications",
                                                      "reviews",
                                                      "scenario_groups",
                                                      "scenario_schedules",
                                                      "scenarios",
                                                      "template_headers",
                                                      "templates",
                                                      "user_http_collections",
                                                      "user_parameters",
                                                      "user_templates",
                                                      "users"}));
  EXPECT_EQ(Names("index"), (std::vector<std::string>{"idx_brokers_enabled",
                                                      "idx_brokers_type",
                                                      "idx_conn_cred_shares_user",
                                                      "idx_conn_cred_user",
                                                      "idx_favorites_user",
                                                      "idx_http_collections_author",
                                                      "idx_http_folders_collection",
                                                      "idx_http_folders_collection_context",
                                                      "idx_http_requests_collection",
                                                      "idx_http_requests_collection_path",
                                                      "idx_http_requests_user",
                                                      "idx_http_responses_request_id",
                                                      "idx_scenario_groups_user",
                                                      "idx_scenario_schedules_scenario",
                                                      "idx_scenarios_group",
                                                      "idx_scenarios_user",
                                                      "idx_template_headers_author",
                                                      "idx_user_http_collections_collection",
                                                      "idx_user_http_collections_user",
                                                      "idx_user_templates_header",
                                                      "idx_user_templates_user",
                                                      "idx_users_login"}));
  auto unique = db_->Query("SELECT \"unique\" FROM pragma_index_list('favorites') WHERE name = ?",
                           {std::string("idx_favorites_user")});
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->rows.at(0).Int(0), 1);
  auto shares_pk = db_->Query(
      "SELECT name FROM pragma_table_info('connection_credentials_shares') "
      "WHERE pk > 0 ORDER BY pk");
  ASSERT_TRUE(shares_pk);
  ASSERT_EQ(shares_pk->rows.size(), 2u);
  EXPECT_EQ(shares_pk->rows[0].Text(0), "credentials_id");
  EXPECT_EQ(shares_pk->rows[1].Text(0), "user_id");

  struct Want {
    std::string table, column, type;
    bool not_null;
    std::string dflt;
  };
  const Want wants[] = {
      {"brokers", "name", "TEXT", true, "<none>"},
      {"brokers", "properties", "TEXT", false, "'{}'"},
      {"brokers", "enabled", "INTEGER", false, "1"},
      {"brokers", "created_at", "DATETIME", false, "CURRENT_TIMESTAMP"},
      {"brokers", "off_by_verification", "INTEGER", false, "0"},
      {"favorites", "user_id", "INTEGER", true, "1"},
      {"http_requests", "path", "TEXT", true, "'/'"},
      {"http_collections", "description", "TEXT", false, "''"},
      {"http_responses_request", "body", "BLOB", false, "<none>"},
      {"notifications", "sent_date", "DATETIME", true, "CURRENT_TIMESTAMP"},
      {"notifications", "unread", "INTEGER", true, "<none>"},
      {"scenarios", "status", "TEXT", true, "'CREATED'"},
      {"scenarios", "version_id", "INTEGER", false, "<none>"},
      {"scenarios", "start_variables", "TEXT", false, "<none>"},
      {"connection_credentials", "properties", "TEXT", true, "'{}'"},
      {"actions", "message_args", "TEXT", true, "'{}'"},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.table + "." + w.column);
    Column c = ColumnOf(w.table, w.column);
    EXPECT_EQ(c.type, w.type);
    EXPECT_EQ(c.not_null, w.not_null);
    EXPECT_EQ(c.dflt, w.dflt);
  }
  EXPECT_EQ(ColumnOf("brokers", "id").pk, 1);
}

TEST_F(MigrateTest, SecondRunChangesNothing) {
  ASSERT_TRUE(Migrate(*db_));
  std::string first = Schema();
  ASSERT_TRUE(Migrate(*db_));
  EXPECT_EQ(Schema(), first);
}

TEST_F(MigrateTest, AddsVersionIdToAnOlderScenariosTable) {
  ASSERT_TRUE(db_->ExecScript(R"(
    CREATE TABLE scenarios (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
      user_id INTEGER NOT NULL, author_id INTEGER NOT NULL, group_id INTEGER, timeout TEXT,
      status TEXT NOT NULL DEFAULT 'CREATED', validated INTEGER NOT NULL DEFAULT 0,
      creation_date DATETIME NOT NULL, bpmn_process TEXT);
    INSERT INTO scenarios (name, user_id, author_id, creation_date) VALUES ('s', 1, 1, 'x');
  )"));
  ASSERT_TRUE(Migrate(*db_));
  EXPECT_EQ(ColumnOf("scenarios", "version_id").type, "INTEGER");
  EXPECT_EQ(ColumnOf("scenarios", "start_variables").type, "TEXT");
  auto rows = db_->Query("SELECT version_id, start_variables FROM scenarios");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_TRUE(rows->rows[0].IsNull(0));
  EXPECT_TRUE(rows->rows[0].IsNull(1));
}

TEST_F(MigrateTest, KeepsAnExistingTableWithOtherColumns) {
  ASSERT_TRUE(db_->Exec("CREATE TABLE reviews (id INTEGER PRIMARY KEY, note TEXT)"));
  ASSERT_TRUE(Migrate(*db_));
  auto cols = db_->Query("SELECT name FROM pragma_table_info('reviews') ORDER BY cid");
  ASSERT_TRUE(cols);
  ASSERT_EQ(cols->rows.size(), 2u);
  EXPECT_EQ(cols->rows[1].Text(0), "note");
  EXPECT_EQ(Names("table").size(), 20u);
}

// What makes the tables of a file: the main database's migration, the workflow database's, the
// workflow engine as it opens.
struct Maker {
  const char* name;
  std::function<Status(sql::Database&)> migrate;
  const char* table;  // one of the tables made
  const char* last;   // a table made after others
};

std::vector<Maker> Makers() {
  return {
      {"main database", [](sql::Database& db) { return Migrate(db); }, "users", "actions"},
      {"workflow database", [](sql::Database& db) { return workflow::history::Migrate(db); },
       "scenario_launch_history", "scenario_versions"},
      {"workflow engine",
       [](sql::Database& db) -> Status {
         // Not owned: the engine's tables are made as it opens.
         auto engine = workflow::durable::Orchestrator::Open(
             std::shared_ptr<sql::Database>(std::shared_ptr<void>(), &db), {});
         if (!engine) return FailWrap("open", engine.error());
         return {};
       },
       "workflow_instances", "workflow_events"},
  };
}

// A new folder under the temporary one; empty when it cannot be made.
fs::path NewDir() {
  std::string tmpl = (fs::temp_directory_path() / "vorn-migrate-XXXXXX").string();
  return mkdtemp(tmpl.data()) != nullptr ? fs::path(tmpl) : fs::path();
}

// Making the tables of a new file costs a few disk syncs, not one per statement; the connection
// syncs each commit again afterwards.
TEST(MigrateSyncTest, ANewFileIsMadeWithoutASyncPerStatement) {
  CountingVfs::Get();
  for (const auto& tc : Makers()) {
    SCOPED_TRACE(tc.name);
    const fs::path dir = NewDir();
    ASSERT_FALSE(dir.empty());
    auto db = *sql::Database::Open("sqlite", "file:" + (dir / "vorn.db").string() + "?vfs=counting");
    ASSERT_TRUE(common::ConfigureSQLite(*db));
    const int before = CountingVfs::Syncs().load();
    ASSERT_TRUE(tc.migrate(*db));
    EXPECT_LE(CountingVfs::Syncs().load() - before, 4);
    auto sync = db->Query("PRAGMA synchronous");
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->rows[0].Int(0), 2) << "each commit syncs again";
    const int after = CountingVfs::Syncs().load();
    ASSERT_TRUE(db->Exec(fmt::format("DELETE FROM {}", tc.table)));
    ASSERT_TRUE(db->Exec("CREATE TABLE probe (x INTEGER)"));
    EXPECT_GE(CountingVfs::Syncs().load() - after, 1);
    db->Close();
    fs::remove_all(dir);
  }
}

// A run that fails part way (an index already holds the name of a table made after others) leaves
// none of the tables it made: the next start finds the file as it was and makes them all again.
TEST(MigrateFailureTest, AFailedRunLeavesNoneOfItsTables) {
  for (const auto& tc : Makers()) {
    SCOPED_TRACE(tc.name);
    const fs::path dir = NewDir();
    ASSERT_FALSE(dir.empty());
    auto db = *sql::Database::Open("sqlite", (dir / "vorn.db").string());
    ASSERT_TRUE(common::ConfigureSQLite(*db));
    ASSERT_TRUE(db->ExecScript(
        fmt::format("CREATE TABLE other (x INTEGER); CREATE INDEX {} ON other (x)", tc.last)));
    auto st = tc.migrate(*db);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find(tc.last), std::string::npos) << st.error().Text();
    auto rows = db->Query(
        "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    ASSERT_TRUE(rows);
    std::vector<std::string> names;
    for (const auto& r : rows->rows) names.push_back(r.Text(0));
    std::vector<std::string> kept = {tc.last, "other"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    db->Close();
    fs::remove_all(dir);
  }
}

TEST_F(MigrateTest, FailingBatchNamesItsTable) {
  // An old table lacking a column that one of its indexes needs stops the run at that table.
  ASSERT_TRUE(
      db_->Exec("CREATE TABLE scenarios (id INTEGER PRIMARY KEY, name TEXT, user_id INTEGER)"));
  auto st = Migrate(*db_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "failed to create scenarios table: no such column: group_id");
  // Nothing of the failed run stays, the tables made before the failing one included.
  EXPECT_EQ(Names("table"), std::vector<std::string>{"scenarios"});
}

TEST_F(MigrateTest, DefaultsKeysAndUndeclaredEnforcement) {
  ASSERT_TRUE(Migrate(*db_));
  ASSERT_TRUE(db_->Exec("INSERT INTO favorites (favorites) VALUES ('[]')"));
  EXPECT_EQ(db_->Query("SELECT user_id FROM favorites")->rows.at(0).Int(0), 1);

  // AUTOINCREMENT never hands out an id twice, even after the highest row is gone.
  auto a = db_->Exec("INSERT INTO brokers (name, type) VALUES ('a', 'KAFKA')");
  auto b = db_->Exec("INSERT INTO brokers (name, type) VALUES ('b', 'KAFKA')");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->last_insert_id, 1);
  EXPECT_EQ(b->last_insert_id, 2);
  ASSERT_TRUE(db_->Exec("DELETE FROM brokers WHERE id = 2"));
  auto c = db_->Exec("INSERT INTO brokers (name, type) VALUES ('c', 'KAFKA')");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->last_insert_id, 3);

  // CURRENT_TIMESTAMP rows read back as UTC.
  auto ts = db_->Query("SELECT created_at FROM brokers WHERE id = 1");
  ASSERT_TRUE(ts);
  auto t = ts->rows.at(0).TimeAt(0);
  ASSERT_TRUE(t) << ts->rows.at(0).Text(0);
  EXPECT_EQ(t->offset_seconds, 0);

  // Declared cascades are not enforced: the dependent rows stay.
  ASSERT_TRUE(db_->ExecScript(R"(
    INSERT INTO template_headers (author_id, name) VALUES (99, 'h');
    INSERT INTO templates (template_header_id) VALUES (1);
    INSERT INTO user_templates (user_id, header_id) VALUES (1, 1);
    DELETE FROM template_headers WHERE id = 1;
  )"));
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM templates")->rows.at(0).Int(0), 1);
  EXPECT_EQ(db_->Query("SELECT COUNT(*) FROM user_templates")->rows.at(0).Int(0), 1);
}

}  // namespace
}  // namespace vorn::core::repository
