// ISO 8601 durations and the intervals built on them come from scenario definitions and requests.
// A text reads the same in any letter case, never as a negative duration, and the interval reader
// agrees with the duration reader.
#include <cctype>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/common/utils/iso8601.hpp"
#include "internal/core/utils/interval.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using vorn::common::ParseISO8601;
  std::string_view text = vorn::fuzz::Text(data, size);
  auto d = ParseISO8601(text);
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto u = ParseISO8601(upper);
  FUZZ_CHECK(static_cast<bool>(d) == static_cast<bool>(u));
  if (d) {
    FUZZ_CHECK(*d == *u);
    FUZZ_CHECK(d->count() >= 0);
    if (d->count() % 1'000'000'000 == 0) {
      auto back = ParseISO8601("PT" + std::to_string(d->count() / 1'000'000'000) + "S");
      FUZZ_CHECK(back && *back == *d);
    }
  }

  auto interval = vorn::core::utils::ParseFlexibleInterval(text);
  if (text.empty()) {
    FUZZ_CHECK(interval && interval->count() == 0);
  } else if (vorn::core::utils::HasCalendarBasedUnits(text)) {
    FUZZ_CHECK(!interval);
  } else if (d) {
    FUZZ_CHECK(interval && *interval == *d);
  } else {
    FUZZ_CHECK(!interval);
  }
  return 0;
}
