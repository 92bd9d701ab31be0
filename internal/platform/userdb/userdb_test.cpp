#include "internal/platform/userdb/userdb.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "internal/platform/userdb/time_text.hpp"

namespace vorn::userdb {
namespace {

using namespace std::chrono_literals;

class SQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-userdb-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // An empty file is an empty database.
  void Touch(const std::string& name) { std::ofstream(dir_ / name, std::ios::app).flush(); }
  std::unique_ptr<Database> OpenFile(const std::string& name) {
    auto db = Database::Open(Driver::kSQLite, (dir_ / name).string());
    EXPECT_TRUE(db) << (db ? "" : db.error().Text());
    return db ? std::move(*db) : nullptr;
  }

  std::filesystem::path dir_;
};

TEST_F(SQLiteTest, OpenDoesNotTouchTheFileAndPingFindsNonDatabases) {
  // A file that does not exist is never created: connecting fails and leaves nothing behind.
  auto db = OpenFile("data.db");
  auto absent = db->Ping(Deadline::In(5s));
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data.db"));
  Touch("data.db");
  db = OpenFile("data.db");
  ASSERT_TRUE(db->Ping(Deadline::In(5s)));
  EXPECT_TRUE(db->Exec("CREATE TABLE t (x)", {}, Deadline::In(5s)));

  std::ofstream(dir_ / "notes.txt") << "these are not the pages of a database, only some text";
  auto other = OpenFile("notes.txt");
  auto st = other->Ping(Deadline::In(5s));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "file is not a database");

  auto missing_dir = OpenFile("no/such/dir/x.db");
  st = missing_dir->Ping(Deadline::In(5s));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "unable to open database file");
}

TEST_F(SQLiteTest, ExecCountsRowsAndQueryGivesKindsAndTypeNames) {
  Touch("data.db");
  auto db = OpenFile("data.db");
  Deadline d = Deadline::In(10s);
  auto n = db->Exec(
      "CREATE TABLE t (id INTEGER, score real, name TEXT, raw BLOB, ok BOOLEAN, at DATETIME);"
      "INSERT INTO t VALUES (1, 1.5, 'a', x'00ff', 1, '2024-01-02 03:04:05.25+03:00'),"
      " (2, NULL, 'b', NULL, 0, 'not a time');",
      {}, d);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 2);

  n = db->Exec("UPDATE t SET name = ? WHERE id = ?", {std::string("c"), int64_t{2}}, d);
  ASSERT_TRUE(n) << n.error().Text();
  EXPECT_EQ(*n, 1);
  n = db->Exec("SELECT * FROM t", {}, d);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0);

  auto rows = db->Query("SELECT *, id * 2 AS twice FROM t ORDER BY id", {}, d);
  ASSERT_TRUE(rows) << rows.error().Text();
  std::vector<std::string> names, types;
  for (const auto& c : (*rows)->Columns()) {
    names.push_back(c.name);
    types.push_back(c.type_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"id", "score", "name", "raw", "ok", "at", "twice"}));
  EXPECT_EQ(types, (std::vector<std::string>{"INTEGER", "REAL", "TEXT", "BLOB", "BOOLEAN",
                                             "DATETIME", ""}));
  ASSERT_TRUE((*rows)->Next());
  const auto& v = (*rows)->Values();
  EXPECT_EQ(std::get<int64_t>(v[0]), 1);
  EXPECT_EQ(std::get<double>(v[1]), 1.5);
  EXPECT_EQ(std::get<std::string>(v[2]), "a");
  EXPECT_EQ(std::get<Bytes>(v[3]).data, std::string("\0\xff", 2));
  EXPECT_EQ(std::get<bool>(v[4]), true);
  EXPECT_EQ(FormatRFC3339(std::get<Time>(v[5])), "2024-01-02T03:04:05.25+03:00");
  EXPECT_EQ(std::get<int64_t>(v[6]), 2);
  ASSERT_TRUE((*rows)->Next());
  EXPECT_TRUE(std::holds_alternative<Null>((*rows)->Values()[1]));
  EXPECT_EQ(std::get<bool>((*rows)->Values()[4]), false);
  EXPECT_EQ(std::get<std::string>((*rows)->Values()[5]), "not a time");
  EXPECT_FALSE((*rows)->Next());
  EXPECT_TRUE((*rows)->Err());
  (*rows)->Close();

  auto two = db->Query("SELECT 1; SELECT 2", {}, d);
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().Text(), "a query must be one statement");
  auto trailing = db->Query("SELECT 1; -- done\n;", {}, d);
  EXPECT_TRUE(trailing) << trailing.error().Text();

  auto bad = db->Query("SELEC 1", {}, d);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "near \"SELEC\": syntax error");
}

TEST_F(SQLiteTest, DeadlineInterruptsARunningStatement) {
  Touch("data.db");
  auto db = OpenFile("data.db");
  const char* endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c";
  auto rows = db->Query(endless, {}, Deadline::In(200ms));
  ASSERT_TRUE(rows);
  EXPECT_FALSE((*rows)->Next());
  auto err = (*rows)->Err();
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Text(), "context deadline exceeded");
  (*rows)->Close();

  auto n = db->Exec(endless, {}, Deadline::In(200ms));
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Is(kErrDeadlineExceeded));

  // The handle stays usable.
  EXPECT_TRUE(db->Ping(Deadline::In(5s)));
  auto expired = db->Ping(Deadline::In(0ms));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Text(), "context deadline exceeded");
}

TEST_F(SQLiteTest, StatementsThatReachOtherFilesAreRefused) {
  Touch("data.db");
  Touch("other.db");
  {
    auto other = OpenFile("other.db");
    ASSERT_TRUE(other->Exec("CREATE TABLE secrets (v TEXT); INSERT INTO secrets VALUES ('kept')",
                            {}, Deadline::In(10s)));
  }
  auto db = OpenFile("data.db");
  Deadline d = Deadline::In(10s);
  ASSERT_TRUE(db->Exec("CREATE TABLE t (x)", {}, d));
  std::string other = (dir_ / "other.db").string();
  std::string out = (dir_ / "copy.db").string();
  struct Case {
    std::string sql;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"ATTACH DATABASE '" + other + "' AS v; UPDATE v.secrets SET v = 'changed'",
            "ATTACH is not allowed on this connection"},
           {"attach '" + other + "' as v", "ATTACH is not allowed on this connection"},
           {"ATTACH ':memory:' AS scratch", "ATTACH is not allowed on this connection"},
           {"DETACH DATABASE main", "DETACH is not allowed on this connection"},
           {"VACUUM INTO '" + out + "'", "VACUUM INTO is not allowed on this connection"},
           {"VACUUM main INTO ('" + out + "' || '')",
            "VACUUM INTO is not allowed on this connection"},
           {"SELECT load_extension('/nonexistent/ext.so')", "not authorized"},
       }) {
    auto n = db->Exec(c.sql, {}, d);
    ASSERT_FALSE(n) << c.sql;
    EXPECT_EQ(n.error().Text(), c.error) << c.sql;
    auto rows = db->Query(c.sql.substr(0, c.sql.find(';')), {}, d);
    if (rows) {
      EXPECT_FALSE((*rows)->Next()) << c.sql;
      auto err = (*rows)->Err();
      ASSERT_FALSE(err) << c.sql;
      EXPECT_EQ(err.error().Text(), c.error) << c.sql;
      (*rows)->Close();
    } else {
      EXPECT_EQ(rows.error().Text(), c.error) << c.sql;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  auto check = OpenFile("other.db");
  auto rows = check->Query("SELECT v FROM secrets", {}, d);
  ASSERT_TRUE(rows);
  ASSERT_TRUE((*rows)->Next());
  EXPECT_EQ(std::get<std::string>((*rows)->Values()[0]), "kept");
  (*rows)->Close();

  // The connection's own file stays fully usable, a plain VACUUM included.
  EXPECT_TRUE(db->Exec("INSERT INTO t VALUES (1); VACUUM; DELETE FROM t", {}, d));
}

// SQL from a shared file or another user reaches no code and no other place on disk: the address
// of a tokenizer is not handed out, none can be registered from SQL (which would end the process
// at its first use), and the pragmas that move files, write the schema or undo the connection's
// own settings are refused; the other pragmas and full-text search keep working.
TEST_F(SQLiteTest, SqlReachesNoCodeAndNoOtherPlace) {
  Touch("data.db");
  auto db = Database::Open(Driver::kSQLite, (dir_ / "data.db").string());
  ASSERT_TRUE(db);
  Deadline d = Deadline::In(10s);
  struct Case {
    std::string sql;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"SELECT hex(fts3_tokenizer('simple'))",
            "fts3_tokenizer() is not allowed on this connection"},
           {"CREATE TEMP TABLE z(a); SELECT fts3_tokenizer('evil', X'4141414141414141'); "
            "CREATE VIRTUAL TABLE temp.v USING fts3(tokenize=evil)",
            "fts3_tokenizer() is not allowed on this connection"},
           {"CREATE VIRTUAL TABLE temp.v2 USING fts3(tokenize=evil)", "unknown tokenizer: evil"},
           {"PRAGMA writable_schema=ON", "PRAGMA writable_schema is not allowed on this connection"},
           {"PRAGMA writable_schema", "PRAGMA writable_schema is not allowed on this connection"},
           {"PRAGMA temp_store_directory = '/tmp'",
            "PRAGMA temp_store_directory is not allowed on this connection"},
           {"pragma DATA_STORE_DIRECTORY='/tmp'",
            "PRAGMA DATA_STORE_DIRECTORY is not allowed on this connection"},
           {"PRAGMA hard_heap_limit=1", "PRAGMA hard_heap_limit is not allowed on this connection"},
           {"PRAGMA soft_heap_limit=1", "PRAGMA soft_heap_limit is not allowed on this connection"},
           {"PRAGMA busy_timeout=100000000",
            "PRAGMA busy_timeout is not allowed on this connection"},
           {"PRAGMA main.mmap_size=268435456", "PRAGMA mmap_size is not allowed on this connection"},
           {"SELECT length(zeroblob(100000000))", "string or blob too big"},
       }) {
    auto n = (*db)->Exec(c.sql, {}, d);
    ASSERT_FALSE(n) << c.sql;
    EXPECT_EQ(n.error().Text(), c.error) << c.sql;
  }
  // The settings the connection was opened with hold.
  for (const auto& [sql, want] : std::vector<std::pair<std::string, int64_t>>{
           {"SELECT count(*) > 0 FROM pragma_function_list WHERE name = 'fts3_tokenizer'", 1},
           {"PRAGMA mmap_size", 0},
           {"PRAGMA foreign_keys = ON", -1},
           {"PRAGMA foreign_keys", 1},
           {"PRAGMA user_version = 7", -1},
           {"PRAGMA user_version", 7},
           {"PRAGMA busy_timeout", 0},
           {"CREATE VIRTUAL TABLE docs USING fts4(body)", -1},
           {"INSERT INTO docs VALUES ('the quick brown fox')", -1},
           {"SELECT count(*) FROM docs WHERE docs MATCH 'quick'", 1},
           {"PRAGMA integrity_check", -2},
       }) {
    if (want == -1) {
      auto done = (*db)->Exec(sql, {}, d);
      EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().Text());
      continue;
    }
    auto rows = (*db)->Query(sql, {}, d);
    ASSERT_TRUE(rows) << sql << ": " << rows.error().Text();
    ASSERT_TRUE((*rows)->Next()) << sql;
    if (want == -2) {
      EXPECT_EQ(std::get<std::string>((*rows)->Values()[0]), "ok");
    } else {
      EXPECT_EQ(std::get<int64_t>((*rows)->Values()[0]), want) << sql;
    }
    (*rows)->Close();
  }
}

TEST(TimeTextTest, DatabaseForms) {
  struct Case {
    const char* in;
    const char* rfc3339;  // nullptr: not a time
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2024-01-02", "2024-01-02T00:00:00Z"},
           {"2024-01-02 03:04:05", "2024-01-02T03:04:05Z"},
           {"2024-01-02T03:04:05.123456Z", "2024-01-02T03:04:05.123456Z"},
           {"2024-01-02 03:04:05.5+03", "2024-01-02T03:04:05.5+03:00"},
           {"2024-01-02 03:04:05-05:30", "2024-01-02T03:04:05-05:30"},
           {"2024-01-02 03:04", "2024-01-02T03:04:00Z"},
           {"2024-02-30", nullptr},
           {"infinity", nullptr},
           {"2024-01-02 03:04:05 BC", nullptr},
           {"12024-01-02", nullptr},
       }) {
    auto t = internal::ParseTimeText(c.in);
    if (c.rfc3339 == nullptr) {
      EXPECT_FALSE(t) << c.in;
    } else {
      ASSERT_TRUE(t) << c.in;
      EXPECT_EQ(FormatRFC3339(*t), c.rfc3339) << c.in;
    }
  }
}

}  // namespace
}  // namespace vorn::userdb
