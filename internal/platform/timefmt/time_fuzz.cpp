// Stored time texts and RFC 3339 texts come from the database and from clients: whatever reads
// as a time must write back to a text that reads as the same time.
#include <cstdint>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/timefmt/time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vorn::fuzz::Text(data, size);
  if (auto t = vorn::ParseStoredTime(text)) {
    std::string written = vorn::FormatStoredTime(*t);
    auto back = vorn::ParseStoredTime(written);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->instant == t->instant);
    FUZZ_CHECK(back->offset_seconds == t->offset_seconds);
    FUZZ_CHECK(vorn::FormatStoredTime(*back) == written);
  }
  if (auto t = vorn::ParseRFC3339(text)) {
    for (bool nanos : {true, false}) {
      auto back = vorn::ParseRFC3339(vorn::FormatRFC3339(*t, nanos));
      FUZZ_CHECK(back);
      FUZZ_CHECK(back->offset_seconds == t->offset_seconds);
      if (nanos) FUZZ_CHECK(back->instant == t->instant);
    }
  }
  return 0;
}
