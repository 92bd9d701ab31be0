/*
 * Checks the expression language from the outside: source strings are evaluated against one fixed
 * set of variables and the printed result is compared, kind included. Table rows go through
 * RunTable, which calls Evaluate and renders the value with Show, while failing expressions are
 * compared by their exact error text. The last test calls Truth and the conversion from JSON
 * directly, without an expression. The tables share the variables built by Vars, so changing a
 * value there shifts expectations in several tests.
 */
#include "internal/workflow/gateway/expr.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_reader.hpp"

namespace vorn::workflow::gateway {
namespace {

Variables Vars() {
  Variables v;
  v["n"] = Value::Int(7);
  v["f"] = Value::Float(2.5);
  v["s"] = Value::String("hello");
  v["code"] = Value::String("200");
  v["zero"] = Value::String("0");
  v["yes"] = Value::Bool(true);
  v["none"] = Value();
  v["items"] = Value::MakeList({Value::Int(1), Value::String("b"), Value::Int(3)});
  v["order"] =
      Value::MakeMap({{"id", Value::String("A-1")},
                      {"lines", Value::MakeList({Value::MakeMap({{"qty", Value::Int(2)}})})}});
  v["name"] = Value::String("Иван");
  return v;
}

struct Case {
  const char* expr;
  const char* want;  // the result as Print shows it, with its kind: "int 3", "bool true", ...
};

// The array is indexed by the numeric value of the kind, so its order must follow Value::Kind, and
// a kind beyond the last entry would read past the end. The prefix matters because Print shows a
// whole float without a fraction: `1e3` prints as 1000, just as an int would.
std::string Show(const Value& v) {
  static const char* kinds[] = {"nil", "bool", "int", "float", "string", "list", "map", "time"};
  return std::string(kinds[static_cast<int>(v.kind())]) + " " + Print(v);
}

void RunTable(const std::vector<Case>& cases) {
  const Variables vars = Vars();
  for (const auto& c : cases) {
    auto r = Evaluate(c.expr, vars);
    if (!r) {
      ADD_FAILURE() << c.expr << ": " << r.error().Text();
      // A failed row holds no value to dereference, so it is reported and skipped, and the
      // remaining rows still run.
      continue;
    }
    EXPECT_EQ(Show(*r), c.want) << c.expr;
  }
}

TEST(GatewayExpr, Literals) {
  RunTable({
      {"42", "int 42"},
      {"0x1F", "int 31"},
      {"2.50", "float 2.5"},
      {"1e3", "float 1000"},
      {"99999999999999999999", "float 1e+20"},
      {"\"a\\\"b\\n\"", "string a\"b\n"},
      {"'single'", "string single"},
      {"`raw\\n`", "string raw\\n"},
      {"\"\\u00e9\\ud83d\\ude00\"", "string é😀"},
      {"true", "bool true"},
      {"false", "bool false"},
      {"null", "nil <nil>"},
      {"nil", "nil <nil>"},
      {"[1, \"x\", [true]]", "list [1 x [true]]"},
      {"[]", "list []"},
      {"{\"a\": 1, b: [2]}", "map map[a:1 b:[2]]"},
  });
}

// A missing member is nil, and selecting from nil is nil again, so `order.missing.deeper` does not
// fail. Selecting from an int or indexing past a list's end does, as the error table shows.
TEST(GatewayExpr, VariablesAndSelection) {
  RunTable({
      {"n", "int 7"},
      {"order.id", "string A-1"},
      {"order[\"id\"]", "string A-1"},
      {"order.lines[0].qty", "int 2"},
      {"items[1]", "string b"},
      {"order.missing", "nil <nil>"},
      {"order.missing.deeper", "nil <nil>"},
      {"{\"k\": [5, 6]}.k[1]", "int 6"},
  });
}

// Division stays int when it is exact (6 / 3) and turns float otherwise (7 / 2 = 3.5); an int sum
// that overflows also turns float. Power groups from the right, so 2 ** 3 ** 2 is 2 ** 9 = 512 and
// not 8 ** 2 = 64, and it binds tighter than the minus sign, so -2 ** 2 is -4.
TEST(GatewayExpr, Arithmetic) {
  RunTable({
      {"n + 1", "int 8"},
      {"n - 10", "int -3"},
      {"n * f", "float 17.5"},
      {"n / 2", "float 3.5"},
      {"6 / 3", "int 2"},
      {"n % 4", "int 3"},
      {"7.5 % 2", "float 1.5"},
      {"2 ** 10", "int 1024"},
      {"2 ** 3 ** 2", "int 512"},
      {"-2 ** 2", "int -4"},
      {"2 ** -1", "float 0.5"},
      {"1 + 2 * 3", "int 7"},
      {"(1 + 2) * 3", "int 9"},
      {"9223372036854775807 + 1", "float 9.223372036854776e+18"},
      {"s + \" world\"", "string hello world"},
      {"s + n", "string hello7"},
      {"code - 1", "int 199"},
      {"[1] + [2]", "list [1 2]"},
      {"-f", "float -2.5"},
  });
}

// A text that reads as a number is compared as one, so "200" equals 200; "hello" against 5 is
// merely unequal, not an error. Maps are equal whatever the order of their keys.
TEST(GatewayExpr, ComparisonAndEquality) {
  RunTable({
      {"n == 7", "bool true"},
      {"n == 7.0", "bool true"},
      {"n != 7", "bool false"},
      {"code == 200", "bool true"},
      {"code > 199", "bool true"},
      {"s == \"hello\"", "bool true"},
      {"s == 5", "bool false"},
      {"\"abc\" < \"abd\"", "bool true"},
      {"n <= 7", "bool true"},
      {"n >= 8", "bool false"},
      {"f < n", "bool true"},
      {"none == nil", "bool true"},
      {"items == [1, \"b\", 3]", "bool true"},
      {"order == {\"lines\": [{\"qty\": 2}], \"id\": \"A-1\"}", "bool true"},
  });
}

TEST(GatewayExpr, LogicBitsMembershipChoice) {
  RunTable({
      {"yes && n > 5", "bool true"},
      {"yes && zero", "bool false"},
      {"!yes || s", "bool true"},
      {"!none", "bool true"},
      {"false && unknown_name", "bool false"},  // short circuit
      {"true || unknown_name", "bool true"},
      {"6 & 3", "int 2"},
      {"6 | 3", "int 7"},
      {"6 ^ 3", "int 5"},
      {"1 << 4", "int 16"},
      {"-16 >> 2", "int -4"},
      {"~5", "int -6"},
      {"3 in items", "bool true"},
      {"\"b\" in items", "bool true"},
      {"4 in items", "bool false"},
      {"\"id\" in order", "bool true"},
      {"n > 5 ? \"big\" : \"small\"", "string big"},
      {"n > 9 ? 1 : n > 6 ? 2 : 3", "int 2"},
      {"none ?? \"fallback\"", "string fallback"},
      {"missing_var ?? 5", "int 5"},
      {"order.missing ?? order.id", "string A-1"},
      {"n ?? 0", "int 7"},
      {"zero ?? 1", "string 0"},
  });
}

// The pattern for digits passes two decoders: four backslashes here are two in the expression and
// one in the regular expression. Times compare as instants, so 10:00 at +02:00 equals 08:00Z.
TEST(GatewayExpr, RegularExpressionsAndFunctions) {
  RunTable({
      {"s =~ \"^h.l+o$\"", "bool true"},
      {"s =~ \"ell\"", "bool true"},  // anywhere in the text
      {"s !~ \"^x\"", "bool true"},
      {"order.id =~ \"^[A-Z]-\\\\d+$\"", "bool true"},
      {"n =~ \"^7$\"", "bool true"},
      {"len(items)", "int 3"},
      {"len(name)", "int 4"},  // characters, not bytes
      {"len(12345)", "int 5"},
      {"len(\"\")", "int 0"},
      {"len(items) == 3 && len(s) > 4", "bool true"},
      {"date(\"2026-03-01\") < date(\"2026-03-01 00:00:01\")", "bool true"},
      {"date(\"2026-03-01T10:00:00+02:00\") == date(\"2026-03-01T08:00:00Z\")", "bool true"},
      {"date(\"2026-03-01\")", "time 2026-03-01T00:00:00Z"},
  });
}

// Positions in the messages count from zero: in `1 2` the second number stands at position 2.
TEST(GatewayExpr, ErrorsSayWhatIsWrong) {
  const Variables vars = Vars();
  struct Err {
    const char* expr;
    const char* want;
  };
  const Err cases[] = {
      {"missing > 2", "unknown parameter missing"},
      {"len(items, s)", "len: expected 1 argument, got 2"},
      {"len()", "len: expected 1 argument, got 0"},
      {"n / 0", "division by zero"},
      {"n % 0", "division by zero"},
      {"s =~ \"(\"", "invalid regular expression \"(\": missing ): ("},
      {"s - 1", "invalid operation: string - int"},
      {"items < 2", "invalid operation: list < int"},
      {"f & 1", "invalid operation: float & int"},
      {"1 << 64", "shift count out of range: 64"},
      {"items[3]", "index out of range: 3 (length 3)"},
      {"n.x", "cannot select x of a int"},
      {"nope(1)", "unknown function nope"},
      {"date(\"soon\")", "date: cannot read \"soon\" as a date"},
      {"1 +", "unexpected end of expression"},
      {"(1", "unexpected end of expression"},
      {"1 2", "unexpected '2' at position 2"},
      {"n # 2", "unexpected character '#' at position 2"},
      {"\"open", "unterminated text at position 0"},
      {"", "unexpected end of expression"},
  };
  for (const auto& c : cases) {
    auto r = Evaluate(c.expr, vars);
    // This ends the whole test at the first expression that evaluates, because there would be no
    // error to read below.
    ASSERT_FALSE(r) << c.expr << " gave " << Print(*r);
    EXPECT_EQ(r.error().Text(), c.want) << c.expr;
  }
  // Deep nesting and very long expressions are refused, not carried on the stack.
  EXPECT_FALSE(Evaluate(std::string(100000, '(') + "1" + std::string(100000, ')'), vars));
  // This chain nests no parentheses, so a limit on parenthesis depth alone would let it through.
  std::string chain = "1";
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_FALSE(Evaluate(chain, vars));
}

// Texts are read without regard to case or surrounding space, so " FALSE " is false, but "no" is
// an ordinary non-empty text and true. An empty list is true, unlike an empty text.
TEST(GatewayExpr, TruthAndJsonValues) {
  EXPECT_FALSE(Truth(Value()));
  EXPECT_FALSE(Truth(Value::String(" FALSE ")));
  EXPECT_FALSE(Truth(Value::String("0")));
  EXPECT_FALSE(Truth(Value::String("")));
  EXPECT_TRUE(Truth(Value::String("no")));
  EXPECT_FALSE(Truth(Value::Int(0)));
  EXPECT_TRUE(Truth(Value::Float(0.1)));
  EXPECT_TRUE(Truth(Value::MakeList({})));

  // The repeated key "a" must end with its later value, 4.
  auto j = json::Parse(R"({"a": 3, "b": 3.0, "c": [1e2, "x", null], "d": {"k": true}, "a": 4})");
  ASSERT_TRUE(j) << j.error().Text();
  Value v = Value::FromJson(*j);
  EXPECT_EQ(Show(v), "map map[a:4 b:3 c:[100 x <nil>] d:map[k:true]]");
  // Inside a printed map the members carry no kind, and 3.0 shows as 3, so int and float are told
  // apart here.
  EXPECT_EQ(v.Member("a")->kind(), Value::Kind::kInt);
  EXPECT_EQ(v.Member("b")->kind(), Value::Kind::kFloat);
}

}  // namespace
}  // namespace vorn::workflow::gateway
