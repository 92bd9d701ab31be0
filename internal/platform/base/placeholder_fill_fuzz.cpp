// Placeholder texts come from scenarios, templates, shared collections and run variables. Filled
// by either grammar, a text is what a plain scan from left to right gives (each placeholder with a
// value replaced once, nothing inserted scanned again), or, when that would pass the bound, the
// error kErrFilledTooLarge; a text in which nothing is filled comes back as it is.
// Input: a byte choosing the grammar, a byte giving the bound (in units of 16 bytes), then the
// text and key/value pairs, separated by NUL bytes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/base/text.hpp"

namespace {

using Values = std::map<std::string, std::string, std::less<>>;

struct Reference {
  std::string text;
  bool filled = false;
};

// The plain scan: at each position a placeholder with a value, or else one character.
Reference Scan(std::string_view t, const Values& values, bool percent) {
  Reference out;
  size_t i = 0;
  auto put = [&](std::string_view name, size_t end) {
    auto it = values.find(name);
    if (it == values.end()) return false;
    out.text += it->second;
    out.filled = true;
    i = end;
    return true;
  };
  while (i < t.size()) {
    if (percent && t.substr(i, 2) == "%{") {
      size_t close = t.find('}', i + 2);
      if (close == std::string_view::npos) break;
      if (close > i + 2) {
        if (!put(vorn::text::TrimSpace(t.substr(i + 2, close - i - 2)), close + 1)) {
          out.text.append(t.substr(i, close + 1 - i));
          i = close + 1;
        }
        continue;
      }
    } else if (!percent && t.substr(i, 2) == "{{") {
      size_t close = t.find("}}", i + 2);
      if (close != std::string_view::npos && put(t.substr(i + 2, close - i - 2), close + 2)) {
        continue;
      }
    } else if (!percent && t.substr(i, 2) == "${") {
      size_t close = t.find('}', i + 2);
      if (close != std::string_view::npos && put(t.substr(i + 2, close - i - 2), close + 1)) {
        continue;
      }
    }
    out.text.push_back(t[i]);
    ++i;
  }
  out.text.append(t.substr(i));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool percent = data[0] & 1;
  const size_t max_bytes = size_t{data[1]} * 16;
  std::string_view rest = vorn::fuzz::Text(data + 2, size - 2);
  std::vector<std::string_view> parts;
  for (size_t nul; (nul = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(nul + 1)) {
    parts.push_back(rest.substr(0, nul));
  }
  parts.push_back(rest);
  Values values;
  for (size_t k = 1; k + 1 < parts.size(); k += 2) values.emplace(parts[k], parts[k + 1]);
  const std::string_view text = parts[0];

  auto got = vorn::text::FillPlaceholders(
      text, percent ? vorn::text::PercentBraces(text) : vorn::text::DoubleBracesOrDollar(text),
      [&](std::string_view name) -> const std::string* {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
      },
      max_bytes);
  const Reference want = Scan(text, values, percent);
  if (!want.filled) {
    FUZZ_CHECK(got && *got == text);
  } else if (want.text.size() > max_bytes) {
    FUZZ_CHECK(!got && got.error().Is(vorn::text::kErrFilledTooLarge));
  } else {
    FUZZ_CHECK(got && *got == want.text);
  }
  return 0;
}
