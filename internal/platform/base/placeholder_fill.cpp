#include "internal/platform/base/placeholder_fill.hpp"

#include <fmt/format.h>

#include "internal/platform/base/text.hpp"

namespace vorn::text {

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024, kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

PlaceholderFinder PercentBraces(std::string_view text) {
  return [text](size_t from) -> std::optional<PlaceholderSpan> {
    while (true) {
      size_t open = text.find("%{", from);
      if (open == std::string_view::npos) return std::nullopt;
      size_t close = text.find('}', open + 2);
      if (close == std::string_view::npos) return std::nullopt;
      if (close == open + 2) {  // "%{}"
        from = open + 1;
        continue;
      }
      return PlaceholderSpan{open, close + 1, TrimSpace(text.substr(open + 2, close - open - 2)),
                             close + 1};
    }
  };
}

PlaceholderFinder DoubleBracesOrDollar(std::string_view text) {
  // The next "{{", "${", "}}" and "}" at or after a point; the points only move forward, so each
  // is searched for once over the text.
  struct Next {
    std::string_view text, what;
    size_t at = 0;
    bool known = false;
    size_t From(size_t from) {
      if (!known || (at != std::string_view::npos && at < from)) {
        at = text.find(what, from);
        known = true;
      }
      return at;
    }
  };
  return [text, braces = Next{text, "{{"}, dollar = Next{text, "${"}, close2 = Next{text, "}}"},
          close1 = Next{text, "}"}](size_t from) mutable -> std::optional<PlaceholderSpan> {
    constexpr size_t npos = std::string_view::npos;
    const size_t b = braces.From(from), d = dollar.From(from);
    if (b != npos && (d == npos || b < d)) {
      const size_t close = close2.From(b + 2);
      if (close != npos) {
        return PlaceholderSpan{b, close + 2, text.substr(b + 2, close - b - 2), b + 1};
      }
      // No "}}" after this "{{", so none after a later one either: only "${" is left.
    }
    if (d == npos) return std::nullopt;
    const size_t close = close1.From(d + 2);
    if (close == npos) return std::nullopt;
    return PlaceholderSpan{d, close + 1, text.substr(d + 2, close - d - 2), d + 1};
  };
}

Result<std::string> FillPlaceholders(std::string_view text, const PlaceholderFinder& find,
                                     const PlaceholderLookup& lookup, size_t max_bytes) {
  // Two passes over the placeholders: the first adds up the result's size, so that a result too
  // large takes no memory and the one built takes its size once; the second builds it.
  PlaceholderFinder again = find;  // a finder may keep state: the second pass starts afresh
  auto each = [&](PlaceholderFinder& next, auto&& on_fill) {
    size_t done = 0;  // text before this offset is handled
    size_t from = 0;  // where the search for the next placeholder starts
    while (from < text.size()) {
      std::optional<PlaceholderSpan> p = next(from);
      if (!p) break;
      const std::string* value = lookup(p->name);
      if (value == nullptr) {
        from = p->resume;
        continue;
      }
      if (!on_fill(text.substr(done, p->begin - done), *value)) return done;
      done = from = p->end;
    }
    return done;
  };

  PlaceholderFinder first = find;
  size_t size = 0;
  bool over = false;
  const size_t done = each(first, [&](std::string_view before, const std::string& value) {
    size += before.size() + value.size();
    over = size > max_bytes;
    return !over;
  });
  if (done == 0 && !over) return std::string(text);  // nothing filled: the text as it came
  if (over || size + (text.size() - done) > max_bytes) {
    return Fail(Error::WrapWith(
        kErrFilledTooLarge,
        fmt::format("{}: more than {}", kErrFilledTooLarge.Text(), SizeText(max_bytes))));
  }
  std::string out;
  out.reserve(size + (text.size() - done));
  each(again, [&](std::string_view before, const std::string& value) {
    out.append(before);
    out.append(value);
    return true;
  });
  out.append(text.substr(done));
  return out;
}

}  // namespace vorn::text
