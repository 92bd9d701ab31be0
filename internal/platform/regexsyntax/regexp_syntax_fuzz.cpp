// Patterns come from users' parameter definitions: parsing any text must end, and a tree it gives
// must keep its shape rules (classes sorted and disjoint, repetition counts in range).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/platform/regexsyntax/regexp_syntax.hpp"

namespace {

// Aborts instead of using assert, so the checks stay active when NDEBUG is set; the do-while makes
// a call one statement, which the unbraced if in CheckTree relies on.
#define REGEXP_FUZZ_CHECK(cond)                                                       \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

using vorn::regexsyntax::Op;
using vorn::regexsyntax::Regexp;

void CheckTree(const Regexp& re, int depth) {
  // One group can add several tree levels, as its capture, repetition, concatenation and
  // alternation nodes nest, so the bound is 8 * 1000 levels, not 1000.
  REGEXP_FUZZ_CHECK(depth < 8 * vorn::regexsyntax::kMaxNesting);
  switch (re.op) {
    case Op::kCharClass:
      REGEXP_FUZZ_CHECK(re.runes.size() % 2 == 0);
      for (size_t i = 0; i + 1 < re.runes.size(); i += 2) {
        REGEXP_FUZZ_CHECK(re.runes[i] <= re.runes[i + 1]);
        REGEXP_FUZZ_CHECK(re.runes[i + 1] <= 0x10FFFF);
        // The + 1 also rejects adjacent ranges: after 0x61-0x63 a range starting at 0x64 fails,
        // because 0x64 < 0x64 is false; the two have to be one range.
        if (i > 0) REGEXP_FUZZ_CHECK(re.runes[i - 1] + 1 < re.runes[i]);
      }
      break;
    case Op::kLiteral:
      REGEXP_FUZZ_CHECK(!re.runes.empty());
      break;
    case Op::kRepeat:
      REGEXP_FUZZ_CHECK(re.min >= 0 && re.min <= vorn::regexsyntax::kMaxRepeat);
      REGEXP_FUZZ_CHECK(re.max == -1 ||
                        (re.max >= re.min && re.max <= vorn::regexsyntax::kMaxRepeat));
      [[fallthrough]];
    case Op::kStar:
    case Op::kPlus:
    case Op::kQuest:
    case Op::kCapture:
      REGEXP_FUZZ_CHECK(re.sub.size() == 1);
      break;
    case Op::kConcat:
    case Op::kAlternate:
      // A sequence or choice of one part has to be given as that part itself.
      REGEXP_FUZZ_CHECK(re.sub.size() >= 2);
      break;
    default:
      REGEXP_FUZZ_CHECK(re.sub.empty());
  }
  for (const auto& s : re.sub) CheckTree(*s, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pattern(reinterpret_cast<const char*>(data), size);
  auto re = vorn::regexsyntax::Parse(pattern);
  if (!re) {
    // rfind from position 0 can match only at the start, so this tests the prefix.
    REGEXP_FUZZ_CHECK(re.error().Text().rfind("error parsing regexp: ", 0) == 0);
    return 0;
  }
  CheckTree(**re, 0);
  (void)vorn::regexsyntax::Dump(**re);
  return 0;
}
