// Random texts that match a regular expression, generated from its syntax tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/random/random.hpp"
#include "internal/platform/regexsyntax/regexp_syntax.hpp"

namespace vorn::core::params {

// Expressions that could generate more bytes than this are not generated from (they fall back as
// an invalid expression does).
inline constexpr uint64_t kMaxRegexpOutput = 1 << 20;

// A random text matching `pattern`; ten random letters and digits when the pattern is empty, does
// not parse, or could generate more than kMaxRegexpOutput bytes.
std::string RandomRegexp(std::string_view pattern, random::Source& rng);

// Appends a random text for `re`. Repetitions generate their sub-expression afresh each time:
// * 0 to 4 times, + 1 to 5 times, ? once or not, {min,max} a count from min to max with max
// capped at 10 (exactly min when min is not below the capped max). A class picks one of its
// ranges, then a code point in it ("a" for an empty class); "." gives a letter a-z; an
// alternation one of its alternatives; anchors and boundaries nothing. Literals keep the case
// they were written in.
void GenerateFromRegexp(const regexsyntax::Regexp& re, random::Source& rng, std::string& out);

// The most bytes GenerateFromRegexp can append for `re` (saturating).
uint64_t MaxGeneratedSize(const regexsyntax::Regexp& re);

}  // namespace vorn::core::params
