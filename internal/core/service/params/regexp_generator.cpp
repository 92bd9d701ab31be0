#include "internal/core/service/params/regexp_generator.hpp"

#include <algorithm>

#include "internal/core/service/params/generators.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::core::params {
namespace {

using regexsyntax::Op;
using regexsyntax::Regexp;

constexpr int kRepeatCap = 10;

uint64_t SatAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t SatMul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

void AppendRune(std::string& out, char32_t c) {
  // Surrogates have no UTF-8 form; they are written as the replacement character.
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  utf8::Append(out, static_cast<uint32_t>(c));
}

size_t RuneSize(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// The count bounds of a counted repetition after the cap.
std::pair<int, int> RepeatBounds(const Regexp& re) {
  int min = std::max(re.min, 0);
  int max = (re.max < 0 || re.max > kRepeatCap) ? kRepeatCap : re.max;
  if (min >= max) return {min, min};
  return {min, max};
}

}  // namespace

void GenerateFromRegexp(const Regexp& re, random::Source& rng, std::string& out) {
  auto each_sub = [&] {
    for (const auto& s : re.sub) GenerateFromRegexp(*s, rng, out);
  };
  auto times = [&](int64_t n) {
    for (int64_t i = 0; i < n; ++i) GenerateFromRegexp(*re.sub[0], rng, out);
  };
  switch (re.op) {
    case Op::kLiteral:
      for (char32_t c : re.runes) AppendRune(out, c);
      return;
    case Op::kCharClass: {
      size_t ranges = re.runes.size() / 2;
      if (ranges == 0) {
        out += 'a';
        return;
      }
      size_t i = static_cast<size_t>(rng.Uint64n(ranges));
      char32_t lo = re.runes[2 * i];
      char32_t hi = re.runes[2 * i + 1];
      AppendRune(out, lo + static_cast<char32_t>(rng.Uint64n(uint64_t{hi} - lo + 1)));
      return;
    }
    case Op::kAnyChar:
    case Op::kAnyCharNotNL:
      out += static_cast<char>('a' + rng.Uint64n(26));
      return;
    case Op::kCapture:
    case Op::kConcat:
      each_sub();
      return;
    case Op::kStar:
      times(rng.Intn(5));
      return;
    case Op::kPlus:
      times(1 + rng.Intn(5));
      return;
    case Op::kQuest:
      times(rng.Intn(2));
      return;
    case Op::kRepeat: {
      auto [min, max] = RepeatBounds(re);
      times(min == max ? min : min + rng.Intn(max - min + 1));
      return;
    }
    case Op::kAlternate:
      if (re.sub.empty()) return;
      GenerateFromRegexp(*re.sub[rng.Uint64n(re.sub.size())], rng, out);
      return;
    case Op::kBeginLine:
    case Op::kEndLine:
    case Op::kBeginText:
    case Op::kEndText:
    case Op::kWordBoundary:
    case Op::kNoWordBoundary:
    case Op::kEmptyMatch:
    case Op::kNoMatch:
      return;
  }
}

uint64_t MaxGeneratedSize(const Regexp& re) {
  uint64_t sum = 0;
  switch (re.op) {
    case Op::kLiteral:
      for (char32_t c : re.runes) sum += RuneSize(c);
      return sum;
    case Op::kCharClass: {
      uint64_t widest = 1;
      for (size_t i = 1; i < re.runes.size(); i += 2)
        widest = std::max<uint64_t>(widest, RuneSize(re.runes[i]));
      return widest;
    }
    case Op::kAnyChar:
    case Op::kAnyCharNotNL:
      return 1;
    case Op::kCapture:
    case Op::kConcat:
      for (const auto& s : re.sub) sum = SatAdd(sum, MaxGeneratedSize(*s));
      return sum;
    case Op::kAlternate:
      for (const auto& s : re.sub) sum = std::max(sum, MaxGeneratedSize(*s));
      return sum;
    case Op::kStar:
      return SatMul(4, MaxGeneratedSize(*re.sub[0]));
    case Op::kPlus:
      return SatMul(5, MaxGeneratedSize(*re.sub[0]));
    case Op::kQuest:
      return MaxGeneratedSize(*re.sub[0]);
    case Op::kRepeat:
      return SatMul(static_cast<uint64_t>(RepeatBounds(re).second), MaxGeneratedSize(*re.sub[0]));
    default:
      return 0;
  }
}

std::string RandomRegexp(std::string_view pattern, random::Source& rng) {
  if (pattern.empty()) return RandomString(10, rng);
  auto re = regexsyntax::Parse(pattern);
  if (!re || MaxGeneratedSize(**re) > kMaxRegexpOutput) return RandomString(10, rng);
  std::string out;
  GenerateFromRegexp(**re, rng, out);
  return out;
}

}  // namespace vorn::core::params
