#include "internal/core/service/simple_lower.hpp"

#include <unicode/uchar.h>

#include <cstdint>

#include "internal/platform/base/utf8.hpp"

namespace vorn::core {

std::string SimpleLower(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s, &cp);
    if (n == 0) {
      out += s[0];
      s.remove_prefix(1);
      continue;
    }
    utf8::Append(out, static_cast<uint32_t>(u_tolower(static_cast<UChar32>(cp))));
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace vorn::core
