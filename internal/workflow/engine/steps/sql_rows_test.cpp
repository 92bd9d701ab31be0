#include "internal/workflow/engine/steps/sql_rows.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using core::service::sql::SqlRow;
using models::DataBindingRuleDto;

DataBindingRuleDto Rule(std::optional<std::string> column, std::optional<std::string> property = {},
                        std::optional<bool> enabled = {}) {
  DataBindingRuleDto r;
  r.column_name = std::move(column);
  r.property_name = std::move(property);
  r.enabled = enabled;
  return r;
}

const std::vector<SqlRow> kRows = {
    {{"id", int64_t{1}}, {"name", std::string("ann")}, {"score", 2.5}},
    {{"id", int64_t{2}}, {"name", userdb::Null{}}, {"score", true}},
};

TEST(SqlRowsTest, RowsWholeOrByRules) {
  struct Case {
    const char* name;
    std::optional<std::string> result_property;
    std::optional<std::vector<DataBindingRuleDto>> rules;
    std::string want_name;
    const char* want;
  } cases[] = {
      {"whole rows", " %{ rows } ", std::nullopt, "rows",
       R"([{"id":1,"name":"ann","score":2.5},{"id":2,"name":null,"score":true}])"},
      {"empty rule list", "rows", std::vector<DataBindingRuleDto>{}, "rows",
       R"([{"id":1,"name":"ann","score":2.5},{"id":2,"name":null,"score":true}])"},
      {"renamed", "out", std::vector{Rule("id", "%{userId}"), Rule(" name ")}, "out",
       R"([{"name":"ann","userId":1},{"name":null,"userId":2}])"},
      {"disabled only", "out", std::vector{Rule("id", "x", false)}, "out", R"([{},{}])"},
      {"letter case differs", "out", std::vector{Rule("ID")}, "out", R"([{},{}])"},
      {"later rule wins", "out", std::vector{Rule("id", "k"), Rule("name", "k")}, "out",
       R"([{"k":"ann"},{"k":null}])"},
      {"no result property", std::nullopt, std::nullopt, "", "[]"},
      {"empty reference", "%{}", std::nullopt, "", "[]"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> prop;
    if (c.result_property) prop = *c.result_property;
    auto got = SelectRowsForContext(prop, c.rules, kRows);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->name, c.want_name) << c.name;
    EXPECT_EQ(json::Serialize(got->value, json::KeyOrder::kSortedDeep), c.want) << c.name;
  }
  auto empty = SelectRowsForContext("rows", std::nullopt, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(json::Serialize(empty->value), "[]");
}

TEST(SqlRowsTest, WarningsOncePerStep) {
  auto got = SelectRowsForContext("out",
                                  std::vector{Rule(std::nullopt), Rule(std::nullopt), Rule("ID"),
                                              Rule("  "), Rule("id", "%{ }")},
                                  kRows);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->warnings.size(), 4u);  // nameless once, ID once, the empty key once per row
  EXPECT_EQ(got->warnings[0].message, "SEND_SQL binding: rule without columnName");
  EXPECT_EQ(got->warnings[1].message,
            "SEND_SQL binding: column not found in query result (check name and case)");
  EXPECT_EQ(got->warnings[1].column, "ID");
  EXPECT_EQ(got->warnings[1].result_columns, (std::vector<std::string>{"id", "name", "score"}));
  EXPECT_EQ(got->warnings[2].message, "SEND_SQL binding: empty property key after normalize");
  EXPECT_EQ(got->warnings[3].column, "id");
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
