#include "internal/core/model/rest/entities.hpp"

#include <array>
#include <cmath>

#include "internal/platform/base/text.hpp"

namespace vorn::core::model::rest {
namespace {

constexpr std::array<std::string_view, 8> kOrdinals = {"GET",   "HEAD",   "POST",    "PUT",
                                                       "PATCH", "DELETE", "OPTIONS", "TRACE"};

std::string FromOrdinal(long double n) {
  if (n < 0 || n >= static_cast<long double>(kOrdinals.size())) return "GET";
  return std::string(kOrdinals[static_cast<size_t>(n)]);
}

bool IsDecimalInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string FromText(std::string_view raw) {
  std::string_view s = text::TrimSpace(raw);
  if (s.empty()) return "";
  if (IsDecimalInteger(s)) {
    // Any width: a long digit run is simply out of range.
    std::string_view digits = s;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (negative && digits != "0") return "GET";
    if (digits.size() > 1) return "GET";
    return FromOrdinal(digits[0] - '0');
  }
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

Status HTTPMethodDB::Scan(const sql::Value& v) {
  if (std::holds_alternative<sql::Null>(v)) {
    method_.clear();
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    method_ = FromText(*s);
  } else if (const auto* b = std::get_if<sql::Blob>(&v)) {
    method_ = FromText(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    method_ = FromOrdinal(static_cast<long double>(*i));
  } else if (const auto* d = std::get_if<double>(&v)) {
    method_ = std::isnan(*d) ? "GET" : FromOrdinal(std::trunc(static_cast<long double>(*d)));
  } else {
    return Fail("http method: unsupported scan type <nil>");
  }
  return {};
}

}  // namespace vorn::core::model::rest
