#include "internal/platform/base/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cctype>

#include "internal/platform/base/utf8.hpp"

namespace vorn::text {
namespace {

bool IsSpace(uint32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The C library's Unicode case tables, through a locale object of our own (the process's locale
// is never changed).
locale_t UnicodeLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s, &cp);
    if (n == 0 || !IsSpace(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           s.size() - start < 4) {
      --start;
    }
    uint32_t cp = 0;
    size_t n = utf8::Decode(s.substr(start), &cp);
    if (n == 0 || start + n != s.size() || !IsSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

namespace {

template <class AsciiFn, class WideFn>
std::string MapCase(std::string_view s, AsciiFn ascii, WideFn wide) {
  std::string out;
  out.reserve(s.size());
  locale_t loc = UnicodeLocale();
  while (!s.empty()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(s, &cp);
    if (n == 0) {
      out.push_back(s[0]);
      s.remove_prefix(1);
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(ascii(static_cast<int>(cp))));
    } else if (loc != static_cast<locale_t>(nullptr)) {
      utf8::Append(out, static_cast<uint32_t>(wide(static_cast<wint_t>(cp), loc)));
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

}  // namespace

std::string ToLower(std::string_view s) {
  return MapCase(s, [](int c) { return std::tolower(c); },
                 [](wint_t c, locale_t l) { return towlower_l(c, l); });
}

std::string ToUpper(std::string_view s) {
  return MapCase(s, [](int c) { return std::toupper(c); },
                 [](wint_t c, locale_t l) { return towupper_l(c, l); });
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> AsciiWords(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFold(s.substr(0, prefix.size()), prefix);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string PathEscape(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (unsigned char c : segment) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vorn::text
