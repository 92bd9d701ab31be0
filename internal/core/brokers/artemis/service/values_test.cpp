#include "internal/core/brokers/artemis/service/values.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "internal/core/brokers/artemis/service/address_service.hpp"
#include "internal/core/brokers/artemis/service/client_service.hpp"
#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::artemis {
namespace {

json::Value J(const char* text) { return *json::Parse(text); }

// The names errors give the type of an unexpected answer.
TEST(ArtemisValuesTest, DecodedTypeNames) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"null", "<nil>"},    {"true", "bool"},          {"-1.5", "float64"},
      {R"("x")", "string"}, {"[1]", "[]interface {}"}, {R"({"a":1})", "map[string]interface {}"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(client::DecodedTypeName(J(text)), name) << text;
}

TEST(ArtemisValuesTest, ObjectNames) {
  auto p = ParseObjectName(
      R"(org.apache.activemq.artemis:broker="0.0.0.0",component=addresses,address="a,b",)"
      R"(queue="say \"hi\"")");
  EXPECT_EQ(p["broker"], "0.0.0.0");
  EXPECT_EQ(p["component"], "addresses");
  EXPECT_EQ(p["address"], "a,b");
  EXPECT_EQ(p["queue"], "say \"hi");  // an escaped quote at the very end goes with the quotes
  EXPECT_TRUE(ParseObjectName("no-colon").empty());
  EXPECT_TRUE(ParseObjectName("domain:").empty());
  EXPECT_EQ(ParseObjectName(R"(d:k="unterminated)")["k"], "unterminated");
}

TEST(ArtemisValuesTest, NumbersTextsAndFlags) {
  struct Case {
    const char* json;
    int64_t n;
    std::optional<int64_t> opt;
    std::string text;
  };
  const Case cases[] = {
      {"null", 0, std::nullopt, ""},
      {"3.9", 3, 3, "3.9"},
      {"-3.9", -3, -3, "-3.9"},
      {"1000000", 1000000, 1000000, "1e+06"},
      {"123456", 123456, 123456, "123456"},
      {"\"42\"", 42, 42, "42"},
      {"\"x\"", 0, std::nullopt, "x"},
      {"\"99999999999999999999\"", INT64_MAX, std::nullopt, "99999999999999999999"},
      {"true", 0, std::nullopt, "true"},
      {"[1]", 0, std::nullopt, "[1]"},
  };
  for (const auto& c : cases) {
    json::Value v = J(c.json);
    EXPECT_EQ(Int64FromAny(&v), c.n) << c.json;
    EXPECT_EQ(AsInt64Ptr(&v), c.opt) << c.json;
    EXPECT_EQ(ValueText(&v), c.text) << c.json;
  }
  json::Value t = J(R"("TRUE")"), one = J(R"("1")"), yes = J(R"("yes")"), num = J("1");
  EXPECT_TRUE(BoolRule(&t));
  EXPECT_TRUE(BoolRule(&one));
  EXPECT_FALSE(BoolRule(&yes));
  EXPECT_FALSE(BoolRule(&num));
  EXPECT_EQ(OptionalQueryValue(" abc "), "abc");
  EXPECT_FALSE(OptionalQueryValue("NULL"));
  EXPECT_FALSE(OptionalQueryValue("Undefined"));
  EXPECT_FALSE(OptionalQueryValue(" "));
  Attributes m = {{"messagecount", J("5")}};
  EXPECT_EQ(Int64FromAny(GetMapValue(m, {"MessageCount", "messageCount"})), 5);
}

TEST(ArtemisValuesTest, PagesWithCheckedArithmetic) {
  std::vector<int> items(51);
  int64_t pages = 0;
  EXPECT_EQ(Paginate(items, 3, 25, pages).size(), 1u);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(Paginate(items, 0, 0, pages).size(), 25u);
  EXPECT_TRUE(Paginate(items, 4, 25, pages).empty());
  EXPECT_EQ(pages, 3);
  // A page whose first index does not fit in 64 bits is past the end, not a wrapped index.
  EXPECT_TRUE(Paginate(items, INT64_MAX, INT64_MAX / 2, pages).empty());
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(Paginate(std::vector<int>{}, 1, 25, pages).empty());
  EXPECT_EQ(pages, 0);
}

TEST(ArtemisValuesTest, RoutingTypesPlaceholdersRowsAndDestinations) {
  json::Value text = J(R"("anycast, multicast")"), number = J("3"), list = J(R"(["a",null,1])");
  EXPECT_EQ(*ParseRoutingTypesFromAny(&text), (std::vector<std::string>{"ANYCAST", "MULTICAST"}));
  EXPECT_FALSE(ParseRoutingTypesFromAny(&number));
  EXPECT_EQ(*ParseRoutingTypesFromAny(&list), (std::vector<std::string>{"A", "1"}));
  EXPECT_EQ(ParseRoutingTypesArg({"ANYCAST", "", "MULTICAST"}), "ANYCAST,MULTICAST");

  // One pass: a value put in is not filled again, whatever the keys' order.
  EXPECT_EQ(
      ReplaceMessagePlaceholders("{{a}} ${b} {{c}}", {{"a", "{{c}}"}, {"b", "B"}, {"c", "C"}}),
      "{{c}} B C");
  EXPECT_EQ(ReplaceMessagePlaceholders("{{z}}", {}), "{{z}}");

  auto row = MessageFromRow(J(R"({"messageID":7.0,"text":"hello","size":0,"timestamp":0,)"
                              R"("durable":"TRUE","StringProperties":{"k":"v"},)"
                              R"("IntProperties":{"k":1000000},"LongProperties":{}})"));
  EXPECT_EQ(row.id, 7);
  EXPECT_EQ(row.size, 5);
  EXPECT_FALSE(row.timestamp);
  EXPECT_TRUE(*row.durable);
  EXPECT_EQ(row.headers->at("k"), "v");  // the later map wins
  EXPECT_EQ(*ParseSizeQuery("-5"), -5);
  EXPECT_FALSE(*ParseSizeQuery(""));
  EXPECT_FALSE(ParseSizeQuery("5x"));

  EXPECT_EQ(SplitDestination("orders::orders.q::x"),
            (std::pair<std::string, std::string>{"orders", "orders.q::x"}));
  EXPECT_EQ(SplitDestination("orders"), (std::pair<std::string, std::string>{"orders", ""}));
}

}  // namespace
}  // namespace vorn::artemis
