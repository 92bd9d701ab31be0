#include "internal/platform/base/placeholder_fill.hpp"

#include <fmt/format.h>

namespace vorn::text {

std::string SizeText(size_t bytes) {
  constexpr size_t kKiB = 1024, kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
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
