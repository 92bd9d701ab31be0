// A parser of regular expressions in Perl-like syntax that gives the syntax tree as written: no
// simplification, so counted repetitions stay repetition nodes. The syntax: literals and escapes
// (\a \f \t \n \r \v, octal, \x41, \x{263a}, escaped punctuation, \Q...\E), ".", character
// classes with ranges, negation, Perl classes (\d \s \w and their negations), POSIX classes
// ([:alpha:]) and Unicode classes (\pL, \p{Greek}, \P{Lu}, \p{^Nd}); groups "(re)", "(?:re)",
// "(?P<name>re)", "(?<name>re)"; flags (?imsU) and (?flags:re); alternation; the repetitions * + ?
// {n} {n,} {n,m} and their lazy forms; anchors ^ $ \A \z and \b \B. "^" and "$" match at the
// start and end of the text unless (?m) is set; negated classes may match a newline; "." does
// not match a newline unless (?s) is set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::regexsyntax {

enum class Op : uint8_t {
  kNoMatch,
  kEmptyMatch,
  kLiteral,    // runes
  kCharClass,  // runes as lo, hi pairs
  kAnyCharNotNL,
  kAnyChar,
  kBeginLine,
  kEndLine,
  kBeginText,
  kEndText,
  kWordBoundary,
  kNoWordBoundary,
  kCapture,    // sub[0]
  kStar,       // sub[0]
  kPlus,       // sub[0]
  kQuest,      // sub[0]
  kRepeat,     // sub[0]{min,max}
  kConcat,     // sub...
  kAlternate,  // sub...
};

// Nesting of groups is limited to this depth; counts of a repetition to 1000.
inline constexpr int kMaxNesting = 1000;
inline constexpr int kMaxRepeat = 1000;

struct Regexp {
  Op op = Op::kEmptyMatch;
  bool fold_case = false;   // a literal or class written under (?i)
  bool non_greedy = false;  // a lazy repetition
  std::vector<std::unique_ptr<Regexp>> sub;
  // kLiteral: the code points as written. kCharClass: inclusive ranges as lo, hi pairs, sorted,
  // disjoint and not adjacent; an empty list matches nothing.
  std::vector<char32_t> runes;
  int min = 0;
  int max = 0;  // -1: no upper bound
  int cap = 0;  // capture index, from 1
  std::string name;

  explicit Regexp(Op o) : op(o) {}
};

// The tree of `pattern`, or an error such as
// "error parsing regexp: missing closing ): `(a`".
Result<std::unique_ptr<Regexp>> Parse(std::string_view pattern);

// A compact text of the tree for tests and logs: lit{ab}, cc{0x61-0x7a}, cat{...}, alt{...},
// cap{...}, star{...}, plus{...}, que{...}, rep{2,5 ...}, dot{}, dnl{}, bol{}, eol{}, bot{},
// eot{}, wb{}, nwb{}, emp{}, no{}. Fold-case literals and classes are marked with "fold",
// lazy repetitions with a leading "n".
std::string Dump(const Regexp& re);

}  // namespace vorn::regexsyntax
