// Text helpers over UTF-8: white space trimming and lower-casing by Unicode's rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::text {

// Removes Unicode white space (ASCII blanks and controls \t\n\v\f\r, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view TrimSpace(std::string_view s);
// Each code point lower-cased by Unicode's case mapping; bytes that are not valid UTF-8 stay.
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// ASCII letters only.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool HasPrefixFold(std::string_view s, std::string_view prefix);  // ASCII letter case aside
bool EqualFold(std::string_view a, std::string_view b);           // ASCII letter case aside
// The runs of `s` between ASCII blanks and controls \t\n\v\f\r (views into `s`), in order.
std::vector<std::string_view> AsciiWords(std::string_view s);
// One path segment for a URL: bytes other than letters, digits and "-_.~$&+:=@" as %XX (so "/",
// "?", "%" and spaces stay inside the segment).
std::string PathEscape(std::string_view segment);

}  // namespace vorn::text
