// Query strings and path segments arrive as the client wrote them.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/http/http.hpp"

namespace {

// Percent-escapes every byte, so that unescaping must give the bytes back.
std::string EscapeAll(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::http;
  std::string_view text = vorn::fuzz::Text(data, size);

  QueryValues q = QueryValues::Parse(text);
  size_t parts = 1;
  for (char c : text) parts += c == '&';
  FUZZ_CHECK(q.All().size() <= parts);
  // (Lookups are linear: a few of them keep each run short.)
  for (size_t i = 0; i < q.All().size() && i < 8; ++i) {
    FUZZ_CHECK(q.Has(q.All()[i].first));
    FUZZ_CHECK(!q.Values(q.All()[i].first).empty());
  }

  for (auto* unescape : {&PathUnescape, &QueryUnescape}) {
    if (auto u = unescape(text)) FUZZ_CHECK(u->size() <= text.size());
    auto round = unescape(EscapeAll(text));
    FUZZ_CHECK(round);
    FUZZ_CHECK(*round == text);
  }
  // A value written as key=escaped reads back unchanged.
  QueryValues one = QueryValues::Parse("k=" + EscapeAll(text));
  FUZZ_CHECK(one.Get("k") == std::string(text));
  return 0;
}
