/*
 * Pins down what Parse gives for valid and invalid patterns. Trees are compared as the text from
 * Dump, large Unicode classes by asking whether a code point lies in their ranges, and errors by
 * their full message with the quoted part of the pattern. The nesting limit is tried on both
 * sides. The tests share no state, and the pattern tables run in a loop, so a new case is one more
 * line.
 */
#include "internal/platform/regexsyntax/regexp_syntax.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::regexsyntax {
namespace {

// An error becomes text as well, so a pattern that fails to parse shows its message in the
// comparison instead of stopping the test.
std::string DumpOf(std::string_view pattern) {
  auto re = Parse(pattern);
  if (!re) return "ERROR " + re.error().Text();
  return Dump(**re);
}

// Some cases show what an operator binds to: in `ab*` the star takes only b, so the literal is
// split, and in `\Qa.*\E+` the plus takes only the last quoted character. `[a-cb-e]` overlaps, so
// 0x61-0x63 and 0x62-0x65 join to 0x61-0x65. A flag set inside a group ends with it, as
// `(a(?i)b)c` shows.
TEST(RegexpSyntaxTest, TreeAsWritten) {
  // `\101` is octal for 65, the letter A. The expected text of that case is split into two
  // literals because a C++ hex escape takes all hex digits that follow, so the A would be read as
  // part of `\xba`.
  struct Case {
    const char* pattern;
    const char* dump;
  } cases[] = {
      {"", "emp{}"},
      {"a", "lit{a}"},
      {"abc", "lit{abc}"},
      {"ab*", "cat{lit{a} star{lit{b}}}"},
      {"a+?", "nplus{lit{a}}"},
      {"a??", "nque{lit{a}}"},
      {"a{3}", "rep{3,3 lit{a}}"},
      {"a{3,}", "rep{3,-1 lit{a}}"},
      {"a{2,5}", "rep{2,5 lit{a}}"},
      {"a{,5}", "lit{a{,5}}"},
      {"a{01}", "lit{a{01}}"},
      {"{", "lit{{}"},
      {"a|b|", "alt{lit{a} lit{b} emp{}}"},
      {"(a)(?:b)", "cat{cap{lit{a}} lit{b}}"},
      {"(?P<x>a)(?<y>b)", "cat{cap{x:lit{a}} cap{y:lit{b}}}"},
      {"()", "cap{emp{}}"},
      {".", "dnl{}"},
      {"(?s).", "dot{}"},
      {"(?s:.).", "cat{dot{} dnl{}}"},
      {"^$", "cat{bot{} eot{}}"},
      {"(?m)^$", "cat{bol{} eol{}}"},
      {"\\A\\z\\b\\B", "cat{bot{} eot{} wb{} nwb{}}"},
      {"[a-c]", "cc{0x61-0x63}"},
      {"[a-cb-e]", "cc{0x61-0x65}"},
      {"[]a]", "cc{0x5d 0x61}"},
      {"[a-]", "cc{0x2d 0x61}"},
      {"[^a]", "cc{0x0-0x60 0x62-0x10ffff}"},
      {"[^\\x00-\\x{10FFFF}]", "cc{}"},
      {"\\d", "cc{0x30-0x39}"},
      {"\\D", "cc{0x0-0x2f 0x3a-0x10ffff}"},
      {"\\s", "cc{0x9-0xa 0xc-0xd 0x20}"},
      {"\\w", "cc{0x30-0x39 0x41-0x5a 0x5f 0x61-0x7a}"},
      {"[[:xdigit:]]", "cc{0x30-0x39 0x41-0x46 0x61-0x66}"},
      {"[[:^alpha:]0]", "cc{0x0-0x40 0x5b-0x60 0x7b-0x10ffff}"},
      {"[\\d_]", "cc{0x30-0x39 0x5f}"},
      {"\\pN", "cc{"},  // a prefix: the table is long
      {"\\p{Greek}", "cc{0x370-0x373"},
      {"(?i)a", "litfold{a}"},
      {"(?i)A", "litfold{A}"},
      {"(?i)[a-b]", "ccfold{0x41-0x42 0x61-0x62}"},
      {"(?i:a)b", "cat{litfold{a} lit{b}}"},
      {"(a(?i)b)c", "cat{cap{cat{lit{a} litfold{b}}} lit{c}}"},
      {"(?i)a(?-i)b", "cat{litfold{a} lit{b}}"},
      {"(?U)a*a*?", "cat{nstar{lit{a}} star{lit{a}}}"},
      {"\\x41\\x{263a}\\101\\011\\.\\n",
       "lit{A\xe2\x98\xba"
       "A\t.\n}"},
      {"\\Qa.*\\E+", "cat{lit{a.} plus{lit{*}}}"},
      {"\\Q(a", "lit{(a}"},
      {"x*y+z?", "cat{star{lit{x}} plus{lit{y}} que{lit{z}}}"},
      {"(ab)*", "star{cap{lit{ab}}}"},
      {"^*", "star{bot{}}"},
      {"\xd0\x96+", "plus{lit{\xd0\x96}}"},
  };
  for (const auto& c : cases) {
    std::string got = DumpOf(c.pattern);
    // Only as much of the dump as the expected text is long gets compared, which lets `cc{` stand
    // for a long table. A dump shorter than expected is returned whole by substr and fails.
    EXPECT_EQ(got.substr(0, std::string_view(c.dump).size()), c.dump) << c.pattern << " -> " << got;
  }
}

TEST(RegexpSyntaxTest, UnicodeClassesFollowTheirTables) {
  // \p{Lu} holds A but not a; \P{Lu} and \p{^Lu} the reverse; "Any" is everything.
  auto has = [](std::string_view pattern, char32_t c) {
    auto re = Parse(pattern);
    EXPECT_TRUE(re) << pattern;
    // EXPECT_TRUE does not leave the function, so without this return a failed result would be
    // dereferenced.
    if (!re) return false;
    // The ranges are read from the root node, so this works only for patterns that are a single
    // class.
    const auto& r = (*re)->runes;
    for (size_t i = 0; i + 1 < r.size(); i += 2) {
      if (c >= r[i] && c <= r[i + 1]) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("\\p{Lu}", 'A'));
  EXPECT_FALSE(has("\\p{Lu}", 'a'));
  EXPECT_FALSE(has("\\P{Lu}", 'A'));
  EXPECT_TRUE(has("\\p{^Lu}", 'a'));
  EXPECT_TRUE(has("\\p{Cyrillic}", U'\u0416'));
  EXPECT_FALSE(has("\\p{Cyrillic}", 'a'));
  EXPECT_TRUE(has("[\\p{Greek}x]", U'\u03b1'));
  EXPECT_TRUE(has("[\\p{Greek}x]", 'x'));
  EXPECT_TRUE(has("\\p{Any}", 0x10FFFF));
  // Unassigned code points belong to no category, so "C" leaves them out.
  EXPECT_FALSE(has("\\p{C}", 0x0378));
  // A class under (?i) is widened by the code points that fold to its members, while a literal
  // keeps its rune as written and only carries the flag.
  EXPECT_TRUE(has("(?i)[k]", 0x212A));  // KELVIN SIGN folds to k
}

TEST(RegexpSyntaxTest, Errors) {
  struct Case {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"(", "error parsing regexp: missing closing ): `(`"},
      {"(a|b", "error parsing regexp: missing closing ): `(a|b`"},
      {"a)", "error parsing regexp: unexpected ): `a)`"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"(*)", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"a|*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"a*?+", "error parsing regexp: invalid nested repetition operator: `*?+`"},
      {"a{2}{3}", "error parsing regexp: invalid nested repetition operator: `{2}{3}`"},
      {"a{1001}", "error parsing regexp: invalid repeat count: `{1001}`"},
      {"a{3,2}", "error parsing regexp: invalid repeat count: `{3,2}`"},
      {"a{99999999}", "error parsing regexp: invalid repeat count: `{99999999}`"},
      {"[a", "error parsing regexp: missing closing ]: `[a`"},
      {"[z-a]", "error parsing regexp: invalid character class range: `z-a`"},
      {"[[:foo:]]", "error parsing regexp: invalid character class range: `[:foo:]`"},
      {"\\p{Foo}", "error parsing regexp: invalid character class range: `\\p{Foo}`"},
      {"\\p{greek}", "error parsing regexp: invalid character class range: `\\p{greek}`"},
      {"\\p{Greek", "error parsing regexp: invalid character class range: `\\p{Greek`"},
      {"\\q", "error parsing regexp: invalid escape sequence: `\\q`"},
      {"\\1", "error parsing regexp: invalid escape sequence: `\\1`"},
      {"\\C", "error parsing regexp: invalid escape sequence: `\\C`"},
      {"\\x{110000}", "error parsing regexp: invalid escape sequence: `\\x{110000`"},
      {"\\xZ1", "error parsing regexp: invalid escape sequence: `\\xZ1`"},
      {"[\\b]", "error parsing regexp: invalid escape sequence: `\\b`"},
      {"a\\", "error parsing regexp: trailing backslash at end of expression: ``"},
      {"(?=a)", "error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"(?i-)", "error parsing regexp: invalid or unsupported Perl syntax: `(?i-)`"},
      {"(?", "error parsing regexp: invalid or unsupported Perl syntax: `(?`"},
      {"(?P<>a)", "error parsing regexp: invalid named capture: `(?P<>`"},
      {"(?P<a-b>a)", "error parsing regexp: invalid named capture: `(?P<a-b>`"},
      {"(?P<x", "error parsing regexp: invalid named capture: `(?P<x`"},
      {"(?P<x>a)(?P<x>b)", "error parsing regexp: duplicate capture group name: `x`"},
      {"a\xff", "error parsing regexp: invalid UTF-8: `\xff`"},
  };
  for (const auto& c : cases) {
    auto re = Parse(c.pattern);
    // Stops at the first pattern that parses, since error() below needs a failed result. The
    // streamed Dump is evaluated only when the assertion fails, that is, when there is a tree to
    // print.
    ASSERT_FALSE(re) << c.pattern << " parsed as " << Dump(**re);
    EXPECT_EQ(re.error().Text(), c.error) << c.pattern;
  }
}

// With kMaxNesting at 1000, 1000 groups inside each other parse and 1001 do not. Only the phrase
// is looked for, so the rest of the message may vary.
TEST(RegexpSyntaxTest, NestingIsBounded) {
  std::string ok(kMaxNesting, '(');
  ok += std::string(kMaxNesting, ')');
  EXPECT_TRUE(Parse(ok));
  std::string deep(kMaxNesting + 1, '(');
  deep += std::string(kMaxNesting + 1, ')');
  auto re = Parse(deep);
  ASSERT_FALSE(re);
  EXPECT_NE(re.error().Text().find("expression nests too deeply"), std::string::npos);
}

}  // namespace
}  // namespace vorn::regexsyntax
