// The SQL console: one SQL text run against the database of a stored credential the current user
// may use, answered as the columns and one page of the rows, or the number of rows affected.
// Connection and statement failures are part of the answer; only a missing user, a missing or
// unreadable credential and a credential of someone else are refusals.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <map>
#include <string>
#include <vector>

#include "internal/core/repository/credentials/repository.hpp"
#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/userdb/userdb.hpp"
#include "pkg/models/workspace.gen.hpp"

namespace vorn::core::service::sql {

inline const Error kErrCredentialIDRequired = Error::Sentinel("credentialId is required");
inline const Error kErrSQLRequired = Error::Sentinel("sql is required");

// Whether a statement is run as a query (rows returned) or executed (rows affected): after
// trimming and upper-casing it starts with SELECT or WITH, or holds RETURNING anywhere.
bool IsQuerySQL(std::string_view text);

// One row: column name to value, in sorted name order.
using SqlRow = std::map<std::string, userdb::Value>;

// What one query's rows may hold in memory at once: the console's answered page, the rows a
// scenario step keeps. Reading stops with kErrResultTooLarge at the first row past either bound.
struct HeldRowsLimit {
  int64_t rows = 100000;
  size_t bytes = size_t{32} << 20;
};
inline const Error kErrResultTooLarge = Error::Sentinel("query result too large");
// The memory a held row takes, near enough: its names, values and their containers.
size_t HeldSize(const SqlRow& row);

// Every remaining row of `rows` as a map from column name to value (a later column of the same
// name wins), and the failure that ended the iteration, if any. No rows give an absent list.
struct ScannedRows {
  std::optional<std::vector<SqlRow>> rows;
  std::optional<Error> error;
};
ScannedRows ScanRows(userdb::Rows& rows, HeldRowsLimit limit = {});
// Reads every remaining row of `rows` but keeps only those from index `first` (from 0) for at
// most `count` rows: memory holds one page, whatever the size of the result, and a page larger
// than `limit` ends the reading with its error. `total` counts every row read; `rows` is absent
// when no row was kept.
struct ScannedPage {
  std::optional<std::vector<SqlRow>> rows;
  int64_t total = 0;
  std::optional<Error> error;
};
ScannedPage ScanPage(userdb::Rows& rows, int64_t first, int64_t count, HeldRowsLimit limit = {});
// The JSON form of a value: NULL null, numbers and booleans as they are, text a string, bytes a
// string of their standard Base64, a time its RFC 3339 text with the fraction of a second. A
// floating-point value that JSON has no number for is the string "NaN", "Infinity" or
// "-Infinity", as the databases write it.
Result<json::Value> ToJsonValue(const userdb::Value& v);
std::vector<models::SqlResultMeta> ColumnMeta(const userdb::Rows& rows);

// The console's answer: "rows" is null for a query without rows on the answered page.
struct SqlResult : models::SqlResultResponse {
  bool rows_null = false;
};
Status ToJson(json::Writer& w, const SqlResult& r);

class Service {
 public:
  // `reserved`: files that the console never opens (the backend's own).
  Service(std::shared_ptr<repository::credentials::Repository> repo,
          std::shared_ptr<UserProvider> user, credentials::ReservedFiles reserved = {})
      : repo_(std::move(repo)), user_(std::move(user)), reserved_(std::move(reserved)) {}

  // A query with no row, or a page beyond the end, answers "rows": null; a statement answers an
  // empty list. Only the answered page of a query is held in memory, and at most what
  // HeldRowsLimit allows: a larger page (or a query without perPage) answers the error
  // "query result too large: ...".
  Result<SqlResult> ExecuteSqlAndGetResult(const models::ExecuteSqlRequest& req,
                                                        std::optional<int64_t> page,
                                                        std::optional<int64_t> per_page,
                                                        std::stop_token stop = {});

  void SetLimitsForTest(std::chrono::milliseconds statement, std::chrono::milliseconds ping) {
    statement_limit_ = statement;
    ping_limit_ = ping;
  }
  void SetHeldLimitForTest(HeldRowsLimit held) { held_ = held; }

 private:
  std::shared_ptr<repository::credentials::Repository> repo_;
  std::shared_ptr<UserProvider> user_;
  credentials::ReservedFiles reserved_;
  std::chrono::milliseconds statement_limit_{60000};
  std::chrono::milliseconds ping_limit_{5000};
  HeldRowsLimit held_;
};

}  // namespace vorn::core::service::sql
