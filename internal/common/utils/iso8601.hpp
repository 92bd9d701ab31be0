// ISO 8601 durations as users write them for pauses, expiries and time limits.
#pragma once

#include <chrono>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::common {

// "P[nY][nM][nW][nD][T[nH][nM][nS]]", letters in any case, whole numbers only; a year counts 365
// days and a month 30 days. "P" and "PT" are zero. Fails with "could not parse duration string";
// a number or a sum beyond the range of nanoseconds fails as well (it is never wrapped).
Result<std::chrono::nanoseconds> ParseISO8601(std::string_view text);

// A duration as people write it: the ISO 8601 form above, or the short forms "500ms", "2s", "1m"
// and "1h" (whole numbers, units in any case, combined from the largest down as in "1h30m").
// Anything else fails with "could not parse duration string".
Result<std::chrono::nanoseconds> ParseDurationText(std::string_view text);

}  // namespace vorn::common
