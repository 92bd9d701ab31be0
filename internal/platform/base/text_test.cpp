#include "internal/platform/base/text.hpp"

#include <gtest/gtest.h>

namespace vorn::text {
namespace {

TEST(TextTest, TrimAndCaseFollowUnicode) {
  EXPECT_EQ(TrimSpace(" \t\u00a0\u3000 a b\u2003\n"), "a b");
  EXPECT_EQ(TrimSpace("\u00e9"), "\u00e9");  // a letter whose bytes end like a continuation
  EXPECT_EQ(TrimSpace(""), "");
  EXPECT_EQ(ToLower("Test \u0422\u0415\u0421\u0422 \u00c9T\u00c9 \xff"), "test \u0442\u0435\u0441\u0442 \u00e9t\u00e9 \xff");
  EXPECT_EQ(ToUpper("select \u00e9"), "SELECT \u00c9");
  EXPECT_TRUE(HasPrefixFold("JDBC:sqlite:x", "jdbc:sqlite:"));
  EXPECT_FALSE(HasPrefixFold("jdbc", "jdbc:"));
}

TEST(TextTest, PathEscapeKeepsOneSegment) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain-name_1.2~x", "plain-name_1.2~x"},
      {"a/b c", "a%2Fb%20c"},
      {"100%", "100%25"},
      {"q?x#y", "q%3Fx%23y"},
      {"$&+:=@", "$&+:=@"},
      {"..", ".."},
      {"\xd0\x96", "%D0%96"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PathEscape(in), out) << in;
}

TEST(TextTest, AsciiWordsSplitAtBlanksAndControls) {
  const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"one", {"one"}},
      {"  two words  ", {"two", "words"}},
      {"a\tb\nc\vd\fe\rf", {"a", "b", "c", "d", "e", "f"}},
      {"x\u00a0y", {"x\u00a0y"}},  // a Unicode space is not a separator
  };
  for (const auto& [in, words] : cases) EXPECT_EQ(AsciiWords(in), words) << in;
}

}  // namespace
}  // namespace vorn::text
