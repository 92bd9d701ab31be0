#include "internal/core/brokers/nats/service/convert.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "internal/common/utils/iso8601.hpp"
#include "internal/platform/config/config.hpp"

namespace vorn::nats {

Result<std::chrono::nanoseconds> ParseFlexibleDuration(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    int64_t n = 0;
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(begin, text.data() + text.size(), n);
    if (ec != std::errc() || p != text.data() + text.size()) {
      return Failf("invalid duration {:?}: out of range", text);
    }
    return std::chrono::nanoseconds(n);
  }
  std::string norm(text);
  // The Greek mu spells the same unit as the micro sign.
  for (size_t at; (at = norm.find("\xCE\xBCs")) != std::string::npos;)
    norm.replace(at, 2, "\xC2\xB5");
  return config::ParseDuration(norm);
}

std::string FormatFlexibleDuration(std::chrono::nanoseconds d) { return config::FormatDuration(d); }

Result<int64_t> DurationMember(std::string_view member, const std::optional<std::string>& text) {
  if (!text || text->empty()) return int64_t{0};
  const std::string_view t = *text;
  const bool iso = t.starts_with("P") || t.starts_with("-P") || t.starts_with("+P");
  auto d = iso ? common::ParseISO8601(t) : ParseFlexibleDuration(t);
  if (!d) {
    return Fail(Error::WrapWith(
        kErrBadInput, fmt::format("{}: {:?} is not a duration: give it as 1h30m, 90s, 500ms, a "
                                  "number of nanoseconds, or in ISO 8601 as PT1H30M",
                                  member, t)));
  }
  return static_cast<int64_t>(d->count());
}

int64_t IntAt(const json::Value& v, std::string_view key) {
  const json::Value* x = v.Find(key);
  if (x == nullptr || !x->is_number()) return 0;
  int64_t n = 0;
  const std::string& t = x->text();
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc()) {
    // Unsigned values above the signed range (sequence counters) keep their low bits.
    uint64_t u = 0;
    std::from_chars(t.data(), t.data() + t.size(), u);
    return static_cast<int64_t>(u);
  }
  return n;
}

std::string TextAt(const json::Value& v, std::string_view key) {
  const json::Value* x = v.Find(key);
  return x != nullptr && x->is_string() ? x->text() : "";
}

bool BoolAt(const json::Value& v, std::string_view key) {
  const json::Value* x = v.Find(key);
  return x != nullptr && x->is_bool() && x->bool_value();
}

std::optional<Time> TimeAt(const json::Value& v, std::string_view key) {
  std::string t = TextAt(v, key);
  if (t.empty()) return std::nullopt;
  auto parsed = ParseRFC3339(t);
  if (!parsed || parsed->IsZero() || parsed->UnixSeconds() <= -62135596800) return std::nullopt;
  return parsed->Utc();
}

std::string JsTime(const Time& t) { return FormatRFC3339(t.Utc(), true); }

namespace {

bool IsSpaceOrControl(unsigned char c) { return c <= ' ' || c == 0x7f; }

bool HasSpaceOrControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return IsSpaceOrControl(static_cast<unsigned char>(c)); });
}

tl::unexpected<Error> BadInput(std::string_view what, std::string_view text) {
  return Fail(Error::WrapWith(kErrBadInput, fmt::format("invalid {}: {:?}", what, text)));
}

}  // namespace

Status CheckName(std::string_view what, std::string_view name) {
  if (name.empty() || name.find_first_of(".*>") != std::string_view::npos ||
      HasSpaceOrControl(name)) {
    return BadInput(what, name);
  }
  return {};
}

Status CheckSubject(std::string_view what, std::string_view subject, bool wildcards) {
  if (subject.empty() || HasSpaceOrControl(subject)) return BadInput(what, subject);
  size_t start = 0;
  for (;;) {
    const size_t dot = subject.find('.', start);
    const bool last = dot == std::string_view::npos;
    const std::string_view token = subject.substr(start, last ? subject.npos : dot - start);
    if (token.empty()) return BadInput(what, subject);
    if ((token == "*" || token == ">") && !wildcards) return BadInput(what, subject);
    if (token == ">" && !last) return BadInput(what, subject);
    if (last) return {};
    start = dot + 1;
  }
}

Status CheckHeader(std::string_view name, std::string_view value) {
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  const auto token_char = [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           kTokenMarks.find(c) != std::string_view::npos;
  };
  if (name.empty() || !std::all_of(name.begin(), name.end(), token_char)) {
    return BadInput("header name", name);
  }
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return BadInput(fmt::format("value of header {}", name), value);
  }
  return {};
}

Page PageOf(size_t total, std::optional<int64_t> page, std::optional<int64_t> size) {
  const int64_t pg = page && *page > 0 ? *page : 1;
  const int64_t sz = size && *size > 0 ? *size : 10;
  const auto n = static_cast<int64_t>(total);
  Page p;
  p.count = n / sz + (n % sz != 0 ? 1 : 0);
  // Multiplications that would overflow lie past the end anyway.
  p.start = pg - 1 > n / sz ? n : (pg - 1) * sz;
  p.start = std::min(p.start, n);
  p.end = sz > n - p.start ? n : p.start + sz;
  return p;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace vorn::nats
