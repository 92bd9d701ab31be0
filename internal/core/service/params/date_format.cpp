#include "internal/core/service/params/date_format.hpp"

#include <fmt/format.h>

namespace vorn::core::params {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<int64_t>(y - era * 400);
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t& y, int& m, int& d) {
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string Year4(int64_t y) {
  if (y >= 0) return fmt::format("{:04d}", y);
  return fmt::format("-{:04d}", -y);
}

bool StartsWith(std::string_view s, size_t i, std::string_view token) {
  return s.substr(i, token.size()) == token;
}

}  // namespace

CivilTime CivilTime::Of(const Time& t) {
  CivilTime c;
  int64_t ns = t.UnixNanos();
  int64_t secs = FloorDiv(ns, kNanosPerSecond);
  c.nanos = ns - secs * kNanosPerSecond;
  secs += t.offset_seconds;
  int64_t days = FloorDiv(secs, kSecondsPerDay);
  int64_t sod = secs - days * kSecondsPerDay;
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(sod / 3600);
  c.minute = static_cast<int>(sod % 3600 / 60);
  c.second = static_cast<int>(sod % 60);
  c.offset_seconds = t.offset_seconds;
  return c;
}

std::string FormatDatePattern(const CivilTime& t, std::string_view p) {
  std::string out;
  const std::string fraction = fmt::format("{:09d}", t.nanos);
  for (size_t i = 0; i < p.size();) {
    auto fraction_field = [&](size_t digits) {
      bool after_separator = i > 0 && (p[i - 1] == '.' || p[i - 1] == ',');
      out += after_separator ? fraction.substr(0, digits) : std::string(digits, '0');
      i += digits;
    };
    if (StartsWith(p, i, "yyyy")) {
      out += Year4(t.year);
      i += 4;
    } else if (StartsWith(p, i, "yy")) {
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
  return fmt::format("{}-{:02d}-{:02d}", Year4(c.year), c.month, c.day);
}

std::string FormatDateTime(const Time& t, std::string_view pattern) {
  CivilTime c = CivilTime::Of(t);
  if (!pattern.empty()) return FormatDatePattern(c, pattern);
  std::string zone = "Z";
  if (c.offset_seconds != 0) {
    int32_t minutes = (c.offset_seconds < 0 ? -c.offset_seconds : c.offset_seconds) / 60;
    zone = fmt::format("{}{:02d}:{:02d}", c.offset_seconds < 0 ? '-' : '+', minutes / 60,
                       minutes % 60);
  }
  return fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}", Year4(c.year), c.month, c.day,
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
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) ||
      !digits(8, 2, d) || m < 1 || m > 12 || d < 1 || d > DaysIn(y, m)) {
    return Failf("parsing time {} as a date: not a valid date", Quote(s));
  }
  return Time::FromUnixNanos(DaysFromCivil(y, m, d) * kSecondsPerDay * kNanosPerSecond);
}

Time AddYears(const Time& t, int years) {
  CivilTime c = CivilTime::Of(t);
  int64_t y = c.year + years;
  int64_t days = DaysFromCivil(y, c.month, 1) + (c.day - 1);  // 29 February rolls into March
  int64_t secs =
      days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second - c.offset_seconds;
  Time out = t;
  out.instant = SysNanos(std::chrono::nanoseconds(secs * kNanosPerSecond + c.nanos));
  return out;
}

}  // namespace vorn::core::params
