#include "internal/workflow/engine/steps/sql_statement.hpp"

#include <gtest/gtest.h>

#include "internal/core/repository/credentials/repository.hpp"
#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/workflow/engine/steps/sql_run.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using context::runtime::Variables;
using userdb::Driver;
using userdb::Param;

Variables RunVars() {
  json::Value obj = json::Value::MakeObject();
  obj.Set("a", json::Value::Int(1));
  return {{"id", json::Value::Int(42)},
          {"name", json::Value::String("O'Brien")},
          {"evil", json::Value::String("x'; DROP TABLE t; --")},
          {"f", json::Value::Number("2.5")},
          {"b", json::Value::Bool(true)},
          {"obj", obj},
          {"nul", json::Value()}};
}

TEST(SqlStatementTest, PlaceholdersBecomeBoundParameters) {
  struct Case {
    Driver driver;
    const char* sql;
    const char* text;
    std::vector<Param> params;
    bool unresolved;
  } cases[] = {
      {Driver::kPostgres,
       "  SELECT * FROM t WHERE id = %{id}\n",
       "SELECT * FROM t WHERE id = $1",
       {int64_t{42}},
       false},
      {Driver::kSQLite,
       "SELECT * FROM t WHERE id = %{ id }",
       "SELECT * FROM t WHERE id = ?1",
       {int64_t{42}},
       false},
      {Driver::kPostgres,
       "UPDATE t SET note = %{evil} WHERE id = %{id}",
       "UPDATE t SET note = $1 WHERE id = $2",
       {std::string("x'; DROP TABLE t; --"), int64_t{42}},
       false},
      // A whole quoted text is the marker, bound as text.
      {Driver::kPostgres,
       "SELECT 1 WHERE name = '%{name}'",
       "SELECT 1 WHERE name = $1",
       {std::string("O'Brien")},
       false},
      {Driver::kSQLite,
       "SELECT 1 WHERE id = '%{id}'",
       "SELECT 1 WHERE id = ?1",
       {std::string("42")},
       false},
      // Inside a longer text the literal is split into a concatenation.
      {Driver::kPostgres,
       "SELECT 1 WHERE name LIKE '%%{name}%'",
       "SELECT 1 WHERE name LIKE ('%' || CAST($1 AS TEXT) || '%')",
       {std::string("O'Brien")},
       false},
      {Driver::kSQLite,
       "SELECT 'it''s %{name}' || '%{id}%{b}'",
       "SELECT ('it''s ' || CAST(?1 AS TEXT)) || (CAST(?2 AS TEXT) || CAST(?3 AS TEXT))",
       {std::string("O'Brien"), std::string("42"), std::string("true")},
       false},
      {Driver::kPostgres,
       R"(SELECT E'a\'%{id}')",
       R"(SELECT (E'a\'' || CAST($1 AS TEXT)))",
       {std::string("42")},
       false},
      // Values keep their kind; lists and objects go as their JSON text.
      {Driver::kPostgres,
       "SELECT %{f}, %{b}, %{obj}",
       "SELECT CAST($1 AS DOUBLE PRECISION), $2, $3",
       {2.5, true, std::string(R"({"a":1})")},
       false},
      {Driver::kSQLite,
       "SELECT %{f}, %{b}, %{obj}",
       "SELECT ?1, ?2, ?3",
       {2.5, true, std::string(R"({"a":1})")},
       false},
      // Names the run does not have, or holds null, stay as written.
      {Driver::kPostgres,
       "SELECT %{id}, %{missing}, %{nul}, '%{missing}'",
       "SELECT $1, %{missing}, %{nul}, '%{missing}'",
       {int64_t{42}},
       true},
      // Comments, quoted names, dollar-quoted bodies and other prefixed literals are not touched.
      {Driver::kPostgres,
       "SELECT 1 -- %{id}\n, %{id}",
       "SELECT 1 -- %{id}\n, $1",
       {int64_t{42}},
       true},
      {Driver::kPostgres,
       "/* a /* %{id} */ %{id} */ SELECT 1",
       "/* a /* %{id} */ %{id} */ SELECT 1",
       {},
       true},
      {Driver::kPostgres,
       R"(SELECT "%{id}", $$ %{id} $$, $q$'%{id}'$q$, X'%{id}', U&'%{id}')",
       R"(SELECT "%{id}", $$ %{id} $$, $q$'%{id}'$q$, X'%{id}', U&'%{id}')",
       {},
       true},
      {Driver::kSQLite,
       "SELECT `%{id}`, [%{id}] FROM t",
       "SELECT `%{id}`, [%{id}] FROM t",
       {},
       true},
      // A marker never joins a name or takes in following digits.
      {Driver::kPostgres,
       "SELECT %{id}5, x%{id}",
       "SELECT $1 5, x $2",
       {int64_t{42}, int64_t{42}},
       false},
      // Not placeholders.
      {Driver::kPostgres, "SELECT '%{}' , 5 %{ ", "SELECT '%{}' , 5 %{", {}, true},
      // An unclosed literal is left as it is.
      {Driver::kPostgres,
       "SELECT %{id}, 'open %{id}",
       "SELECT $1, 'open %{id}",
       {int64_t{42}},
       true},
  };
  Variables vars = RunVars();
  for (const auto& c : cases) {
    BoundStatement got = BindRunVariables(c.sql, vars, c.driver);
    EXPECT_EQ(got.text, c.text) << c.sql;
    EXPECT_EQ(got.params, c.params) << c.sql;
    EXPECT_EQ(got.unresolved, c.unresolved) << c.sql;
  }

  for (const std::optional<Variables>& none :
       {std::optional<Variables>(), std::optional(Variables{})}) {
    BoundStatement got = BindRunVariables(" SELECT %{id} ", none, Driver::kPostgres);
    EXPECT_EQ(got.text, "SELECT %{id}");
    EXPECT_TRUE(got.params.empty());
    EXPECT_TRUE(got.unresolved);
  }
}

// The values bound into one statement are bounded together: 2000 placeholders of a 1 MiB variable,
// bare or inside a literal, stop the binding at the bound, and the statement is not run.
TEST(SqlStatementTest, BoundValuesAreBounded) {
  Variables vars{{"big", json::Value::String(std::string(size_t{1} << 20, 'x'))}};
  std::string bare = "SELECT 1", quoted = "SELECT 'a";
  for (int i = 0; i < 2000; ++i) {
    bare += ", %{big}";
    quoted += "%{big}";
  }
  quoted += "'";
  for (const std::string& sql : {bare, quoted}) {
    BoundStatement got;
    const size_t grew = vorn::testing::PeakHeapGrowth(
        [&] { got = BindRunVariables(sql, vars, Driver::kPostgres); });
    ASSERT_TRUE(got.error) << sql.substr(0, 20);
    EXPECT_TRUE(got.error->Is(text::kErrFilledTooLarge));
    EXPECT_EQ(got.error->Text(), "text too large once filled: more than 32 MiB of bound values");
    EXPECT_LT(grew, 48 * vorn::testing::kMiB);
  }
  auto ran = RunSqlStatement({Driver::kSQLite, ":memory:"},
                             BindRunVariables(bare, vars, Driver::kSQLite), {}, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().log, "SEND_SQL: bind failed");
}

TEST(SqlStatementTest, LoggedTextIsTrimmedAndCut) {
  EXPECT_EQ(SqlForLog("  SELECT %{id}\n"), "SELECT %{id}");
  std::string e2048;
  for (int i = 0; i < 2048; ++i) e2048 += "é";
  EXPECT_EQ(SqlForLog(e2048), e2048);
  EXPECT_EQ(SqlForLog(e2048 + "éx"), e2048 + "…(truncated)");
}

class SqlCredentialsTest : public core::repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repo_ = std::make_unique<core::repository::credentials::Repository>(db_);
  }
  int64_t Add(int64_t owner, std::string name, std::string url) {
    core::model::credentials::ConnectionCredentialsEntity c;
    c.name = std::move(name);
    c.user_id = owner;
    c.author_id = owner;
    c.properties = core::model::StringMap{{"url", std::move(url)}, {"login", "u"}};
    EXPECT_TRUE(repo_->Insert(c));
    return c.id;
  }
  std::unique_ptr<core::repository::credentials::Repository> repo_;
};

TEST_F(SqlCredentialsTest, OwnedOrSharedCredentialsOnly) {
  int64_t own = Add(1, "own", "sqlite:///tmp/x.db");
  int64_t other = Add(2, "other", "postgres://h:5432/db");
  int64_t bad = Add(1, "bad", "mysql://h/db");

  auto ok = ConnectionForScenario(*repo_, own, 1);
  ASSERT_TRUE(ok.has_value()) << ok.error().error.Text();
  EXPECT_EQ(ok->driver, userdb::Driver::kSQLite);

  auto forbidden = ConnectionForScenario(*repo_, other, 1);
  ASSERT_FALSE(forbidden.has_value());
  EXPECT_EQ(forbidden.error().error.Text(), fmt::format("forbidden credentials {}", other));
  EXPECT_EQ(forbidden.error().log, "SEND_SQL: forbidden credentials");

  ASSERT_TRUE(repo_->ReplaceShares(other, {1}));
  auto shared = ConnectionForScenario(*repo_, other, 1);
  ASSERT_TRUE(shared.has_value()) << shared.error().error.Text();
  EXPECT_EQ(shared->driver, userdb::Driver::kPostgres);
  EXPECT_NE(shared->conn_string.find("u@"), std::string::npos);

  auto missing = ConnectionForScenario(*repo_, 99, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error.Text(), "connection credentials 99 not found");

  auto dsn = ConnectionForScenario(*repo_, bad, 1);
  ASSERT_FALSE(dsn.has_value());
  EXPECT_EQ(dsn.error().error.Text().rfind("dsn: ", 0), 0u) << dsn.error().error.Text();
  EXPECT_EQ(dsn.error().log, "SEND_SQL: DSN normalize failed");
}

TEST_F(SqlCredentialsTest, RepositoryFailuresAreWrapped) {
  struct Failing : core::repository::credentials::Repository {
    using Repository::Repository;
    Result<bool> IsSharedWith(int64_t, int64_t) override { return Fail("db gone"); }
  };
  Failing failing(db_);
  int64_t other = Add(2, "other", "postgres://h/db");
  auto r = ConnectionForScenario(failing, other, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().error.Text(), "share check: db gone");
  // The owner's own credentials need no share check.
  EXPECT_TRUE(ConnectionForScenario(failing, other, 2).has_value());

  db_->Close();
  auto closed = ConnectionForScenario(*repo_, other, 2);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().error.Text().rfind("credentials: ", 0), 0u)
      << closed.error().error.Text();
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
