#include "internal/platform/base/placeholder_fill.hpp"

#include <gtest/gtest.h>

#include <map>

namespace vorn::text {
namespace {

// The bound is on the text built: a result of exactly the bound is made, one byte more is not,
// and a text in which nothing is filled comes back whatever its size.
TEST(PlaceholderFillTest, TheBoundIsOnTheTextBuilt) {
  const std::map<std::string, std::string, std::less<>> values = {{"v", "12345"}};
  auto fill = [&](std::string_view text, bool percent, size_t max) {
    return FillPlaceholders(
        text, percent ? PercentBraces(text) : DoubleBracesOrDollar(text),
        [&](std::string_view name) -> const std::string* {
          auto it = values.find(name);
          return it == values.end() ? nullptr : &it->second;
        },
        max);
  };
  struct Case {
    std::string text;
    bool percent;
    size_t max;
    std::string want;  // "<too large>": refused
  } cases[] = {
      {"a{{v}}b", false, 7, "a12345b"},
      {"a{{v}}b", false, 6, "<too large>"},
      {"${v}${v}", false, 10, "1234512345"},
      {"${v}${v}", false, 9, "<too large>"},
      {"[%{ v }]", true, 7, "[12345]"},
      {"[%{ v }]", true, 6, "<too large>"},
      {"%{w} and more", true, 1, "%{w} and more"},
      {"{{w}} ${w} {{v", false, 0, "{{w}} ${w} {{v"},
  };
  for (const auto& c : cases) {
    auto got = fill(c.text, c.percent, c.max);
    if (c.want == "<too large>") {
      ASSERT_FALSE(got) << c.text << " within " << c.max;
      EXPECT_TRUE(got.error().Is(kErrFilledTooLarge));
      EXPECT_EQ(got.error().Text(), "text too large once filled: more than " + SizeText(c.max));
    } else {
      EXPECT_EQ(got, c.want) << c.text << " within " << c.max;
    }
  }
  EXPECT_EQ(SizeText(size_t{32} << 20), "32 MiB");
  EXPECT_EQ(SizeText(4096), "4 KiB");
  EXPECT_EQ(SizeText(1000), "1000 bytes");
}

}  // namespace
}  // namespace vorn::text
