// Stored time texts and RFC 3339 texts come from the database and from clients: whatever reads
// as a time must write back to a text that reads as the same time, for any year the texts can
// name (0000 to 9999), and the readers of the time texts and of JSON members must agree.
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace {

// A four-digit year read at its own offset shows that year again.
bool ShowsFourDigitYear(const vorn::Time& t) {
  vorn::CivilDateTime c = t.Civil();
  return c.year >= 0 && c.year <= 9999 && c.nanos >= 0 && c.nanos < 1'000'000'000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vorn::fuzz::Text(data, size);
  if (auto t = vorn::ParseStoredTime(text)) {
    FUZZ_CHECK(ShowsFourDigitYear(*t));
    std::string written = vorn::FormatStoredTime(*t);
    auto back = vorn::ParseStoredTime(written);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->instant == t->instant);
    FUZZ_CHECK(back->offset_seconds == t->offset_seconds);
    FUZZ_CHECK(vorn::FormatStoredTime(*back) == written);
  }
  auto rfc = vorn::ParseRFC3339(text);
  if (rfc) {
    FUZZ_CHECK(ShowsFourDigitYear(*rfc));
    for (bool nanos : {true, false}) {
      auto back = vorn::ParseRFC3339(vorn::FormatRFC3339(*rfc, nanos));
      FUZZ_CHECK(back);
      FUZZ_CHECK(back->offset_seconds == rfc->offset_seconds);
      if (nanos) FUZZ_CHECK(back->instant == rfc->instant);
    }
  }
  if (auto j = vorn::json::ParseDateTime(text)) {
    FUZZ_CHECK(ShowsFourDigitYear(*j));
    if (rfc) FUZZ_CHECK(rfc->instant == j->instant && rfc->offset_seconds == j->offset_seconds);
    auto written = vorn::json::FormatDateTime(*j);
    FUZZ_CHECK(written);
    auto back = vorn::json::ParseDateTime(*written);
    FUZZ_CHECK(back && back->instant == j->instant && back->offset_seconds == j->offset_seconds);
  }
  return 0;
}
