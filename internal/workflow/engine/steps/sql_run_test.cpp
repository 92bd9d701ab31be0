#include "internal/workflow/engine/steps/sql_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vorn::workflow::engine::steps {
namespace {

using context::runtime::Variables;
using core::service::credentials::DSN;

class SqlRunSqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-sqlstep-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::string path = (dir_ / "user.db").string();
    std::ofstream(path).flush();  // an empty file is an empty database
    auto dsn = core::service::credentials::NormalizeDSN("jdbc:sqlite:" + path, "", "");
    ASSERT_TRUE(dsn.has_value()) << dsn.error().Text();
    dsn_ = *dsn;
    for (const char* seed : {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT)",
                             "INSERT INTO t VALUES (1, 'ann', ''), (2, 'bob', '')"}) {
      auto r = Run(seed, {});
      ASSERT_TRUE(r.has_value()) << r.error().error.Text();
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  tl::expected<SqlRunResult, SqlStepFailure> Run(std::string_view sql, const Variables& vars) {
    return RunSqlStatement(dsn_, BindRunVariables(sql, vars, dsn_.driver), {}, {});
  }
  int64_t Rows(std::string_view sql, const Variables& vars = {}) {
    auto r = Run(sql, vars);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().error.Text());
    return r ? static_cast<int64_t>(r->rows.size()) : -1;
  }

  std::filesystem::path dir_;
  DSN dsn_;
};

TEST_F(SqlRunSqliteTest, QueriesAndStatementsWithBoundVariables) {
  Variables vars{{"id", json::Value::Int(2)}, {"name", json::Value::String("ann")}};
  auto q = Run("SELECT id, name FROM t WHERE id = %{id} OR name = '%{name}' ORDER BY id", vars);
  ASSERT_TRUE(q.has_value()) << q.error().error.Text();
  EXPECT_TRUE(q->query);
  ASSERT_EQ(q->rows.size(), 2u);
  EXPECT_EQ(q->rows[0].at("name"), userdb::Value(std::string("ann")));
  EXPECT_EQ(q->rows[1].at("id"), userdb::Value(int64_t{2}));

  auto u = Run("UPDATE t SET note = 'by %{name}' WHERE id = %{id}", vars);
  ASSERT_TRUE(u.has_value()) << u.error().error.Text();
  EXPECT_FALSE(u->query);
  EXPECT_EQ(u->rows_affected, 1);
  EXPECT_EQ(Rows("SELECT 1 FROM t WHERE note = 'by ann'"), 1);

  auto none = Run("SELECT * FROM t WHERE id = %{id}", {{"id", json::Value::Int(9)}});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->rows.empty());

  auto bad = Run("SELECT * FROM missing_table", {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().error.Text().rfind("query: ", 0), 0u) << bad.error().error.Text();
  EXPECT_EQ(bad.error().log, "SEND_SQL: query failed");
  auto bad_exec = Run("DELETE FROM missing_table", {});
  ASSERT_FALSE(bad_exec.has_value());
  EXPECT_EQ(bad_exec.error().error.Text().rfind("exec: ", 0), 0u);
}

TEST_F(SqlRunSqliteTest, VariablesCannotChangeTheStatement) {
  Variables evil{{"name", json::Value::String("' OR '1'='1")},
                 {"id", json::Value::String("1 OR 1=1")},
                 {"note", json::Value::String("x'; DROP TABLE t; --")},
                 {"pat", json::Value::String("%' OR name LIKE '%")}};
  EXPECT_EQ(Rows("SELECT * FROM t WHERE name = '%{name}'", evil), 0);
  EXPECT_EQ(Rows("SELECT * FROM t WHERE id = %{id}", evil), 0);
  EXPECT_EQ(Rows("SELECT * FROM t WHERE name LIKE 'a%{pat}'", evil), 0);
  auto u = Run("UPDATE t SET note = '%{note}' WHERE id = 1", evil);
  ASSERT_TRUE(u.has_value()) << u.error().error.Text();
  EXPECT_EQ(u->rows_affected, 1);
  // The table is still there, and the value arrived as it was.
  auto q = Run("SELECT note FROM t ORDER BY id", {});
  ASSERT_TRUE(q.has_value()) << q.error().error.Text();
  ASSERT_EQ(q->rows.size(), 2u);
  EXPECT_EQ(q->rows[0].at("note"), userdb::Value(std::string("x'; DROP TABLE t; --")));
  EXPECT_EQ(q->rows[1].at("note"), userdb::Value(std::string("")));
}

TEST_F(SqlRunSqliteTest, OpenFailuresAndTheBackendsOwnFiles) {
  DSN gone{userdb::Driver::kSQLite, (dir_ / "absent.db").string()};
  auto r = RunSqlStatement(gone, BindRunVariables("SELECT 1", {}, gone.driver), {}, {});
  ASSERT_FALSE(r.has_value());
  const std::string& text = r.error().error.Text();
  EXPECT_TRUE(text.rfind("open db: ", 0) == 0 || text.rfind("ping: ", 0) == 0) << text;

  core::service::credentials::ReservedFiles reserved({}, {dsn_.conn_string});
  auto own = RunSqlStatement(dsn_, BindRunVariables("SELECT 1", {}, dsn_.driver), reserved, {});
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error().error.Text().rfind("open db: ", 0), 0u) << own.error().error.Text();
}

TEST(SqlStepTimeoutTest, PositiveSecondsElseSixty) {
  EXPECT_EQ(SqlStepTimeout(std::nullopt), std::chrono::seconds(60));
  EXPECT_EQ(SqlStepTimeout(0), std::chrono::seconds(60));
  EXPECT_EQ(SqlStepTimeout(-3), std::chrono::seconds(60));
  EXPECT_EQ(SqlStepTimeout(7), std::chrono::seconds(7));
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
