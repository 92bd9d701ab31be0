/*
 * Produces the text of a parameter value from its definition. GenerateValue picks a generator by
 * the type text: whole numbers go through ResolveRange to RandomLong, and random dates through
 * RandomMoment to the formatters of date_format. Apart from RandomUuid, the generators draw from
 * the source they are handed, so the order of draws decides what a seeded source yields.
 * Unreadable bounds quietly give way to defaults, while oversized lengths come back as errors.
 */
#include "internal/core/service/params/generators.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <limits>
#include <optional>

#include "internal/core/service/params/date_format.hpp"
#include "internal/core/service/params/regexp_generator.hpp"

namespace vorn::core::params {
namespace {

// A whole text of an optional sign and decimal digits.
std::optional<int64_t> ParseStrictInt(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Refuses both an empty text and a lone sign.
  if (i == s.size()) return std::nullopt;
  // The largest magnitude allowed: 2^63 for a negative number, one less for a positive one.
  uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before multiplying, so v never passes the limit. With v = 922337203685477580 and no
    // minus sign, a next digit 7 is accepted and 8 is refused.
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  // Negated as unsigned because 2^63 has no positive int64_t; the cast then gives INT64_MIN.
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The integer at the start of a text, after blanks; the rest is ignored.
std::optional<int64_t> ScanLeadingInt(std::string_view s) {
  // A line feed does not count as a blank, so "\n5" holds no leading integer.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return std::nullopt;
  // Only the sign and digits are passed on, so "  -3x" is read as "-3" and the overflow check is
  // shared.
  return ParseStrictInt(s.substr(start, i - start));
}

// Presence decides, not readability: an `exact` of "1.5" gives 0 and `loose` is not consulted.
int64_t Bound(std::string_view exact, std::string_view loose) {
  if (!exact.empty()) return ParseStrictInt(exact).value_or(0);
  if (!loose.empty()) return ScanLeadingInt(loose).value_or(0);
  return 0;
}

std::string RandomDigits(int64_t n, random::Source& rng) {
  // `n` must not be negative, since the cast would turn it into a huge size.
  std::string out(static_cast<size_t>(n), '0');
  for (char& c : out) c = static_cast<char>('0' + rng.Uint64n(10));
  return out;
}

using BoundParser = Result<Time> (*)(std::string_view);

Result<Time> ParseDateTimeBound(std::string_view s) { return ParseRFC3339(s); }

// A random moment in whole seconds between the bounds, in the local zone.
Time RandomMoment(std::string_view min, std::string_view max, BoundParser parse,
                  const GeneratorEnv& env) {
  // Read once, so both default bounds are measured from the same moment.
  Time now = env.now();
  Time lower = AddYears(now, -1).value_or(now);
  Time upper = AddYears(now, 1).value_or(now);
  if (!min.empty()) {
    // A bound that does not parse is skipped and the default stays.
    if (auto t = parse(min)) lower = *t;
  }
  if (!max.empty()) {
    if (auto t = parse(max)) upper = *t;
  }
  // Whole seconds: an instant's seconds are already floored.
  int64_t lo = lower.UnixSeconds();
  int64_t span = 0;
  // Equal or reversed bounds, or a difference beyond int64_t, give one day (86400 s) from the
  // lower bound. The moment may then lie past `max`.
  if (__builtin_sub_overflow(upper.UnixSeconds(), lo, &span) || span <= 0) span = 86400;
  return env.local_zone(Time::FromUnixSeconds(lo + env.rng->Intn(span)));
}

}  // namespace

GeneratorEnv GeneratorEnv::Default() {
  GeneratorEnv env;
  // Not owned: the source must outlive the environment.
  env.rng = &random::Shared();
  env.now = [] { return Time::Now(); };
  env.local_zone = [](const Time& t) { return t.Local(); };
  return env;
}

// Sets no upper limit of its own; GenerateValue checks the length before it calls.
std::string RandomString(int64_t length, random::Source& rng) {
  int64_t n = length >= 1 ? length : 10;
  std::string out(static_cast<size_t>(n), 'a');
  for (char& c : out) c = kRandomStringAlphabet[rng.Uint64n(kRandomStringAlphabet.size())];
  return out;
}

LongRange ResolveRange(const ParamValueRaw& v) {
  LongRange r;
  r.lower = Bound(v.from, v.min);
  r.upper = Bound(v.to, v.max);
  // An absent upper bound reads as 0. With lower 7 it becomes 107, but with lower -10 it stays 0.
  if (r.upper <= r.lower) {
    r.upper = r.lower > std::numeric_limits<int64_t>::max() - 100
                  ? std::numeric_limits<int64_t>::max()
                  : r.lower + 100;
  }
  return r;
}

std::string RandomLong(const LongRange& range, random::Source& rng) {
  // Unsigned, because INT64_MIN to INT64_MAX spans 2^64 - 1, which int64_t cannot hold.
  uint64_t span = static_cast<uint64_t>(range.upper) - static_cast<uint64_t>(range.lower);
  uint64_t r = span == 0 ? 0 : rng.Uint64n(span);
  // The sum wraps modulo 2^64 and the cast restores the sign, so negative lower bounds work.
  return std::to_string(static_cast<int64_t>(static_cast<uint64_t>(range.lower) + r));
}

Result<std::string> RandomNumeric(int64_t precision, int64_t scale, random::Source& rng) {
  if (precision <= 0) precision = 10;
  if (scale < 0) scale = 2;
  // Precision 5 and scale 2 leave three integer digits; precision 2 and scale 5 would leave -3, so
  // one is used. The defaults above make both non-negative, so the subtraction cannot overflow.
  int64_t int_digits = precision - scale < 1 ? 1 : precision - scale;
  if (int_digits > kMaxGeneratedLength || scale > kMaxGeneratedLength) {
    // Both counts lie in [0, 2^63): their sum always fits the unsigned 64-bit range.
    const uint64_t digits = static_cast<uint64_t>(int_digits) + static_cast<uint64_t>(scale);
    return Failf("random numeric of {} digits exceeds the limit of {}", digits,
                 kMaxGeneratedLength);
  }
  // Digit by digit: uniform over [0, 10^n) for any n, written without leading zeros.
  std::string integer = RandomDigits(int_digits, rng);
  size_t nz = integer.find_first_not_of('0');
  // "007" becomes "7"; all zeros become a single "0", as substr would throw on npos.
  integer = nz == std::string::npos ? "0" : integer.substr(nz);
  if (scale == 0) return integer;
  return integer + "." + RandomDigits(scale, rng);
}

std::string RandomDate(std::string_view min, std::string_view max, std::string_view format,
                       const GeneratorEnv& env) {
  // The draw covers seconds in UTC and is then shown in the local zone, so the written date can
  // differ from the bounds' dates by a day.
  return FormatDate(RandomMoment(min, max, &ParseDateOnly, env), format);
}

std::string RandomDateTime(std::string_view min, std::string_view max, std::string_view format,
                           const GeneratorEnv& env) {
  return FormatDateTime(RandomMoment(min, max, &ParseDateTimeBound, env), format);
}

std::string RandomTime(std::string_view format, const GeneratorEnv& env) {
  // The fields not set here keep their defaults, so fraction tokens in a format write zeros.
  CivilTime c;
  c.year = 2000;
  c.hour = static_cast<int>(env.rng->Intn(24));
  c.minute = static_cast<int>(env.rng->Intn(60));
  c.second = static_cast<int>(env.rng->Intn(60));
  if (format.empty()) return fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
  return FormatDatePattern(c, format);
}

std::string RandomUuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // The system's generator failed: fall back to the process's source rather than fail.
    for (unsigned char& x : b) x = static_cast<unsigned char>(random::Shared().Uint64n(256));
  }
  // Keeps the low four bits and sets the high ones to 4: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  // Keeps the low six bits, so the digit written is 8, 9, a or b: 0xFF becomes 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", b[i]);
  }
  return hex;
}

Result<std::string> GenerateValue(const ParamValueRaw& v, const GeneratorEnv& env) {
  const std::string& t = v.type;
  if (t == "EXCEL" || t == "STRING" || t == "DEFAULT") return v.value;
  if (t == "RANDOM_TIME") return RandomTime(v.format, env);
  if (t == "RANDOM_UUID") return RandomUuid();
  if (t == "RANDOM_DATE") return RandomDate(v.min, v.max, v.format, env);
  if (t == "RANDOM_LONG") return RandomLong(ResolveRange(v), *env.rng);
  if (t == "CURRENT_DATE") return FormatDate(env.now(), v.format);
  // "value" wins over "pattern" when both are filled.
  if (t == "RANDOM_REGEXP") return RandomRegexp(v.value.empty() ? v.pattern : v.value, *env.rng);
  if (t == "RANDOM_STRING") {
    if (v.length > kMaxGeneratedLength) {
      return Failf("random string length {} exceeds the limit of {}", v.length,
                   kMaxGeneratedLength);
    }
    return RandomString(v.length, *env.rng);
  }
  // An unset scale is 0 and gives a whole number; the default of two places applies to negative
  // scales.
  if (t == "RANDOM_NUMERIC") return RandomNumeric(v.precision, v.scale, *env.rng);
  if (t == "RANDOM_DATE_TIME") return RandomDateTime(v.min, v.max, v.format, env);
  if (t == "CURRENT_DATE_TIME") return FormatDateTime(env.now(), v.format);
  if (t == "RANDOM_DICTIONARY") {
    // Returned before the draw, which would otherwise index an empty list.
    if (v.dictionary.empty()) return std::string();
    return v.dictionary[env.rng->Uint64n(v.dictionary.size())];
  }
  return v.value;
}

}  // namespace vorn::core::params
