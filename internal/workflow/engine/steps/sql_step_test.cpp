#include "internal/workflow/engine/steps/sql_step.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {
namespace {

class SqlStepTest : public core::repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    ASSERT_TRUE(db_->Exec("INSERT INTO users (login) VALUES ('owner'), ('other')"));
    lines_ = std::make_shared<core::LineCapture>();
    logger_ = std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kJson, lines_);
    deps_.creds = std::make_shared<core::repository::credentials::Repository>(db_);
    deps_.scenarios = std::make_shared<core::repository::scenarios::Repository>(db_);
    deps_.store = std::make_shared<context::runtime::Store>();
    deps_.log = logger_.get();

    core::model::scenarios::ScenarioEntity s;
    s.Name = "sc";
    s.UserID = s.AuthorID = 1;
    s.Status = "CREATED";
    ASSERT_TRUE(deps_.scenarios->InsertScenario(s));
    scenario_ = s.ID;

    std::string target = (dir_ / "target.db").string();
    std::ofstream(target).flush();
    core::model::credentials::ConnectionCredentialsEntity c;
    c.name = "target";
    c.user_id = c.author_id = 2;  // someone else's
    c.properties = core::model::StringMap{{"url", "jdbc:sqlite:" + target}};
    ASSERT_TRUE(deps_.creds->Insert(c));
    cred_ = c.id;

    deps_.store->Start(scenario_);
    deps_.store->MergeVariables(
        scenario_, {{"name", json::Value::String("' OR '1'='1")}, {"id", json::Value::Int(2)}});
  }

  Status Run(std::string sql, std::optional<std::string> result = std::nullopt,
             std::optional<std::vector<models::DataBindingRuleDto>> rules = std::nullopt) {
    models::SendSqlPropertiesDto p;
    p.connection_credentials_id = cred_;
    p.sql = std::move(sql);
    p.result_property = std::move(result);
    p.binding_rules = std::move(rules);
    return SqlStep(deps_).Execute({}, scenario_, "n1", p);
  }
  std::string Var(std::string_view name) {
    auto vars = deps_.store->GetContextMap(scenario_);
    auto it = vars->find(std::string(name));
    return it == vars->end() ? "<none>" : json::Serialize(it->second, json::KeyOrder::kSortedDeep);
  }

  std::shared_ptr<core::LineCapture> lines_;
  std::unique_ptr<log::Logger> logger_;
  SqlStepDeps deps_;
  int64_t scenario_ = 0;
  int64_t cred_ = 0;
};

TEST_F(SqlStepTest, SharedCredentialsRowsAndStatements) {
  auto st = Run("CREATE TABLE t (id INTEGER, name TEXT)");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), fmt::format("SEND_SQL n1: forbidden credentials {}", cred_));
  EXPECT_TRUE(lines_->Has("SEND_SQL: forbidden credentials", {"\"credentialId\":"}));

  ASSERT_TRUE(deps_.creds->ReplaceShares(cred_, {1}));
  ASSERT_TRUE(Run("CREATE TABLE t (id INTEGER, name TEXT)"));
  ASSERT_TRUE(Run("INSERT INTO t VALUES (1, 'ann'), (2, 'bob')", "%{ignored}"));
  EXPECT_EQ(Var("ignored"), "<none>");
  EXPECT_TRUE(lines_->Has("SEND_SQL EXEC completed", {"\"rowsAffected\":2"}));

  ASSERT_TRUE(Run("select id, name from t where id = %{id} or name = '%{name}'", "%{ rows }"));
  EXPECT_EQ(Var("rows"), R"([{"id":2,"name":"bob"}])");
  // The log holds the text as written, not the variables' values.
  EXPECT_TRUE(lines_->Has("SEND_SQL SELECT completed",
                          {"\"rowCount\":1", "\"resultProperty\":\"rows\"", "name = '%{name}'"}));
  EXPECT_EQ(lines_->All().find("OR '1'='1"), std::string::npos);

  models::DataBindingRuleDto rule;
  rule.column_name = "id";
  rule.property_name = "userId";
  ASSERT_TRUE(Run("SELECT id FROM t ORDER BY id", "rows", std::vector{rule}));
  EXPECT_EQ(Var("rows"), R"([{"userId":1},{"userId":2}])");
  ASSERT_TRUE(Run("SELECT id FROM t WHERE id > 5", "rows"));
  EXPECT_EQ(Var("rows"), "[]");

  // A placeholder of a name the run lacks reaches the database as written.
  ASSERT_TRUE(Run("SELECT '%{nope}' AS v", "rows"));
  EXPECT_EQ(Var("rows"), R"([{"v":"%{nope}"}])");
  EXPECT_TRUE(lines_->Has("SEND_SQL: unresolved placeholders", {"\"node\":\"n1\""}));

  st = Run("SELECT * FROM missing");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text().rfind("SEND_SQL n1: query: ", 0), 0u) << st.error().Text();
  EXPECT_TRUE(lines_->Has("SEND_SQL: query failed", {"\"driver\":\"sqlite\"", "\"sql\":"}));
}

// The rows a query keeps for the run are bounded; without a result property they are only
// counted, however many.
TEST_F(SqlStepTest, KeptRowsAreBoundedAndUnkeptOnesCounted) {
  ASSERT_TRUE(deps_.creds->ReplaceShares(cred_, {1}));
  const std::string many =
      "WITH RECURSIVE g(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM g WHERE x < 150000) "
      "SELECT x FROM g";
  auto st = Run(many, "rows");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(),
            "SEND_SQL n1: scan: query result too large: more than 100000 rows to hold");
  EXPECT_EQ(Var("rows"), "<none>");
  ASSERT_TRUE(Run(many));
  EXPECT_TRUE(lines_->Has("SEND_SQL SELECT completed", {"\"rowCount\":150000"}));
}

TEST_F(SqlStepTest, RefusalsBeforeTheDatabase) {
  models::SendSqlPropertiesDto p;
  EXPECT_EQ(SqlStep({}).Execute({}, scenario_, "n1", p).error().Text(),
            "SEND_SQL: executor is not configured");
  EXPECT_EQ(SqlStep(deps_).Execute({}, scenario_, "n1", p).error().Text(),
            "SEND_SQL n1: connectionCredentialsId is required");
  p.connection_credentials_id = cred_;
  p.sql = "  \n";
  EXPECT_EQ(SqlStep(deps_).Execute({}, scenario_, "n1", p).error().Text(),
            "SEND_SQL n1: sql is required");
  p.sql = "SELECT 1";
  EXPECT_EQ(SqlStep(deps_).Execute({}, 999, "n1", p).error().Text(),
            "SEND_SQL n1: scenario 999 not found");
  p.connection_credentials_id = 777;
  EXPECT_EQ(SqlStep(deps_).Execute({}, scenario_, "n1", p).error().Text(),
            "SEND_SQL n1: connection credentials 777 not found");
  EXPECT_TRUE(lines_->Has("SEND_SQL: credentials not found"));
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
