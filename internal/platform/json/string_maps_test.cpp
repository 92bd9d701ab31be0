#include "internal/platform/json/string_maps.hpp"

#include <gtest/gtest.h>

namespace vorn::json {
namespace {

TEST(StringMaps, WriteSortedAndEscaped) {
  EXPECT_EQ(WriteStringMap({}), "{}");
  EXPECT_EQ(WriteStringMap({{"b", "2"}, {"a", "<&>"}, {"B", "\"q\""}}),
            R"({"B":"\"q\"","a":"\u003c\u0026\u003e","b":"2"})");
  EXPECT_EQ(WriteStringListMap({{"x", {"1", "2"}}, {"e", {}}}), R"({"e":[],"x":["1","2"]})");
}

TEST(StringMaps, ReadObjectsOfTexts) {
  auto m = ReadStringMap(R"( {"a":"1","b":null,"a":"2","ü":"\u00e9"} )");
  ASSERT_TRUE(m) << m.error().Text();
  ASSERT_TRUE(m->has_value());
  EXPECT_EQ(**m, (StringMap{{"a", "2"}, {"b", ""}, {"ü", "é"}}));
  auto null = ReadStringMap("null");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());

  struct Bad {
    const char* text;
    const char* want;
  };
  const Bad bads[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"{x}", "invalid character 'x' at offset 1"},
      {"[]", "json: cannot unmarshal array into value of type map[string]string"},
      {R"({"a":1})", "json: cannot unmarshal number into value of type string"},
  };
  for (const auto& b : bads) {
    auto r = ReadStringMap(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().Text(), b.want) << b.text;
  }
}

TEST(StringMaps, ReadListsAndNamedMembers) {
  auto w = ReadStringListMap(R"({"kafka":["slow","old"],"none":null})");
  ASSERT_TRUE(w && w->has_value());
  EXPECT_EQ(**w, (StringListMap{{"kafka", {"slow", "old"}}, {"none", {}}}));
  EXPECT_FALSE(ReadStringListMap(R"({"a":"x"})"));

  auto members = ReadStringMembers(R"({"Content":"c","iv":"i","other":5,"key":null})",
                                   {"content", "key", "iv"});
  ASSERT_TRUE(members) << members.error().Text();
  EXPECT_EQ(*members, (StringMap{{"content", "c"}, {"iv", "i"}}));
  auto exact = ReadStringMembers(R"({"IV":"folded","iv":"exact"})", {"iv"});
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->at("iv"), "exact");
  EXPECT_FALSE(ReadStringMembers(R"({"iv":1})", {"iv"}));
  EXPECT_FALSE(ReadStringMembers("[1]", {"iv"}));
}

}  // namespace
}  // namespace vorn::json
