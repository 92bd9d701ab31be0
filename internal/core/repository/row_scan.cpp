#include "internal/core/repository/row_scan.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include "internal/platform/base/utf8.hpp"

namespace vorn::core::repository {

Error ScanError(const sql::Rows& rows, size_t column, const Error& cause) {
  std::string name = column < rows.columns.size() ? rows.columns[column] : "";
  return Error::Wrap(
      fmt::format("sql: Scan error on column index {}, name {}", column, Quote(name)), cause);
}

Status ScanTime(const sql::Rows& rows, const sql::Row& row, size_t column, Time* target) {
  auto t = row.TimeAt(column);
  if (!t) return Fail(ScanError(rows, column, t.error()));
  *target = std::move(*t);
  return {};
}

std::string ToLowerUnicode(std::string_view text) {
  static const locale_t kUtf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    uint32_t cp = 0;
    size_t len = utf8::Decode(text.substr(i), &cp);
    if (len == 0) {
      out.push_back(text[i++]);
      continue;
    }
    uint32_t lower = cp;
    if (kUtf8 != static_cast<locale_t>(0)) {
      lower = static_cast<uint32_t>(towlower_l(static_cast<wint_t>(cp), kUtf8));
    }
    utf8::Append(out, lower);
    i += len;
  }
  return out;
}

std::string LikePattern(std::string_view text) { return "%" + ToLowerUnicode(text) + "%"; }

}  // namespace vorn::core::repository
