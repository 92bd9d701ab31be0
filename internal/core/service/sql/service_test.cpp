#include "internal/core/service/sql/service.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/core/service/credentials/service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::service::sql {
namespace {

using namespace std::chrono_literals;

TEST(IsQuerySQLTest, Words) {
  struct Case {
    const char* text;
    bool query;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"  select 1", true},
           {"\n\tWITH x AS (SELECT 1) SELECT * FROM x", true},
           {"insert into t values (1) returning id", true},
           {"SELECTED", true},
           {"WITHOUT", true},
           {"UPDATE t SET note = 'returning'", true},
           {"-- comment\nSELECT 1", false},
           {"INSERT INTO t VALUES (1)", false},
           {"PRAGMA table_info(t)", false},
           {"   ", false},
           {"", false},
       }) {
    EXPECT_EQ(IsQuerySQL(c.text), c.query) << c.text;
  }
}

class SqlConsoleTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    repo_ = std::make_shared<repository::credentials::Repository>(db_);
    svc_ = std::make_unique<Service>(repo_, user_);
    target_ = (dir_ / "target.db").string();
    std::ofstream(target_).flush();  // an empty file is an empty database
    cred_ = AddCredential(1, "target", "jdbc:sqlite:" + target_);
    auto seed = Run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    ASSERT_TRUE(seed && !seed->error) << (seed ? *seed->error : seed.error().Text());
  }

  int64_t AddCredential(int64_t owner, std::string name, std::string url) {
    model::credentials::ConnectionCredentialsEntity c;
    c.name = std::move(name);
    c.user_id = c.author_id = owner;
    c.properties = model::StringMap{{"url", std::move(url)}};
    EXPECT_TRUE(repo_->Insert(c));
    return c.id;
  }

  Result<SqlResult> Run(std::optional<std::string> sql,
                                     std::optional<int64_t> page = std::nullopt,
                                     std::optional<int64_t> per_page = std::nullopt,
                                     std::optional<int64_t> cred = std::nullopt) {
    models::ExecuteSqlRequest req;
    req.credential_id = cred ? cred : std::optional<int64_t>(cred_);
    req.sql = std::move(sql);
    return svc_->ExecuteSqlAndGetResult(req, page, per_page);
  }
  static size_t RowCount(const models::SqlResultResponse& r) { return r.rows ? r.rows->size() : 0; }

  std::shared_ptr<repository::credentials::Repository> repo_;
  std::unique_ptr<Service> svc_;
  std::string target_;
  int64_t cred_ = 0;
};

TEST_F(SqlConsoleTest, RefusalsComeFirstAndInOrder) {
  models::ExecuteSqlRequest req;
  req.sql = "  ";
  EXPECT_EQ(svc_->ExecuteSqlAndGetResult(req, {}, {}).error().Text(), "credentialId is required");
  req.credential_id = cred_;
  EXPECT_EQ(svc_->ExecuteSqlAndGetResult(req, {}, {}).error().Text(), "sql is required");
  req.sql.reset();
  EXPECT_TRUE(svc_->ExecuteSqlAndGetResult(req, {}, {}).error().Is(kErrSQLRequired));
  user_->SetFail(true);
  EXPECT_EQ(svc_->ExecuteSqlAndGetResult(req, {}, {}).error().Text(), "user not found");
  user_->SetFail(false);

  EXPECT_EQ(Run("SELECT 1", {}, {}, 999).error().Text(), "credentials not found");
  ASSERT_TRUE(db_->Exec("UPDATE connection_credentials SET properties = '{}' WHERE id = ?",
                        {cred_}));
  auto unreadable = Run("SELECT 1");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().Is(credentials::kErrUnreadable));
  EXPECT_EQ(unreadable.error().Text().rfind(
                "credentials \"target\" cannot be read: sql: Scan error on column index 4", 0),
            0u)
      << unreadable.error().Text();

  // Someone else's credential is refused before anything connects; shared, it can be used.
  std::string theirs_path = (dir_ / "theirs.db").string();
  int64_t theirs = AddCredential(2, "theirs", theirs_path);
  EXPECT_EQ(Run("SELECT 1", {}, {}, theirs).error().Text(), "forbidden");
  EXPECT_FALSE(std::filesystem::exists(theirs_path));
  ASSERT_TRUE(repo_->ReplaceShares(theirs, {1}));
  std::ofstream(theirs_path).flush();
  auto shared = Run("SELECT 1 AS one", {}, {}, theirs);
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->error);

  int64_t odd = AddCredential(1, "odd", "data.db");
  auto unsupported = Run("SELECT 1", {}, {}, odd);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(*unsupported->error,
            "unsupported database URL (use postgres://, jdbc:postgresql://\u2026, sqlite:, "
            "jdbc:sqlite:\u2026, or path)");
  EXPECT_FALSE(unsupported->meta || unsupported->rows || unsupported->page_count ||
               unsupported->total_rows);
}

TEST_F(SqlConsoleTest, ShapesOfQueriesAndStatements) {
  auto one = Run("   select 1 as n");
  ASSERT_TRUE(one);
  ASSERT_TRUE(one->meta);
  ASSERT_EQ(one->meta->size(), 1u);
  EXPECT_EQ((*one->meta)[0].column_name, "n");
  EXPECT_EQ(RowCount(*one), 1u);
  EXPECT_EQ((*one->rows)[0].at("n").text(), "1");
  EXPECT_EQ(one->total_rows, 1);
  EXPECT_EQ(one->page_count, 1);

  auto insert = Run("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
  ASSERT_TRUE(insert);
  EXPECT_FALSE(insert->meta);
  ASSERT_TRUE(insert->rows);
  EXPECT_TRUE(insert->rows->empty());
  EXPECT_EQ(insert->total_rows, 3);
  EXPECT_EQ(insert->page_count, 1);

  auto returning = Run("INSERT INTO t (name) VALUES ('d') RETURNING id, name");
  ASSERT_TRUE(returning);
  ASSERT_EQ(RowCount(*returning), 1u);
  EXPECT_EQ((*returning->rows)[0].at("name").text(), "d");
  EXPECT_EQ(returning->meta->size(), 2u);

  auto none = Run("SELECT id, name FROM t WHERE id < 0");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->meta->size(), 2u);
  EXPECT_FALSE(none->rows);
  EXPECT_EQ(none->total_rows, 0);
  EXPECT_EQ(none->page_count, 1);
  EXPECT_EQ(*json::Encode(*none),
            "{\"meta\":[{\"columnName\":\"id\",\"columnType\":\"INTEGER\"},{\"columnName\":"
            "\"name\",\"columnType\":\"TEXT\"}],\"pageCount\":1,\"rows\":null,\"totalRows\":0}");

  auto same_name = Run("SELECT id AS x, name AS x FROM t WHERE id = 1");
  ASSERT_TRUE(same_name);
  EXPECT_EQ(same_name->meta->size(), 2u);
  ASSERT_EQ((*same_name->rows)[0].size(), 1u);
  EXPECT_EQ((*same_name->rows)[0].at("x").text(), "a");

  auto failed = Run("SELECT * FROM nosuch");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "no such table: nosuch");
  EXPECT_FALSE(failed->meta);
}

TEST_F(SqlConsoleTest, ValuesTakeTheirJSONForms) {
  auto r = Run(
      "SELECT NULL AS n, 42 AS i, 2.5 AS f, 'text' AS s, x'00ff10' AS b, "
      "CAST(1 AS BOOLEAN) AS ok");
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->error) << *r->error;
  auto text = json::Encode(*r);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\"meta\":[{\"columnName\":\"n\",\"columnType\":\"\"},{\"columnName\":\"i\","
            "\"columnType\":\"\"},{\"columnName\":\"f\",\"columnType\":\"\"},{\"columnName\":"
            "\"s\",\"columnType\":\"\"},{\"columnName\":\"b\",\"columnType\":\"\"},"
            "{\"columnName\":\"ok\",\"columnType\":\"\"}],\"pageCount\":1,\"rows\":[{\"b\":"
            "\"AP8Q\",\"f\":2.5,\"i\":42,\"n\":null,\"ok\":1,\"s\":\"text\"}],\"totalRows\":1}");

  ASSERT_TRUE(Run("CREATE TABLE k (at DATETIME, ok BOOLEAN)"));
  ASSERT_TRUE(Run("INSERT INTO k VALUES ('2024-01-02 03:04:05.120', 1)"));
  r = Run("SELECT at, ok FROM k");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r->rows)[0].at("at").text(), "2024-01-02T03:04:05.12Z");
  EXPECT_TRUE((*r->rows)[0].at("ok").bool_value());
  EXPECT_EQ((*r->meta)[0].column_type, "DATETIME");

  // Floating-point values without a JSON number keep the row visible, written as the databases
  // write them.
  r = Run("SELECT 1e999 AS up, -1e999 AS down, 0.5 AS half");
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->error) << *r->error;
  EXPECT_EQ(*json::Encode(*r->rows),
            "[{\"down\":\"-Infinity\",\"half\":0.5,\"up\":\"Infinity\"}]");
  EXPECT_EQ(ToJsonValue(userdb::Value(std::nan("")))->text(), "NaN");
  EXPECT_EQ(ToJsonValue(userdb::Value(-std::numeric_limits<double>::infinity()))->text(),
            "-Infinity");
}

TEST_F(SqlConsoleTest, PagingCutsTheWholeResult) {
  const std::string q =
      "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < 45) SELECT x FROM g";
  struct Case {
    std::optional<int64_t> page, per_page;
    int64_t page_count;
    std::optional<size_t> rows;  // nothing: no rows member
    int64_t first;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1, 20, 3, 20, 1},
           {3, 20, 3, 5, 41},
           {4, 20, 3, std::nullopt, 0},
           {0, 20, 3, 20, 1},
           {-2, 20, 3, 20, 1},
           {std::numeric_limits<int64_t>::max(), 20, 3, std::nullopt, 0},
           {2, std::nullopt, 1, 45, 1},
           {2, 0, 1, 45, 1},
           {1, 100, 1, 45, 1},
       }) {
    auto r = Run(q, c.page, c.per_page);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->total_rows, 45);
    EXPECT_EQ(r->page_count, c.page_count);
    if (!c.rows) {
      EXPECT_FALSE(r->rows);
      EXPECT_NE(json::Encode(*r)->find("\"rows\":null"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(r->rows);
    EXPECT_EQ(r->rows->size(), *c.rows);
    EXPECT_EQ((*r->rows)[0].at("x").text(), std::to_string(c.first));
  }
}

// Every row is read and counted, but only the page is kept.
TEST_F(SqlConsoleTest, ScanKeepsOnlyThePage) {
  auto db = *userdb::Database::Open(userdb::Driver::kSQLite, target_);
  const char* q =
      "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < 200000) "
      "SELECT x, 'row ' || x AS label FROM g";
  struct Case {
    int64_t first, count;
    size_t kept;
    int64_t first_x;
  } cases[] = {
      {0, 10, 10, 1},
      {199995, 10, 5, 199996},
      {200000, 10, 0, 0},
      {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 0, 0},
      {5, std::numeric_limits<int64_t>::max(), 199995, 6},
  };
  // The paging alone: the bound on what is held is not reached here.
  const HeldRowsLimit unbounded{std::numeric_limits<int64_t>::max(),
                                std::numeric_limits<size_t>::max()};
  for (const auto& c : cases) {
    auto rows = db->Query(q, {}, userdb::Deadline::In(60s));
    ASSERT_TRUE(rows);
    ScannedPage page = ScanPage(**rows, c.first, c.count, unbounded);
    (*rows)->Close();
    ASSERT_FALSE(page.error);
    EXPECT_EQ(page.total, 200000);
    EXPECT_EQ(page.rows ? page.rows->size() : 0, c.kept);
    if (c.kept > 0) EXPECT_EQ(std::get<int64_t>((*page.rows)[0].at("x")), c.first_x);
  }
}

// The backend's own files are refused by any spelling of their paths; other files open.
TEST_F(SqlConsoleTest, BackendsOwnFilesAreRefused) {
  const std::string key = (dir_ / "vorn.key").string();
  std::ofstream(key) << std::string(32, 'k');
  svc_ = std::make_unique<Service>(repo_, user_, credentials::ReservedFiles({path_}, {key}));
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::create_symlink(path_, dir_ / "alias.db");
  ASSERT_EQ(::link(path_.c_str(), (dir_ / "hard.db").c_str()), 0);
  for (const std::string& p :
       {path_, (dir_ / "sub" / ".." / "vorn.db").string(), (dir_ / "alias.db").string(),
        (dir_ / "hard.db").string(), path_ + "-wal", path_ + "-shm", path_ + "?mode=ro", key}) {
    auto r = Run("SELECT COUNT(*) FROM users", {}, {}, AddCredential(1, p, "jdbc:sqlite:" + p));
    ASSERT_TRUE(r) << p;
    ASSERT_TRUE(r->error) << p;
    EXPECT_NE(r->error->find("is a file of the backend itself and cannot be opened"),
              std::string::npos)
        << p << ": " << *r->error;
  }
  auto user_file = Run("SELECT 1 AS one");
  ASSERT_TRUE(user_file);
  EXPECT_FALSE(user_file->error);
  // A missing file is not created.
  const std::string missing = (dir_ / "missing.db").string();
  auto absent = Run("CREATE TABLE x (a)", {}, {}, AddCredential(1, "missing", missing));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->error, "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqlConsoleTest, TimeLimitEndsAStatementWithItsText) {
  svc_->SetLimitsForTest(300ms, 300ms);
  auto r = Run(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "context deadline exceeded");
  EXPECT_FALSE(r->rows);
}

// Time columns of a user's SQLite file show the time they hold, whatever the year.
TEST_F(SqlConsoleTest, TimesOfEveryYearShowAsStored) {
  ASSERT_TRUE(Run("CREATE TABLE w (n INTEGER, at DATETIME, ts TIMESTAMP)"));
  const std::pair<const char*, const char*> cases[] = {
      {"3000-01-01", "3000-01-01T00:00:00Z"},
      {"0000-01-01 00:00:00", "0000-01-01T00:00:00Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"1500-01-01 12:30", "1500-01-01T12:30:00Z"},
      {"1677-09-21 00:12:43.145224191", "1677-09-21T00:12:43.145224191Z"},
      {"2262-04-11 23:47:16.854775808", "2262-04-11T23:47:16.854775808Z"},
      {"2262-04-12 00:00:00+02:00", "2262-04-12T00:00:00+02:00"},
      {"9999-12-31 23:59:59.999999999", "9999-12-31T23:59:59.999999999Z"},
  };
  int n = 0;
  for (const auto& [stored, shown] : cases) {
    ASSERT_TRUE(Run(fmt::format("INSERT INTO w VALUES ({0}, '{1}', '{1}')", n++, stored)));
  }
  auto r = Run("SELECT at, ts FROM w ORDER BY n");
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->error) << *r->error;
  ASSERT_TRUE(r->rows);
  ASSERT_EQ(r->rows->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ((*r->rows)[i].at("at").text(), cases[i].second) << cases[i].first;
    EXPECT_EQ((*r->rows)[i].at("ts").text(), cases[i].second) << cases[i].first;
  }
}

}  // namespace
}  // namespace vorn::core::service::sql
