#include "internal/core/brokers/tarantool/lua.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorn::tarantool {
namespace {

TEST(LuaText, QuotingEscapesQuotesBackslashesAndEveryControlCharacter) {
  EXPECT_EQ(QuoteLuaString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(QuoteLuaString(""), "\"\"");
  EXPECT_EQ(QuoteLuaString("a\nb\r\x01\x7f"), R"("a\010b\013\001\127")");
  EXPECT_EQ(QuoteLuaString("\n1"), R"("\0101")");  // three digits: the next digit stays a digit
  EXPECT_EQ(EscapeLuaJSON(R"({"k":"a\"b"})"), R"({\"k\":\"a\\\"b\"})");
  EXPECT_EQ(LongBracket("x"), "[[x]]");
  EXPECT_EQ(LongBracket("a]]b]=]c"), "[==[a]]b]=]c]==]");
  EXPECT_EQ(LongBracket("\nx"), "[[\n\nx]]");
}

TEST(LuaText, ValuesAndTables) {
  auto lua = [](const Value& v) {
    auto r = ValueToLua(v);
    return r ? *r : "error: " + r.error().Text();
  };
  EXPECT_EQ(lua(Value()), "nil");
  EXPECT_EQ(lua(Value::Bool(true)), "true");
  EXPECT_EQ(lua(Value::Double(10)), "10");
  EXPECT_EQ(lua(Value::Double(2.5)), "2.5");
  EXPECT_EQ(lua(Value::Double(1000000)), "1e+06");
  EXPECT_EQ(lua(Value::Double(0.00001)), "1e-05");
  EXPECT_EQ(lua(Value::Int(9007199254740993)), "9007199254740993LL");
  EXPECT_EQ(lua(Value::Uint(18446744073709551615ull)), "18446744073709551615ULL");
  EXPECT_EQ(lua(Value::String("x\"y")), R"("x\"y")");
  EXPECT_EQ(lua(Value::List({Value::Int(1), Value::String("]]")})), R"({1, "]]"})");
  EXPECT_EQ(
      lua(Value::MakeMap({{Value::String("a b-c"), Value::MakeMap({{Value::Int(1), Value()}})}})),
      R"({["a b-c"] = {["1"] = nil}})");
  EXPECT_EQ(lua(Value::MakeMap({})), "{}");
  for (double bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_FALSE(ValueToLua(Value::List({Value::Double(bad)})));
    EXPECT_FALSE(ToJsonText(Value::Double(bad)));
  }
}

TEST(LuaText, ConversionsOfReturnedValues) {
  EXPECT_EQ(SafeLong(Value::Int(42)), 42);
  EXPECT_EQ(SafeLong(Value::Uint(300)), 300);
  EXPECT_EQ(SafeLong(Value::Double(7.0)), 7);
  EXPECT_EQ(SafeLong(Value::Double(-3.9)), -3);
  EXPECT_EQ(SafeLong(Value::String("  42abc")), 42);
  EXPECT_EQ(SafeLong(Value::String("abc")), 0);
  EXPECT_EQ(SafeLong(Value::Bool(true)), 0);
  EXPECT_EQ(SafeLong(Value::Uint(UINT64_MAX)), -1);
  Value::Map m;
  EXPECT_TRUE(CastToMap(Value::MakeMap({{Value::Int(1), Value::Int(5)}}), m));
  EXPECT_EQ(m.front().first.text(), "1");
  EXPECT_FALSE(CastToMap(Value::List(), m));
  EXPECT_EQ(EvalResultText({}), "");
  EXPECT_EQ(EvalResultText({Value::Int(1)}), "");
  EXPECT_EQ(EvalResultText({Value::List({Value::String("[1]")})}), "[1]");
  EXPECT_EQ(TextForm(Value::MakeMap(
                {{Value::String("b"), Value::String("x")}, {Value::String("a"), Value::Int(1)}})),
            "map[a:1 b:x]");
  // A map keyed by a map keyed by a map...: each key's text is made once, so the text of a
  // deep one (a server's answer may nest 64 levels) is made in the time of its length, not in a
  // time that triples with every level.
  Value nested = Value::MakeMap();
  std::string expected = "map[]";
  for (int level = 1; level <= 40; ++level) {
    nested = Value::MakeMap({{Value::String("b"), Value::Int(1)},
                             {std::move(nested), Value::Int(level)},
                             {Value::String("a"), Value::Int(2)}});
    expected = "map[a:2 b:1 " + expected + ":" + std::to_string(level) + "]";
  }
  EXPECT_EQ(TextForm(nested), expected);
  EXPECT_EQ(TextForm(Value::Double(1234567)), "1.234567e+06");
  EXPECT_EQ(TextForm(Value::Double(60)), "60");
  // JSON integers stay exact integers, beyond 2^53 too; objects are written with sorted keys.
  auto v = ParseJson(R"({"z": 9007199254740993, "a": 18446744073709551615, "f": 1.5})");
  ASSERT_TRUE(v);
  auto text = ToJsonText(*v);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"a":18446744073709551615,"f":1.5,"z":9007199254740993})");
}

}  // namespace
}  // namespace vorn::tarantool
