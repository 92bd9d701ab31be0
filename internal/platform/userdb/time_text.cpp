#include "internal/platform/userdb/time_text.hpp"

#include <cstdint>

#include "internal/platform/timefmt/civil.hpp"

namespace vorn::userdb::internal {
namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool Done() const { return pos_ >= s_.size(); }
  char Peek() const { return Done() ? '\0' : s_[pos_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` digits.
  std::optional<int> Digits(int n) {
    if (pos_ + n > s_.size()) return std::nullopt;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos_ += n;
    return v;
  }
  // One or more digits as nanoseconds of a fraction (beyond nine digits ignored).
  std::optional<int64_t> Fraction() {
    size_t start = pos_;
    int64_t nanos = 0;
    int used = 0;
    while (!Done() && Peek() >= '0' && Peek() <= '9') {
      if (used < 9) {
        nanos = nanos * 10 + (Peek() - '0');
        ++used;
      }
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    for (; used < 9; ++used) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<Time> ParseTimeText(std::string_view text) {
  Scanner sc(text);
  auto y = sc.Digits(4);
  if (!y || !sc.Eat('-')) return std::nullopt;
  auto mo = sc.Digits(2);
  if (!mo || !sc.Eat('-')) return std::nullopt;
  auto d = sc.Digits(2);
  if (!d) return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 ||
      static_cast<unsigned>(*d) > civil::DaysIn(*y, static_cast<unsigned>(*mo))) {
    return std::nullopt;
  }

  int hh = 0, mm = 0, ss = 0;
  int64_t nanos = 0;
  int32_t offset = 0;
  if (!sc.Done()) {
    if (!sc.Eat(' ') && !sc.Eat('T')) return std::nullopt;
    auto h = sc.Digits(2);
    if (!h || !sc.Eat(':')) return std::nullopt;
    auto m = sc.Digits(2);
    if (!m) return std::nullopt;
    hh = *h;
    mm = *m;
    if (sc.Eat(':')) {
      auto s = sc.Digits(2);
      if (!s) return std::nullopt;
      ss = *s;
      if (sc.Eat('.')) {
        auto f = sc.Fraction();
        if (!f) return std::nullopt;
        nanos = *f;
      }
    }
    if (hh > 24 || mm > 59 || ss > 60) return std::nullopt;
    if (sc.Eat('Z')) {
      offset = 0;
    } else if (sc.Peek() == '+' || sc.Peek() == '-') {
      int sign = sc.Peek() == '-' ? -1 : 1;
      sc.Eat(sc.Peek());
      auto oh = sc.Digits(2);
      if (!oh) return std::nullopt;
      int om = 0, os = 0;
      if (sc.Eat(':')) {
        auto v = sc.Digits(2);
        if (!v) return std::nullopt;
        om = *v;
        if (sc.Eat(':')) {
          auto w = sc.Digits(2);
          if (!w) return std::nullopt;
          os = *w;
        }
      } else if (auto v = sc.Digits(2)) {
        om = *v;
      }
      offset = sign * (*oh * 3600 + om * 60 + os);
    }
    if (!sc.Done()) return std::nullopt;
  }

  auto instant = InstantOf(
      CivilDateTime{*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d),
                    static_cast<unsigned>(hh), static_cast<unsigned>(mm), static_cast<unsigned>(ss),
                    static_cast<int32_t>(nanos)},
      offset);
  if (!instant) return std::nullopt;
  Time t;
  t.instant = *instant;
  t.offset_seconds = offset;
  t.zone = offset == 0 ? "UTC" : "";
  return t;
}

}  // namespace vorn::userdb::internal
