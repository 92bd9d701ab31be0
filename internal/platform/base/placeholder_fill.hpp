// Filling the placeholders of a text, bounded: one pass from left to right in which a grammar
// finds each placeholder and a lookup gives its name's text. Inserted texts are never scanned
// again, so nothing expands more than once, and the fill stops as soon as the result would pass
// the size its destination accepts: the time and memory it takes follow that size, not the
// number of copies the placeholders ask for.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::text {

// The filled text would be larger than its destination accepts.
inline const Error kErrFilledTooLarge = Error::Sentinel("text too large once filled");

struct PlaceholderSpan {
  size_t begin = 0;       // where the placeholder starts
  size_t end = 0;         // one past its end
  std::string_view name;  // the name its value is looked up by
  size_t resume = 0;      // where the search goes on when the name has no value (> begin)
};
// The first placeholder at or after `from`, or nothing when there is none further on.
using PlaceholderFinder = std::function<std::optional<PlaceholderSpan>(size_t from)>;
// The text of a name, or null: the placeholder stays as written.
using PlaceholderLookup = std::function<const std::string*(std::string_view name)>;

// The two grammars. "%{name}": the name runs to the first "}" and is trimmed of blanks, "%{}" is
// none, and a name without value lets the search go on after its "}". "{{key}}" and "${key}":
// the key runs to the first "}}" (or "}") and is taken as written, and a key without value lets
// the search go on one character after the opening. Each finds every placeholder of its text in
// time linear in the text's length.
PlaceholderFinder PercentBraces(std::string_view text);
PlaceholderFinder DoubleBracesOrDollar(std::string_view text);

// `text` with each placeholder that has a value replaced by it. Fails with kErrFilledTooLarge
// ("text too large once filled: more than <limit>") before the result passes `max_bytes`; a text
// in which nothing is filled comes back as it is, whatever its size.
Result<std::string> FillPlaceholders(std::string_view text, const PlaceholderFinder& find,
                                     const PlaceholderLookup& lookup, size_t max_bytes);

// "32 MiB", "4 KiB" or "1000 bytes": a byte limit as the errors tell it.
std::string SizeText(size_t bytes);

}  // namespace vorn::text
