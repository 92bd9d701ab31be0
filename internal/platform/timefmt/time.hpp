// Points in time with their zone, and the time texts the backend writes and reads.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn {

// A point on the time line: whole seconds since 1970-01-01T00:00:00Z (negative before it) and the
// nanoseconds into that second (0 to 999'999'999). It holds every instant of the years 0000 to
// 9999, and far beyond, to the nanosecond.
struct Instant {
  int64_t seconds = 0;
  int32_t nanos = 0;
  friend constexpr auto operator<=>(const Instant&, const Instant&) = default;
};

// The zero time: 0001-01-01T00:00:00Z, the value of a time that was never set.
inline constexpr Instant kZeroInstant{-62'135'596'800, 0};

// A date and time of day of the proleptic Gregorian calendar.
struct CivilDateTime {
  int64_t year = 1;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
};

// The instant at which the clocks `offset_seconds` east of UTC show `c`; the fields are taken as
// they are (an hour of 24 is the next midnight). Nothing when the year is too far out to count.
std::optional<Instant> InstantOf(const CivilDateTime& c, int32_t offset_seconds);

// An instant with the zone it is expressed in (offset east of UTC and the zone's abbreviation).
// A default time is the zero time in UTC.
struct Time {
  Instant instant = kZeroInstant;
  int32_t offset_seconds = 0;
  std::string zone = "UTC";

  static Time Now();     // the clock, in the local zone
  static Time NowUtc();  // the clock, in UTC
  static Time FromUnixNanos(int64_t ns);  // UTC
  static Time FromUnixSeconds(int64_t seconds, int32_t nanos = 0);  // UTC; nanos 0 to 999'999'999
  Time Utc() const;
  Time Local() const;  // the same instant in the local zone
  // The date and time of day that the time's own zone shows.
  CivilDateTime Civil() const;
  // The time `d` later (earlier when negative) in the same zone; fails when that lies beyond what
  // an instant counts.
  Result<Time> Add(std::chrono::nanoseconds d) const;
  int64_t UnixSeconds() const { return instant.seconds; }
  // Nanoseconds since 1970, when they fit in 64 bits (about the years 1678 to 2262).
  std::optional<int64_t> UnixNanos() const;
  bool IsZero() const { return instant == kZeroInstant; }
  friend bool operator==(const Time& a, const Time& b) { return a.instant == b.instant; }
};

// Stored time text: "2026-04-20 14:03:07.1234 +0300 MSK" (fraction only when not zero, trailing
// zeros removed).
std::string FormatStoredTime(const Time& t);
// Reads stored time text and the other accepted forms: the part from "m=" on is ignored; then
// offset forms with " " or "T", forms without offset (UTC), hours and minutes only, a date alone.
Result<Time> ParseStoredTime(std::string_view text);

// RFC 3339: "Z" for UTC else "+hh:mm"; with `nanos` the fraction when not zero, up to nine digits
// without trailing zeros; without it, to the second.
std::string FormatRFC3339(const Time& t, bool nanos = true);
Result<Time> ParseRFC3339(std::string_view text);

// A year as the time texts write it: at least four digits, a sign before years before 0.
std::string FormatYear(int64_t year);
// The fraction of a second as "." and up to nine digits without trailing zeros; empty when zero.
std::string FormatFraction(int32_t nanos);

}  // namespace vorn
