// Duration texts come from the configuration file, the environment and requests. A parsed
// duration writes back to a text that reads as the same duration, and a text written twice reads
// as twice the duration or as an error, never as something else.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vorn::fuzz::Text(data, size);
  auto d = vorn::config::ParseDuration(text);
  if (!d) return 0;
  auto back = vorn::config::ParseDuration(vorn::config::FormatDuration(*d));
  FUZZ_CHECK(back);
  FUZZ_CHECK(*back == *d);

  // The sign may only lead the whole text; the repeated part goes without it.
  std::string_view unsigned_part = text;
  if (!unsigned_part.empty() && (unsigned_part[0] == '-' || unsigned_part[0] == '+')) {
    unsigned_part.remove_prefix(1);
  }
  if (unsigned_part == "0") return 0;  // "0" alone needs no unit, "00" is no duration
  auto twice = vorn::config::ParseDuration(std::string(text) + std::string(unsigned_part));
  __int128 want = static_cast<__int128>(d->count()) * 2;
  bool fits = want >= INT64_MIN && want <= INT64_MAX;
  if (fits) {
    FUZZ_CHECK(twice);
    FUZZ_CHECK(twice->count() == static_cast<int64_t>(want));
  } else {
    FUZZ_CHECK(!twice);
  }
  return 0;
}
