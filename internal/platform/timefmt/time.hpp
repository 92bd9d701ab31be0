// Points in time with their zone, and the time texts the backend writes and reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn {

using SysNanos = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// An instant with the zone it is expressed in (offset east of UTC and the zone's abbreviation).
struct Time {
  SysNanos instant{};
  int32_t offset_seconds = 0;
  std::string zone = "UTC";

  static Time Now();     // the clock, in the local zone
  static Time NowUtc();  // the clock, in UTC
  static Time FromUnixNanos(int64_t ns);  // UTC
  Time Utc() const;
  Time Local() const;  // the same instant in the local zone
  int64_t UnixNanos() const { return instant.time_since_epoch().count(); }
  bool IsZero() const { return instant.time_since_epoch().count() == 0; }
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

}  // namespace vorn
