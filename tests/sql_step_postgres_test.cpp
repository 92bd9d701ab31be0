// The scenario SQL step's statements against the tests' own PostgreSQL server: run variables
// reach the database only as bound parameters, and the ping has its own time limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/workflow/engine/steps/sql_run.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/postgres.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using namespace std::chrono_literals;
using context::runtime::Variables;
using core::service::credentials::DSN;

class PostgresEnv : public ::testing::Environment {
 public:
  void SetUp() override { vorn::testing::StartPostgres(); }
  void TearDown() override { vorn::testing::StopPostgres(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PostgresEnv);

class SqlStepPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dsn_ = DSN{userdb::Driver::kPostgres, vorn::testing::PostgresURL()};
    table_ = "sql_step_" + std::to_string(getpid());
    for (std::string seed :
         {"DROP TABLE IF EXISTS " + table_,
          "CREATE TABLE " + table_ + " (id INTEGER PRIMARY KEY, name TEXT, note TEXT)",
          "INSERT INTO " + table_ + " VALUES (1, 'ann', ''), (2, 'bob', '')"}) {
      auto r = Run(seed, {});
      ASSERT_TRUE(r.has_value()) << r.error().error.Text();
    }
  }
  void TearDown() override { (void)Run("DROP TABLE IF EXISTS " + table_, {}); }

  tl::expected<SqlRunResult, SqlStepFailure> Run(std::string_view sql, const Variables& vars,
                                                 SqlRunLimits limits = {}) {
    return RunSqlStatement(dsn_, BindRunVariables(sql, vars, dsn_.driver), {}, limits);
  }
  // `sql` with each "@T" naming the test's table.
  std::string T(std::string_view sql) const {
    std::string s(sql);
    for (auto at = s.find("@T"); at != std::string::npos; at = s.find("@T", at + table_.size())) {
      s.replace(at, 2, table_);
    }
    return s;
  }
  int64_t Rows(std::string_view sql, const Variables& vars) {
    auto r = Run(T(sql), vars);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().error.Text());
    return r ? static_cast<int64_t>(r->rows.size()) : -1;
  }

  DSN dsn_;
  std::string table_;
};

TEST_F(SqlStepPostgresTest, BoundVariablesKeepTheirKind) {
  Variables vars{{"id", json::Value::Int(2)},
                 {"name", json::Value::String("ann")},
                 {"n", json::Value::Number("1.5")}};
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE id = %{id} OR name = '%{name}'", vars), 2);
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE id = '%{id}'", vars), 1);  // as the quoted literal reads
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE name LIKE '%{name}%' AND id < %{n} + 1", vars), 1);
  auto ins =
      Run(T("INSERT INTO @T VALUES (%{id} + 1, 'c''%{name}', 'x') RETURNING id, name"), vars);
  ASSERT_TRUE(ins.has_value()) << ins.error().error.Text();
  EXPECT_TRUE(ins->query);
  ASSERT_EQ(ins->rows.size(), 1u);
  EXPECT_EQ(ins->rows[0].at("id"), userdb::Value(int64_t{3}));
  EXPECT_EQ(ins->rows[0].at("name"), userdb::Value(std::string("c'ann")));
}

TEST_F(SqlStepPostgresTest, VariablesCannotChangeTheStatement) {
  Variables evil{{"name", json::Value::String("' OR '1'='1")},
                 {"id", json::Value::String("1 OR 1=1")},
                 {"note", json::Value::String(T("x'; DROP TABLE @T; --"))},
                 {"pat", json::Value::String("%' OR name LIKE '%")},
                 {"e", json::Value::String(T("\\'; DELETE FROM @T; --"))}};
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE name = '%{name}'", evil), 0);
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE name LIKE 'a%{pat}'", evil), 0);
  EXPECT_EQ(Rows("SELECT * FROM @T WHERE name = E'%{e}'", evil), 0);
  auto as_int = Run(T("SELECT * FROM @T WHERE id = %{id}"), evil);
  ASSERT_FALSE(as_int.has_value());  // the text is no integer: refused, not run as SQL
  EXPECT_EQ(as_int.error().error.Text().rfind("query: ", 0), 0u) << as_int.error().error.Text();

  auto u = Run(T("UPDATE @T SET note = '%{note}' WHERE id = 1"), evil);
  ASSERT_TRUE(u.has_value()) << u.error().error.Text();
  EXPECT_FALSE(u->query);
  EXPECT_EQ(u->rows_affected, 1);
  auto q = Run(T("SELECT note FROM @T ORDER BY id"), {});
  ASSERT_TRUE(q.has_value()) << q.error().error.Text();
  ASSERT_EQ(q->rows.size(), 2u);
  EXPECT_EQ(q->rows[0].at("note"), userdb::Value(T("x'; DROP TABLE @T; --")));
}

// The rows a query keeps for the run are bounded in number and in bytes: past either bound the
// step fails, its memory bounded, and nothing is kept.
TEST_F(SqlStepPostgresTest, KeptRowsAreBounded) {
  struct Case {
    std::string sql;
    std::string error;
  } cases[] = {
      {"SELECT g FROM generate_series(1, 100001) g",
       "scan: query result too large: more than 100000 rows to hold"},
      {"SELECT g, repeat('x', 65536) AS w FROM generate_series(1, 2000) g",
       "scan: query result too large: more than 32 MiB of rows to hold"},
  };
  for (const auto& c : cases) {
    tl::expected<SqlRunResult, SqlStepFailure> r;
    auto cost = vorn::testing::CostOf([&] { r = Run(c.sql, {}); });
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().error.Text(), c.error);
    EXPECT_EQ(r.error().log, "SEND_SQL: scan rows failed");
    EXPECT_LT(cost.heap_growth, 80 * vorn::testing::kMiB) << c.sql;
  }
  EXPECT_EQ(Rows("SELECT g FROM generate_series(1, 100000) g", {}), 100000);
}

TEST_F(SqlStepPostgresTest, PingOfASilentServerEndsAtItsLimit) {
  vorn::testing::SilentServer silent;
  DSN dsn{userdb::Driver::kPostgres,
          "postgres://u@127.0.0.1:" + std::to_string(silent.Port()) + "/x"};
  SqlRunLimits limits;
  limits.ping = 300ms;
  auto r = RunSqlStatement(dsn, BindRunVariables("SELECT 1", {}, dsn.driver), {}, limits);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().error.Text(), "ping: context deadline exceeded");
  EXPECT_EQ(r.error().log, "SEND_SQL: ping failed");
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
