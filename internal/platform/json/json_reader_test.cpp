#include "internal/platform/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::json {
namespace {

TEST(JsonReaderTest, KeepsNumberTextsMemberOrderAndRepeatedKeys) {
  std::string text =
      R"({"b":1.50,"a":[1e3,-0,12345678901234567890],"b":{"z":1,"y":true},"n":null})";
  auto v = Parse(text);
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(Serialize(*v), text);
  ASSERT_NE(v->Find("b"), nullptr);
  EXPECT_TRUE(v->Find("b")->is_object()) << "the last member of a repeated key is found";
  EXPECT_EQ(v->Find("B"), nullptr) << "Find matches exactly";
  EXPECT_EQ(Serialize(*v, KeyOrder::kSortedDeep),
            R"({"a":[1e3,-0,12345678901234567890],"b":{"y":true,"z":1},"n":null})");
}

TEST(JsonReaderTest, DecodesEscapesAndReplacesInvalidUtf8) {
  auto v = Parse(
      "[\"a\\u00e9\\n\\\"\", \"x\xff"
      "y\"]");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(v->array()[0].text(), "a\xC3\xA9\n\"");
  EXPECT_EQ(v->array()[1].text(), "x\xEF\xBF\xBDy");
}

struct SyntaxCase {
  std::string text;
  ReadIssue::Kind kind;
  std::string message;
  int64_t offset;
};

TEST(JsonReaderTest, ErrorTextsAndOffsets) {
  using K = ReadIssue::Kind;
  const SyntaxCase cases[] = {
      {R"({"a": x})", K::kSyntax, "invalid character 'x' looking for beginning of value", 7},
      {"hello", K::kSyntax, "invalid character 'h' looking for beginning of value", 1},
      {"[1 2]", K::kSyntax, "invalid character '2' after array element", 4},
      {"[1,]", K::kSyntax, "invalid character ']' looking for beginning of value", 4},
      {R"({"a":1 "b":2})", K::kSyntax, "invalid character '\"' after object key:value pair", 8},
      {R"({"a" 1})", K::kSyntax, "invalid character '1' after object key", 6},
      {"{1:2}", K::kSyntax, "invalid character '1' looking for beginning of object key string", 2},
      {R"({"a":1,})", K::kSyntax,
       "invalid character '}' looking for beginning of object key string", 8},
      {"[1] x", K::kSyntax, "invalid character 'x' after top-level value", 5},
      {"01", K::kSyntax, "invalid character '1' after top-level value", 2},
      {"trux", K::kSyntax, "invalid character 'x' in literal true (expecting 'e')", 4},
      {"[1.x]", K::kSyntax, "invalid character 'x' after decimal point in numeric literal", 4},
      {"[1ex]", K::kSyntax, "invalid character 'x' in exponent of numeric literal", 4},
      {"\"a\nb\"", K::kSyntax, "invalid character '\\n' in string literal", 3},
      {R"("\x")", K::kSyntax, "invalid character 'x' in string escape code", 3},
      {"", K::kEndOfInput, "unexpected end of JSON input", 0},
      {"[1,", K::kEndOfInput, "unexpected end of JSON input", 3},
      {R"({"a":"b)", K::kEndOfInput, "unexpected end of JSON input", 7},
  };
  for (const auto& c : cases) {
    ReadIssue issue;
    auto v = Parse(c.text, &issue);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().Text(), c.message) << c.text;
    EXPECT_EQ(issue.kind, c.kind) << c.text;
    EXPECT_EQ(issue.offset, c.offset) << c.text;
  }
}

TEST(JsonReaderTest, EndOfInputTellsEmptyFromTruncated) {
  ReadIssue empty, cut;
  EXPECT_FALSE(Parse(" \n", &empty));
  EXPECT_FALSE(Parse("{\"a\":", &cut));
  EXPECT_TRUE(empty.empty_input);
  EXPECT_FALSE(cut.empty_input);
  EXPECT_EQ(StreamReaderText(empty), "EOF");
  EXPECT_EQ(StreamReaderText(cut), "unexpected EOF");
}

TEST(JsonReaderTest, TrailingDataCanBeLeftUnread) {
  ParseOptions opts;
  opts.allow_trailing = true;
  size_t consumed = 0;
  auto v = Parse("{\"a\":1} {", nullptr, opts, &consumed);
  ASSERT_TRUE(v);
  EXPECT_EQ(consumed, 8u) << "the value and the white space after it";
}

TEST(JsonReaderTest, OffsetAfterValueFollowsDocumentOrder) {
  std::string text = R"({"a":[1, "x", true , null, {"b":2.5}], "c" : false})";
  auto v = Parse(text);
  ASSERT_TRUE(v);
  const Value::Array& a = v->Find("a")->array();
  // Scalars end after their text, containers just after their opening bracket.
  EXPECT_EQ(OffsetAfterValue(text, v->ordinal()), 1);
  EXPECT_EQ(OffsetAfterValue(text, v->Find("a")->ordinal()), 6);
  EXPECT_EQ(OffsetAfterValue(text, a[0].ordinal()), 7);
  EXPECT_EQ(OffsetAfterValue(text, a[1].ordinal()), 12);
  EXPECT_EQ(OffsetAfterValue(text, a[2].ordinal()), 18);
  EXPECT_EQ(OffsetAfterValue(text, a[3].ordinal()), 25);
  EXPECT_EQ(OffsetAfterValue(text, a[4].ordinal()), 28);
  EXPECT_EQ(OffsetAfterValue(text, v->Find("c")->ordinal()), 50);
  EXPECT_EQ(OffsetAfterValue(text, 99), -1);
}

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReaderTest, BoundsOnWhatIsBuiltFailBeforeTheyAreTaken) {
  struct Case {
    std::string name;
    std::string text;
    ParseOptions bounds;
    std::string error;  // empty: the text is read
  };
  auto bounds = [](size_t depth, size_t values, size_t bytes) {
    ParseOptions o;
    o.max_depth = depth;
    o.max_values = values;
    o.max_value_bytes = bytes;
    return o;
  };
  auto held = [](size_t held_bytes, size_t bytes) {
    ParseOptions o;
    o.max_value_bytes = bytes;
    o.held_bytes = held_bytes;
    return o;
  };
  const std::vector<Case> cases = {
      {"depth at the bound", Nested(512), bounds(512, 0, 0), ""},
      {"one level deeper", Nested(513), bounds(512, 0, 0), "answer nested deeper than 512 levels"},
      {"objects count as levels", R"({"a":{"b":{}}})", bounds(2, 0, 0),
       "answer nested deeper than 2 levels"},
      {"values at the bound", "[1,2,3]", bounds(0, 4, 0), ""},
      {"one value more", "[1,2,3,4]", bounds(0, 4, 0), "answer holds more than 4 values"},
      {"members count", R"({"a":null,"b":true})", bounds(0, 2, 0),
       "answer holds more than 2 values"},
      {"a long text", "[\"" + std::string(5000, 'x') + "\"]", bounds(0, 0, 4096),
       "answer takes more than 4096 bytes of values"},
      {"a long key", "{\"" + std::string(5000, 'k') + "\":1}", bounds(0, 0, 4096),
       "answer takes more than 4096 bytes of values"},
      {"a long number", "[" + std::string(5000, '7') + "]", bounds(0, 0, 4096),
       "answer takes more than 4096 bytes of values"},
      {"many small values", "[" + Repeat("0,", 499) + "0]", bounds(0, 0, 4096),
       "answer takes more than 4096 bytes of values"},
      {"no bounds: a document's depth", Nested(kMaxDocumentDepth), ParseOptions{}, ""},
      {"no bounds: one level deeper", Nested(kMaxDocumentDepth + 1), ParseOptions{},
       "JSON nested deeper than 512 levels"},
      {"no bounds: deeper than the parser's own bound", Nested(20000), ParseOptions{},
       "JSON nested deeper than 512 levels"},
      {"bytes already held leave room", "[\"" + std::string(64, 'x') + "\"]", held(3000, 4096), ""},
      {"bytes already held count against the values", "[\"" + std::string(200, 'x') + "\"]",
       held(4000, 4096), "answer takes more than 4096 bytes of values"},
      {"held bytes past the bound", "null", held(5000, 4096),
       "answer takes more than 4096 bytes of values"},
  };
  for (const auto& c : cases) {
    ReadIssue issue;
    auto v = Parse(c.text, &issue, c.bounds);
    if (c.error.empty()) {
      EXPECT_TRUE(v) << c.name << ": " << v.error().Text();
      continue;
    }
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().Text(), c.error) << c.name;
    EXPECT_EQ(issue.kind, ReadIssue::Kind::kOther) << c.name;
  }
}

TEST(JsonReaderTest, AnAnswerOfManyValuesFailsWithinItsBytes) {
  // 60 MiB of nulls would take over a gigabyte as values.
  std::string text = "[null";
  text.reserve(60 * testing::kMiB);
  while (text.size() < 60 * testing::kMiB) text += ",null";
  text += "]";
  Result<Value> v;
  size_t grew = testing::PeakHeapGrowth([&] { v = ParseAnswer(text); });
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Text(),
            fmt::format("answer takes more than {} bytes of values", limits::kMaxAnswerBytes));
  // The text and the values share the bound: the values may take what the text leaves, held up
  // to twice while their vector grows.
  EXPECT_LE(grew, 2 * (limits::kMaxAnswerBytes - text.size()) + 8 * testing::kMiB) << grew;
  std::cout << "peak heap growth reading 60 MiB of nulls: " << grew / testing::kMiB << " MiB\n";

  auto deep = ParseAnswer(Nested(limits::kMaxAnswerDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Text(), "answer nested deeper than 512 levels");
  EXPECT_TRUE(ParseAnswer(Nested(limits::kMaxAnswerDepth)));
}

}  // namespace
}  // namespace vorn::json
