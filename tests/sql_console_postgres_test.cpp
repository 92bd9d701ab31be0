// The SQL console end to end against the tests' own PostgreSQL server: a stored credential, its
// URL completed with the stored login, queries, statements, paging, failures and time limits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "internal/core/service/credentials/service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/core/service/sql/service.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/postgres.hpp"

namespace vorn::core::service::sql {
namespace {

using namespace std::chrono_literals;

class PostgresEnv : public ::testing::Environment {
 public:
  void SetUp() override { vorn::testing::StartPostgres(); }
  void TearDown() override { vorn::testing::StopPostgres(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PostgresEnv);

class SqlConsolePostgresTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    repo_ = std::make_shared<repository::credentials::Repository>(db_);
    creds_ = std::make_unique<credentials::Service>(repo_, users_, user_, *logger_);
    svc_ = std::make_unique<Service>(repo_, user_);
    models::ConnectionCredentialsDto dto;
    dto.name = "pg";
    // The JDBC form with the login stored apart from the URL.
    dto.properties.emplace();
    dto.properties->url = fmt::format("jdbc:postgresql://127.0.0.1:{}/postgres?sslmode=disable",
                                     vorn::testing::PostgresPort());
    dto.properties->login = "postgres";
    dto.properties->password = "unused-by-trust";
    auto c = creds_->Create(dto);
    ASSERT_TRUE(c) << c.error().Text();
    cred_ = c->id;
  }

  Result<service::sql::SqlResult> Run(std::string sql, std::optional<int64_t> page = std::nullopt,
                                     std::optional<int64_t> per_page = std::nullopt) {
    models::ExecuteSqlRequest req;
    req.credential_id = cred_;
    req.sql = std::move(sql);
    return svc_->ExecuteSqlAndGetResult(req, page, per_page);
  }

  std::shared_ptr<repository::credentials::Repository> repo_;
  std::unique_ptr<credentials::Service> creds_;
  std::unique_ptr<Service> svc_;
  int64_t cred_ = 0;
};

TEST_F(SqlConsolePostgresTest, QueriesStatementsAndPaging) {
  auto verified = creds_->Verify(cred_);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->properties.last_status, "VALID") << *verified->properties.last_error_text;

  auto ddl = Run(
      "DROP TABLE IF EXISTS console_items; "
      "CREATE TABLE console_items (id serial PRIMARY KEY, name text, price numeric, "
      "raw bytea, at timestamptz)");
  ASSERT_TRUE(ddl);
  ASSERT_FALSE(ddl->error) << *ddl->error;

  auto insert = Run(
      "INSERT INTO console_items (name, price, raw, at) SELECT 'item ' || g, g * 1.5, "
      "'\\x0102'::bytea, '2024-05-06 07:08:09.5+00' FROM generate_series(1, 45) g");
  ASSERT_TRUE(insert);
  ASSERT_FALSE(insert->error) << *insert->error;
  EXPECT_EQ(insert->total_rows, 45);
  EXPECT_TRUE(insert->rows && insert->rows->empty());
  EXPECT_FALSE(insert->meta);

  auto page3 = Run("  select id, name, price, raw, at from console_items order by id", 3, 20);
  ASSERT_TRUE(page3);
  ASSERT_FALSE(page3->error) << *page3->error;
  EXPECT_EQ(page3->total_rows, 45);
  EXPECT_EQ(page3->page_count, 3);
  ASSERT_TRUE(page3->rows);
  ASSERT_EQ(page3->rows->size(), 5u);
  auto row = json::Encode((*page3->rows)[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, "{\"at\":\"2024-05-06T07:08:09.5Z\",\"id\":41,\"name\":\"item 41\","
                  "\"price\":\"61.5\",\"raw\":\"AQI=\"}");
  std::vector<std::string> types;
  for (const auto& m : *page3->meta) types.push_back(*m.column_name + ":" + *m.column_type);
  EXPECT_EQ(types, (std::vector<std::string>{"id:INT4", "name:TEXT", "price:NUMERIC",
                                             "raw:BYTEA", "at:TIMESTAMPTZ"}));

  auto beyond = Run("SELECT id FROM console_items", 4, 20);
  ASSERT_TRUE(beyond);
  EXPECT_FALSE(beyond->rows);
  EXPECT_EQ(beyond->page_count, 3);

  auto returning = Run("UPDATE console_items SET name = 'x' WHERE id <= 2 RETURNING id");
  ASSERT_TRUE(returning);
  EXPECT_EQ(returning->total_rows, 2);
  EXPECT_EQ(returning->meta->size(), 1u);

  auto failed = Run("SELECT nosuch FROM console_items");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "ERROR: column \"nosuch\" does not exist (SQLSTATE 42703)");
  EXPECT_FALSE(failed->rows);

  // Floating-point values that JSON has no number for leave the rows readable.
  auto odd = Run("SELECT 'NaN'::float8 AS n, 'Infinity'::float8 AS up, '-Infinity'::float4 AS down");
  ASSERT_TRUE(odd);
  ASSERT_FALSE(odd->error) << *odd->error;
  EXPECT_EQ(*json::Encode(*odd->rows),
            "[{\"down\":\"-Infinity\",\"n\":\"NaN\",\"up\":\"Infinity\"}]");
}

// A query's rows are held up to a bound in rows and in bytes, however the page is asked for: past
// it the answer is an error, reached in bounded memory. A small page of the same result answers.
TEST_F(SqlConsolePostgresTest, HeldRowsAreBounded) {
  const std::string many = "SELECT g FROM generate_series(1, 100001) g";
  const std::string wide = "SELECT g, repeat('x', 65536) AS w FROM generate_series(1, 2000) g";
  const std::string hint = " to hold; ask for it by pages (perPage) or narrow the query";
  struct Case {
    std::string sql;
    std::optional<int64_t> per_page;
    std::string error;
  } cases[] = {
      {many, std::nullopt, "query result too large: more than 100000 rows" + hint},
      {many, 200000, "query result too large: more than 100000 rows" + hint},
      {wide, std::nullopt, "query result too large: more than 32 MiB of rows" + hint},
  };
  for (const auto& c : cases) {
    Result<SqlResult> r;
    auto cost = vorn::testing::CostOf([&] { r = Run(c.sql, 1, c.per_page); });
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->error.value_or("no error"), c.error) << c.sql;
    EXPECT_FALSE(r->rows);
    EXPECT_LT(cost.heap_growth, 80 * vorn::testing::kMiB) << c.sql;
  }
  auto page = Run(many, 3, 20);
  ASSERT_TRUE(page);
  ASSERT_FALSE(page->error) << *page->error;
  EXPECT_EQ(page->total_rows, 100001);
  ASSERT_TRUE(page->rows);
  EXPECT_EQ(page->rows->size(), 20u);
  EXPECT_EQ(*json::Encode(page->rows->front()), "{\"g\":41}");
}

// A server's error that quotes the stored password: the console's answer and the log show it
// masked.
TEST_F(SqlConsolePostgresTest, AServerErrorQuotingThePasswordIsMasked) {
  auto failed = Run("SELECT 'unused-by-trust'::int");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error,
            "ERROR: invalid input syntax for type integer: \"********\" (SQLSTATE 22P02)");
  EXPECT_EQ(sink_->All().find("unused-by-trust"), std::string::npos) << sink_->All();
}

TEST_F(SqlConsolePostgresTest, TimeLimits) {
  svc_->SetLimitsForTest(500ms, 300ms);
  auto slow = Run("SELECT pg_sleep(20)");
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->error, "context deadline exceeded");

  // A server that never answers: the ping's limit ends the call before any statement.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  model::credentials::ConnectionCredentialsEntity silent;
  silent.name = "silent";
  silent.user_id = silent.author_id = 1;
  silent.properties = model::StringMap{
      {"url", fmt::format("postgres://u@127.0.0.1:{}/x", ntohs(addr.sin_port))}};
  ASSERT_TRUE(repo_->Insert(silent));
  models::ExecuteSqlRequest req;
  req.credential_id = silent.id;
  req.sql = "SELECT 1";
  auto r = svc_->ExecuteSqlAndGetResult(req, {}, {});
  close(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "context deadline exceeded");
}

}  // namespace
}  // namespace vorn::core::service::sql
