// The date and time texts of generated values: the default forms and the date patterns
// ("dd.MM.yyyy HH:mm:ss.SSS") that a parameter's "format" holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::params {

// A moment broken down in the zone it is expressed in.
struct CivilTime {
  int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  int32_t offset_seconds = 0;

  static CivilTime Of(const Time& t);
};

// Writes `t` by a date pattern, scanned from left to right; at each position the first of
// "yyyy", "yy", "MM", "dd", "HH", "mm", "ss", "SSS", "SS", "S" that starts there is replaced by its
// field, anything else is copied as it stands (there is no quoting). The fraction tokens give the
// leading digits of the fraction only right after a "." or ","; elsewhere that many zeros.
std::string FormatDatePattern(const CivilTime& t, std::string_view pattern);

// Without a pattern: "2024-03-05".
std::string FormatDate(const Time& t, std::string_view pattern);
// Without a pattern: RFC 3339 to the second, "2024-03-05T14:07:09+03:00" or "...Z".
std::string FormatDateTime(const Time& t, std::string_view pattern);

// "2024-02-10" exactly (four-digit year, two-digit month and day, a real date), as midnight UTC.
Result<Time> ParseDateOnly(std::string_view text);

// `t` moved by whole calendar years in its own zone; 29 February becomes 1 March when the target
// year has none. Fails only beyond what an instant counts.
Result<Time> AddYears(const Time& t, int years);

}  // namespace vorn::core::params
