#include "internal/platform/timefmt/time.hpp"

#include <fmt/format.h>
#include <time.h>

#include <array>
#include <optional>

#include "internal/platform/timefmt/civil.hpp"

namespace vorn {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;

using civil::CivilFromDays;
using civil::DaysFromCivil;
using civil::DaysIn;
using civil::FloorDiv;

std::string FormatOffset(int32_t offset_seconds, bool colon) {
  char sign = offset_seconds < 0 ? '-' : '+';
  int32_t minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  if (colon) return fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
  return fmt::format("{}{:02d}{:02d}", sign, minutes / 60, minutes % 60);
}

// The zone of the local time-zone database at an instant.
void LocalZoneAt(int64_t unix_seconds, int32_t* offset, std::string* abbreviation) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) {
    *offset = 0;
    *abbreviation = "UTC";
    return;
  }
  *offset = static_cast<int32_t>(tm.tm_gmtoff);
  *abbreviation = tm.tm_zone != nullptr ? tm.tm_zone : "";
}

// A small cursor over the text being parsed.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return pos_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
  std::string_view Rest() const { return s_.substr(pos_); }
  bool Accept(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` digits.
  std::optional<int64_t> Fixed(size_t n) {
    if (s_.size() - pos_ < n) return std::nullopt;
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    return v;
  }
  // One or two digits.
  std::optional<int64_t> UpToTwo() {
    if (AtEnd() || Peek() < '0' || Peek() > '9') return std::nullopt;
    int64_t v = s_[pos_++] - '0';
    if (!AtEnd() && Peek() >= '0' && Peek() <= '9') v = v * 10 + (s_[pos_++] - '0');
    return v;
  }
  // An optional fraction of a second: "." or "," and digits; digits past the ninth are dropped.
  std::optional<int64_t> Fraction() {
    if (s_.size() - pos_ < 2 || (Peek() != '.' && Peek() != ',') || s_[pos_ + 1] < '0' ||
        s_[pos_ + 1] > '9') {
      return 0;
    }
    ++pos_;
    int64_t v = 0;
    int digits = 0;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
      if (digits < 9) {
        v = v * 10 + (Peek() - '0');
        ++digits;
      }
      ++pos_;
    }
    for (; digits < 9; ++digits) v *= 10;
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct Fields {
  int64_t year = 0;
  int64_t month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
};

enum class TimePart { kSeconds, kMinutes, kNone };

// Date, then (unless kNone) the separator and the time of day.
bool ScanDateTime(Scanner& sc, char sep, TimePart part, Fields* f) {
  auto y = sc.Fixed(4);
  if (!y || !sc.Accept('-')) return false;
  auto mo = sc.Fixed(2);
  if (!mo || !sc.Accept('-')) return false;
  auto d = sc.Fixed(2);
  if (!d) return false;
  f->year = *y;
  f->month = *mo;
  f->day = *d;
  if (part == TimePart::kNone) return true;
  if (!sc.Accept(sep)) return false;
  auto h = sc.UpToTwo();
  if (!h || !sc.Accept(':')) return false;
  auto mi = sc.Fixed(2);
  if (!mi) return false;
  f->hour = *h;
  f->minute = *mi;
  if (part == TimePart::kMinutes) return true;
  if (!sc.Accept(':')) return false;
  auto s = sc.Fixed(2);
  if (!s) return false;
  f->second = *s;
  auto frac = sc.Fraction();
  if (!frac) return false;
  f->nanos = *frac;
  return true;
}

bool ValidFields(const Fields& f) {
  if (f.month < 1 || f.month > 12) return false;
  if (f.day < 1 || f.day > static_cast<int64_t>(DaysIn(f.year, static_cast<unsigned>(f.month)))) {
    return false;
  }
  return f.hour < 24 && f.minute < 60 && f.second < 60;
}

std::optional<Instant> InstantOfFields(const Fields& f, int32_t offset_seconds) {
  return InstantOf(CivilDateTime{f.year, static_cast<unsigned>(f.month),
                                 static_cast<unsigned>(f.day), static_cast<unsigned>(f.hour),
                                 static_cast<unsigned>(f.minute), static_cast<unsigned>(f.second),
                                 static_cast<int32_t>(f.nanos)},
                   offset_seconds);
}

// "+hhmm" (compact) or "+hh:mm".
std::optional<int32_t> ScanOffset(Scanner& sc, bool colon) {
  char sign = sc.Peek();
  if (sign != '+' && sign != '-') return std::nullopt;
  sc.Accept(sign);
  auto h = sc.Fixed(2);
  if (!h) return std::nullopt;
  if (colon && !sc.Accept(':')) return std::nullopt;
  auto m = sc.Fixed(2);
  if (!m || *h > 24 || *m > 59) return std::nullopt;
  auto off = static_cast<int32_t>(*h * 3600 + *m * 60);
  return sign == '-' ? -off : off;
}

// A time at a numeric offset with no abbreviation given: the local zone's name when the local zone
// has that offset at that instant, else no name (it is then written as the numeric offset).
Time AtOffset(Instant instant, int32_t offset) {
  Time t;
  t.instant = instant;
  t.offset_seconds = offset;
  int32_t local_offset = 0;
  std::string local_zone;
  LocalZoneAt(instant.seconds, &local_offset, &local_zone);
  t.zone = local_offset == offset ? local_zone : "";
  return t;
}

Time AtUtc(Instant instant) {
  Time t;
  t.instant = instant;
  return t;
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The written form: "2006-01-02 15:04:05.999999999 -0700 MST".
std::optional<Time> ParseWrittenForm(std::string_view text) {
  Scanner sc(text);
  Fields f;
  if (!ScanDateTime(sc, ' ', TimePart::kSeconds, &f) || !ValidFields(f)) return std::nullopt;
  if (!sc.Accept(' ')) return std::nullopt;
  auto off = ScanOffset(sc, false);
  if (!off || !sc.Accept(' ')) return std::nullopt;
  auto instant = InstantOfFields(f, *off);
  if (!instant) return std::nullopt;
  std::string_view zone = sc.Rest();
  if (zone.empty()) return std::nullopt;
  for (char c : zone) {
    if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  }
  Time t;
  t.instant = *instant;
  t.offset_seconds = *off;
  t.zone = std::string(zone);
  return t;
}

std::optional<Time> ParseFallbackForm(std::string_view text) {
  struct Form {
    char sep;
    TimePart part;
    bool offset;
  };
  static constexpr std::array<Form, 7> kForms = {{
      {' ', TimePart::kSeconds, true},
      {'T', TimePart::kSeconds, true},
      {' ', TimePart::kSeconds, false},
      {'T', TimePart::kSeconds, false},
      {' ', TimePart::kMinutes, false},
      {'T', TimePart::kMinutes, false},
      {' ', TimePart::kNone, false},
  }};
  for (const Form& form : kForms) {
    Scanner sc(text);
    Fields f;
    if (!ScanDateTime(sc, form.sep, form.part, &f) || !ValidFields(f)) continue;
    if (form.offset) {
      auto off = ScanOffset(sc, true);
      if (!off || !sc.AtEnd()) continue;
      auto instant = InstantOfFields(f, *off);
      if (!instant) continue;
      return AtOffset(*instant, *off);
    }
    if (!sc.AtEnd()) continue;
    auto instant = InstantOfFields(f, 0);
    if (!instant) continue;
    return AtUtc(*instant);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Instant> InstantOf(const CivilDateTime& c, int32_t offset_seconds) {
  // Beyond this the day count times 86400 would not fit; no text or calendar step gets near it.
  constexpr int64_t kMaxYear = 100'000'000'000;
  if (c.year > kMaxYear || c.year < -kMaxYear) return std::nullopt;
  int64_t days = DaysFromCivil(c.year, c.month, c.day);
  int64_t secs = days * kSecondsPerDay + int64_t{c.hour} * 3600 + int64_t{c.minute} * 60 +
                 int64_t{c.second} - offset_seconds;
  int64_t carry = FloorDiv(c.nanos, kNanosPerSecond);
  return Instant{secs + carry, static_cast<int32_t>(c.nanos - carry * kNanosPerSecond)};
}

Time Time::Now() { return NowUtc().Local(); }

Time Time::NowUtc() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return FromUnixNanos(ns);
}

Time Time::FromUnixNanos(int64_t ns) {
  int64_t secs = FloorDiv(ns, kNanosPerSecond);
  return AtUtc(Instant{secs, static_cast<int32_t>(ns - secs * kNanosPerSecond)});
}

Time Time::FromUnixSeconds(int64_t seconds, int32_t nanos) { return AtUtc(Instant{seconds, nanos}); }

Time Time::Utc() const { return AtUtc(instant); }

Time Time::Local() const {
  Time t;
  t.instant = instant;
  LocalZoneAt(instant.seconds, &t.offset_seconds, &t.zone);
  return t;
}

CivilDateTime Time::Civil() const {
  // Day and second of the day in UTC first, then the offset, so that nothing can overflow even
  // at the ends of the count.
  int64_t sod = instant.seconds % kSecondsPerDay;
  int64_t days = instant.seconds / kSecondsPerDay - (sod < 0);
  if (sod < 0) sod += kSecondsPerDay;
  sod += offset_seconds;
  int64_t shift = FloorDiv(sod, kSecondsPerDay);
  days += shift;
  sod -= shift * kSecondsPerDay;
  CivilDateTime c;
  CivilFromDays(days, &c.year, &c.month, &c.day);
  c.hour = static_cast<unsigned>(sod / 3600);
  c.minute = static_cast<unsigned>(sod % 3600 / 60);
  c.second = static_cast<unsigned>(sod % 60);
  c.nanos = instant.nanos;
  return c;
}

Result<Time> Time::Add(std::chrono::nanoseconds d) const {
  int64_t ns = d.count();
  int64_t secs = FloorDiv(ns, kNanosPerSecond);
  int64_t nanos = instant.nanos + (ns - secs * kNanosPerSecond);
  if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    ++secs;  // |secs| <= INT64_MAX / 10^9 + 1: no overflow
  }
  Time out = *this;
  if (__builtin_add_overflow(instant.seconds, secs, &out.instant.seconds)) {
    return Failf("time {} moved by {} ns: instant out of range", FormatRFC3339(*this), ns);
  }
  out.instant.nanos = static_cast<int32_t>(nanos);
  return out;
}

std::optional<int64_t> Time::UnixNanos() const {
  int64_t ns = 0;
  if (__builtin_mul_overflow(instant.seconds, kNanosPerSecond, &ns) ||
      __builtin_add_overflow(ns, int64_t{instant.nanos}, &ns)) {
    return std::nullopt;
  }
  return ns;
}

std::string FormatYear(int64_t y) {
  if (y >= 0) return fmt::format("{:04d}", y);
  // The magnitude as unsigned: the lowest year has no positive counterpart.
  return fmt::format("-{:04d}", 0 - static_cast<uint64_t>(y));
}

std::string FormatFraction(int32_t nanos) {
  if (nanos == 0) return "";
  std::string digits = fmt::format("{:09d}", nanos);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

std::string FormatStoredTime(const Time& t) {
  CivilDateTime c = t.Civil();
  std::string zone = t.zone.empty() ? FormatOffset(t.offset_seconds, false) : t.zone;
  return fmt::format("{}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{} {} {}", FormatYear(c.year), c.month,
                     c.day, c.hour, c.minute, c.second, FormatFraction(c.nanos),
                     FormatOffset(t.offset_seconds, false), zone);
}

Result<Time> ParseStoredTime(std::string_view text) {
  std::string_view s = text;
  size_t m = s.find("m=");
  if (m != std::string_view::npos) s = s.substr(0, m);
  if (auto t = ParseWrittenForm(TrimBlanks(s))) return *t;
  std::string_view rest = text;
  if (!rest.empty() && rest.back() == 'Z') rest.remove_suffix(1);
  if (auto t = ParseFallbackForm(rest)) return *t;
  return Failf("parsing time {}: not a recognised time text", Quote(text));
}

std::string FormatRFC3339(const Time& t, bool nanos) {
  CivilDateTime c = t.Civil();
  std::string zone = t.offset_seconds == 0 ? "Z" : FormatOffset(t.offset_seconds, true);
  return fmt::format("{}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", FormatYear(c.year), c.month,
                     c.day, c.hour, c.minute, c.second, nanos ? FormatFraction(c.nanos) : "", zone);
}

Result<Time> ParseRFC3339(std::string_view text) {
  Scanner sc(text);
  Fields f;
  if (ScanDateTime(sc, 'T', TimePart::kSeconds, &f) && ValidFields(f)) {
    if (sc.Accept('Z')) {
      if (auto instant = InstantOfFields(f, 0); instant && sc.AtEnd()) return AtUtc(*instant);
    } else if (auto off = ScanOffset(sc, true); off && sc.AtEnd()) {
      if (auto instant = InstantOfFields(f, *off)) return AtOffset(*instant, *off);
    }
  }
  return Failf("parsing time {} as RFC 3339: not a valid time", Quote(text));
}

}  // namespace vorn
