#include "internal/platform/json/json_union.hpp"

#include <gtest/gtest.h>

namespace vorn::json {
namespace {

TEST(JsonMergeTest, Rules) {
  struct Case {
    const char* target;
    const char* patch;
    const char* merged;
  };
  const Case cases[] = {
      // Members of both sides, patch members replace scalars, new members are added, keys sorted
      // at every depth, numbers as written.
      {R"({"z":1.50,"a":"x","o":{"q":1,"p":2}})", R"({"a":"y","n":null,"o":{"p":3}})",
       R"({"a":"y","n":null,"o":{"p":3,"q":1},"z":1.50})"},
      // A patch member that is no object never replaces an object.
      {R"({"o":{"k":1}})", R"({"o":"text"})", R"({"o":{"k":1}})"},
      // Arrays are replaced whole by arrays, merged element-wise by objects keyed "0", "1", ...
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":[{"x":1},2,3]})", R"({"a":{"0":{"y":2},"2":9,"7":1}})",
       R"({"a":[{"x":1,"y":2},2,9]})"},
      // null and other scalars replace scalars; objects replace scalars.
      {R"({"a":1,"b":"s"})", R"({"a":null,"b":{"c":1}})", R"({"a":null,"b":{"c":1}})"},
      // A target that is no object, and a patch that is no object, leave the target.
      {"[1,2]", R"({"1":5})", "[1,5]"},
      {"\"s\"", R"({"a":1})", "\"s\""},
      {R"({"a":1})", "[1]", R"({"a":1})"},
      // Repeated keys: the last one counts.
      {R"({"a":1,"a":2})", "{}", R"({"a":2})"},
  };
  for (const auto& c : cases) {
    auto m = MergeJson(c.target, c.patch);
    ASSERT_TRUE(m) << c.target << " + " << c.patch << ": " << m.error().Text();
    EXPECT_EQ(*m, c.merged) << c.target << " + " << c.patch;
  }
  EXPECT_EQ(MergeJson("{", "{}").error().Text(),
            "error in data JSON: unexpected end of JSON input");
  EXPECT_EQ(MergeJson("{}", "x").error().Text(),
            "error in patch JSON: invalid character 'x' looking for beginning of value");
}

TEST(JsonUnionTest, DiscriminatorReadsTypeLikeAPlainRecord) {
  struct Case {
    const char* raw;
    const char* type;  // nullptr: fails
  };
  const Case cases[] = {
      {R"({"type":"BASIC"})", "BASIC"},
      {R"({"Type":"BASIC"})", "BASIC"},
      {R"({"type":"A","TYPE":"B"})", "B"},
      {R"({"type":"A","type":null})", "A"},
      {R"({"other":1})", ""},
      {"null", ""},
      {"", nullptr},
      {"[1]", nullptr},
      {R"({"type":5})", nullptr},
  };
  for (const auto& c : cases) {
    auto d = UnionDiscriminator(c.raw);
    if (c.type == nullptr) {
      EXPECT_FALSE(d) << c.raw;
    } else {
      ASSERT_TRUE(d) << c.raw << ": " << d.error().Text();
      EXPECT_EQ(*d, c.type) << c.raw;
    }
  }
  EXPECT_EQ(UnionDiscriminator("").error().Text(), "unexpected end of JSON input");
}

TEST(JsonUnionTest, WriterLaysMembersOverRawAndSorts) {
  UnionWriter w;
  ASSERT_TRUE(w.Start(R"({"zeta": [1, 2],"type":"OLD","SessionToken":"t","x":{"b":1,"a":2}})"));
  ASSERT_TRUE(w.Put("type", std::string("NEW")));
  ASSERT_TRUE(w.Put("accessKey", std::string("<k>")));
  EXPECT_EQ(
      w.Finish(),
      R"({"SessionToken":"t","accessKey":"\u003ck\u003e","type":"NEW","x":{"b":1,"a":2},"zeta":[1,)"
      R"(2]})");
  EXPECT_EQ(w.Start("[1]").error().Text(),
            "json: cannot unmarshal array into Go value of type map[string]json.RawMessage");
  ASSERT_TRUE(w.Start("null"));
  EXPECT_EQ(w.Finish(), "{}");
}

}  // namespace
}  // namespace vorn::json
