// Shared steps of the repositories: reading typed fields from result rows with the column named in
// the error, and the search patterns of LIKE filters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {

// "sql: Scan error on column index %d, name %q: %w"
Error ScanError(const sql::Rows& rows, size_t column, const Error& cause);

// Reads a column into a column type with a Scan method.
template <class T>
Status ScanInto(const sql::Rows& rows, const sql::Row& row, size_t column, T* target) {
  if (auto st = target->Scan(row.At(column)); !st) return Fail(ScanError(rows, column, st.error()));
  return {};
}

// Reads a DATETIME column as stored time text.
Status ScanTime(const sql::Rows& rows, const sql::Row& row, size_t column, Time* target);

// Runs a query and reads every row with `read` (a row's failure fails the list).
template <class T, class Read>
Result<std::vector<T>> List(sql::Database& db, std::string_view query,
                            const std::vector<sql::Param>& params, Read read) {
  VORN_ASSIGN_OR_RETURN(sql::Rows rows, db.Query(query, params));
  std::vector<T> out;
  out.reserve(rows.rows.size());
  for (const auto& row : rows.rows) {
    VORN_ASSIGN_OR_RETURN(T item, read(rows, row));
    out.push_back(std::move(item));
  }
  return out;
}

// List, with a query failure wrapped under `what`.
template <class T, class Read>
Result<std::vector<T>> ListAs(sql::Database& db, std::string_view query,
                              const std::vector<sql::Param>& params, std::string_view what,
                              Read read) {
  auto list = List<T>(db, query, params, read);
  if (!list) return FailWrap(what, list.error());
  return list;
}

// The first element of a list, or nothing for an empty one.
template <class T>
Result<std::optional<T>> First(Result<std::vector<T>> list) {
  if (!list) return Fail(list.error());
  if (list->empty()) return std::optional<T>();
  return std::optional<T>(std::move(list->front()));
}

// "%" + the text lower-cased with full Unicode rules + "%"; "%" and "_" inside keep their meaning.
std::string LikePattern(std::string_view text);
// Lower-casing with the Unicode simple case mappings (invalid UTF-8 bytes are kept).
std::string ToLowerUnicode(std::string_view text);

}  // namespace vorn::core::repository
