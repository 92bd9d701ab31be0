// Whatever a pattern is, generating from it ends, stays within the bound it announces and gives
// valid UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/core/service/params/regexp_generator.hpp"
#include "internal/platform/base/utf8.hpp"

#define GENERATOR_FUZZ_CHECK(cond)                                                    \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pattern(reinterpret_cast<const char*>(data), size);
  vorn::random::SeededSource rng(size);
  auto re = vorn::regexsyntax::Parse(pattern);
  if (re) {
    uint64_t bound = vorn::core::params::MaxGeneratedSize(**re);
    // Large outputs are legal but slow the search; they are covered by the unit tests.
    if (bound <= (1u << 16)) {
      std::string out;
      vorn::core::params::GenerateFromRegexp(**re, rng, out);
      GENERATOR_FUZZ_CHECK(out.size() <= bound);
      std::string_view rest = out;
      while (!rest.empty()) {
        uint32_t cp = 0;
        size_t n = vorn::utf8::Decode(rest, &cp);
        GENERATOR_FUZZ_CHECK(n > 0);
        rest.remove_prefix(n);
      }
    }
  }
  std::string fallback = vorn::core::params::RandomRegexp(pattern.substr(0, 64), rng);
  GENERATOR_FUZZ_CHECK(fallback.size() <= vorn::core::params::kMaxRegexpOutput);
  return 0;
}
