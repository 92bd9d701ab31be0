/*
 * Turns moments into date texts and date texts into moments. FormatDate and FormatDateTime break a
 * Time down in its own offset with CivilTime::Of, then pass a non-empty pattern to
 * FormatDatePattern or write a fixed ISO form. ParseDateOnly and AddYears go the other way, from
 * civil fields through InstantOf, and return an error when it yields no instant.
 */
#include "internal/core/service/params/date_format.hpp"

#include <fmt/format.h>

#include "internal/platform/timefmt/civil.hpp"

namespace vorn::core::params {
namespace {

bool StartsWith(std::string_view s, size_t i, std::string_view token) {
  // substr cuts its count at the end of the text, so a token that is only partly there compares
  // unequal. It throws for i past the end, which the scan's loop condition rules out.
  return s.substr(i, token.size()) == token;
}

}  // namespace

CivilTime CivilTime::Of(const Time& t) {
  CivilDateTime d = t.Civil();
  CivilTime c;
  c.year = d.year;
  c.month = static_cast<int>(d.month);
  c.day = static_cast<int>(d.day);
  c.hour = static_cast<int>(d.hour);
  c.minute = static_cast<int>(d.minute);
  c.second = static_cast<int>(d.second);
  c.nanos = d.nanos;
  c.offset_seconds = t.offset_seconds;
  return c;
}

std::string FormatDatePattern(const CivilTime& t, std::string_view p) {
  std::string out;
  // Padded to nine digits so that a prefix is the leading part of the fraction: 5000000 ns is
  // "005000000", and ".SSS" writes ".005".
  const std::string fraction = fmt::format("{:09d}", t.nanos);
  // No increment here: each branch moves i past what it consumed, and one that did not would loop
  // forever.
  for (size_t i = 0; i < p.size();) {
    auto fraction_field = [&](size_t digits) {
      // Looks at the pattern, not the output. In ".SSSS" the fourth S follows an S, so 123456789
      // ns gives ".1230".
      bool after_separator = i > 0 && (p[i - 1] == '.' || p[i - 1] == ',');
      out += after_separator ? fraction.substr(0, digits) : std::string(digits, '0');
      i += digits;
    };
    // A longer token must be tried before its own prefix: with "yy" first, "yyyy" would write 2424
    // for 2024.
    if (StartsWith(p, i, "yyyy")) {
      out += FormatYear(t.year);
      i += 4;
    } else if (StartsWith(p, i, "yy")) {
      // The remainder of a negative year is negative; adding 100 brings it back into 0..99, so -1
      // gives 99.
      out += fmt::format("{:02d}", ((t.year % 100) + 100) % 100);
      i += 2;
    } else if (StartsWith(p, i, "MM")) {
      out += fmt::format("{:02d}", t.month);
      i += 2;
    } else if (StartsWith(p, i, "dd")) {
      out += fmt::format("{:02d}", t.day);
      i += 2;
    } else if (StartsWith(p, i, "HH")) {
      out += fmt::format("{:02d}", t.hour);
      i += 2;
    } else if (StartsWith(p, i, "mm")) {
      out += fmt::format("{:02d}", t.minute);
      i += 2;
    } else if (StartsWith(p, i, "ss")) {
      out += fmt::format("{:02d}", t.second);
      i += 2;
    } else if (StartsWith(p, i, "SSS")) {
      fraction_field(3);
    } else if (StartsWith(p, i, "SS")) {
      fraction_field(2);
    } else if (StartsWith(p, i, "S")) {
      fraction_field(1);
    } else {
      out += p[i];
      ++i;
    }
  }
  return out;
}

std::string FormatDate(const Time& t, std::string_view pattern) {
  CivilTime c = CivilTime::Of(t);
  if (!pattern.empty()) return FormatDatePattern(c, pattern);
  return fmt::format("{}-{:02d}-{:02d}", FormatYear(c.year), c.month, c.day);
}

std::string FormatDateTime(const Time& t, std::string_view pattern) {
  CivilTime c = CivilTime::Of(t);
  if (!pattern.empty()) return FormatDatePattern(c, pattern);
  std::string zone = "Z";
  if (c.offset_seconds != 0) {
    // Split without the sign, or the minutes would carry one too: -19800 s is 330 minutes, written
    // "-05:30".
    int32_t minutes = (c.offset_seconds < 0 ? -c.offset_seconds : c.offset_seconds) / 60;
    zone = fmt::format("{}{:02d}:{:02d}", c.offset_seconds < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
  }
  return fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", FormatYear(c.year), c.month, c.day,
                     c.hour, c.minute, c.second, zone);
}

Result<Time> ParseDateOnly(std::string_view s) {
  auto digits = [&](size_t from, size_t n, int& out) {
    out = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  // The order matters: the length is checked before any indexing, and the month's range before
  // DaysIn is asked about it.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) ||
      !digits(8, 2, d) || m < 1 || m > 12 || d < 1 ||
      static_cast<unsigned>(d) > civil::DaysIn(y, static_cast<unsigned>(m))) {
    return Failf("parsing time {} as a date: not a valid date", Quote(s));
  }
  auto instant = InstantOf(CivilDateTime{y, static_cast<unsigned>(m), static_cast<unsigned>(d)}, 0);
  if (!instant) return Failf("parsing time {} as a date: instant out of range", Quote(s));
  return Time::FromUnixSeconds(instant->seconds);
}

Result<Time> AddYears(const Time& t, int years) {
  CivilDateTime c = t.Civil();
  c.year += years;
  // The day is counted on from the month's first, so 29 February rolls into March.
  auto instant = InstantOf(c, t.offset_seconds);
  if (!instant) {
    return Failf("time {} moved by {} years: instant out of range", FormatRFC3339(t), years);
  }
  // The copy keeps the offset and zone of `t`; only the instant changes.
  Time out = t;
  out.instant = *instant;
  return out;
}

}  // namespace vorn::core::params
