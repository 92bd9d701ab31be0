// Every text the backend answers goes through the string escaping: whatever the bytes, the result
// is one JSON string of valid UTF-8 with nothing unescaped below U+0020.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = vorn::fuzz::Text(data, size);
  std::string q = vorn::json::Quoted(text);
  FUZZ_CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  std::string_view inner(q.data() + 1, q.size() - 2);
  size_t i = 0;
  while (i < inner.size()) {
    auto b = static_cast<unsigned char>(inner[i]);
    FUZZ_CHECK(b >= 0x20);
    if (b == '\\') {
      FUZZ_CHECK(i + 1 < inner.size());
      i += inner[i + 1] == 'u' ? 6 : 2;
      FUZZ_CHECK(i <= inner.size());
      continue;
    }
    FUZZ_CHECK(b != '"');
    uint32_t cp = 0;
    size_t n = vorn::utf8::Decode(inner.substr(i), &cp);
    FUZZ_CHECK(n > 0);
    FUZZ_CHECK(cp != 0x2028 && cp != 0x2029);
    i += n;
  }
  // A cut that keeps UTF-8 sequences whole.
  size_t cut = vorn::utf8::SafeCut(text, size / 2);
  FUZZ_CHECK(cut <= size);
  return 0;
}
