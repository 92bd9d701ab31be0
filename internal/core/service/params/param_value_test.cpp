#include "internal/core/service/params/param_value.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::core::params {
namespace {

TEST(ParamValueTest, ReadsEveryMemberByNameOrLetterCaseAside) {
  auto v = DecodeParamValue(
      R"({"TYPE": "NUMBER", "value": "v", "Format": "f", "length": 3, "min": "1", "max": "9",
          "from": 1.5, "to": "20", "precision": 4, "scale": 2, "dictionary": ["a", "b"],
          "pattern": "p", "other": {"x": 1}, "type": "INT"})");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(v->type, "INT");  // the later of two members of one name
  EXPECT_EQ(v->value, "v");
  EXPECT_EQ(v->format, "f");
  EXPECT_EQ(v->length, 3);
  EXPECT_EQ(v->min, "1");
  EXPECT_EQ(v->max, "9");
  EXPECT_EQ(v->from, "1.5");
  EXPECT_EQ(v->to, "20");
  EXPECT_EQ(v->precision, 4);
  EXPECT_EQ(v->scale, 2);
  EXPECT_EQ(v->dictionary, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v->pattern, "p");

  auto empty = DecodeParamValue(R"({"from": null, "length": null})");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->from, "");
  EXPECT_EQ(empty->length, 0);
}

TEST(ParamValueTest, RefusesWhatIsNotTheMembersType) {
  const char* cases[] = {
      R"([1])",          R"({"length": "3"})", R"({"dictionary": "a"})", R"({"from": "ten"})",
      R"({"to": true})",
  };
  for (const char* raw : cases) EXPECT_FALSE(DecodeParamValue(raw)) << raw;
}

}  // namespace
}  // namespace vorn::core::params
