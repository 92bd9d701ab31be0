// The value generators of user parameters: each turns the members of a value definition into one
// text, drawing from the given random source and clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/random/random.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::params {

// Random strings and random numbers longer than this many characters are refused.
inline constexpr int64_t kMaxGeneratedLength = 1 << 20;

// What the generators read of a value definition; every member is optional.
struct ParamValueRaw {
  std::string type;
  std::string value;
  std::string format;
  int64_t length = 0;
  std::string min;
  std::string max;
  std::string from;  // the text of a JSON number; empty when absent
  std::string to;
  int64_t precision = 0;
  int64_t scale = 0;
  std::vector<std::string> dictionary;
  std::string pattern;
};

// The random source and the clock the generators use.
struct GeneratorEnv {
  random::Source* rng = nullptr;
  std::function<Time()> now;                    // the current moment in the local zone
  std::function<Time(const Time&)> local_zone;  // the same instant in the local zone

  // The process-wide source, the system clock and the local zone.
  static GeneratorEnv Default();
};

inline constexpr std::string_view kRandomStringAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// `length` characters (10 when below 1) drawn from the 62 letters and digits.
std::string RandomString(int64_t length, random::Source& rng);

struct LongRange {
  int64_t lower = 0;
  int64_t upper = 0;  // exclusive
};
// The bounds of RANDOM_LONG: "from" read strictly as a decimal integer, else the integer at the
// start of "min"; "to" and "max" likewise; an upper bound not above the lower is lower + 100.
LongRange ResolveRange(const ParamValueRaw& v);
// Uniform in [lower, upper), as decimal text.
std::string RandomLong(const LongRange& range, random::Source& rng);

// A decimal number of `precision` digits (10 when not positive) of which `scale` (2 when
// negative) are after the point; at least one integer digit.
Result<std::string> RandomNumeric(int64_t precision, int64_t scale, random::Source& rng);

// A random moment between "min" and "max" (a year either side of now by default), written with
// FormatDate or FormatDateTime.
std::string RandomDate(std::string_view min, std::string_view max, std::string_view format,
                       const GeneratorEnv& env);
std::string RandomDateTime(std::string_view min, std::string_view max, std::string_view format,
                           const GeneratorEnv& env);
// A random time of day on 1 January 2000; "HH:mm:ss" without a format.
std::string RandomTime(std::string_view format, const GeneratorEnv& env);

// A version 4 UUID in lower-case hexadecimal, 8-4-4-4-12.
std::string RandomUuid();

// One text of the generated value for every kind but "REST", chosen by "type" (letter case
// counts); a kind not listed gives "value".
Result<std::string> GenerateValue(const ParamValueRaw& v, const GeneratorEnv& env);

}  // namespace vorn::core::params
