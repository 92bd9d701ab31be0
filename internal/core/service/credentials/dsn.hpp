// The stored connection URL of a credential turned into a driver and the connection string it
// opens. Used by verification, the SQL console and the scenario SQL step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/userdb/userdb.hpp"

namespace vorn::core::service::credentials {

struct DSN {
  userdb::Driver driver;
  std::string conn_string;  // may hold the password: never log it
};

// Accepted forms (prefixes in any letter case, the url trimmed first):
//   postgres://…, postgresql://…, jdbc:postgresql:[//]…, jdbc:postgres:[//]…   PostgreSQL
//   jdbc:sqlite:PATH, sqlite:[//]PATH, :memory:, ./PATH, /PATH, c:PATH, d:PATH  SQLite
// A PostgreSQL URL without user information gets `login` (and `password` when not empty); one
// with a user name but no password gets `password`. Fails with "url is empty", the unsupported-URL
// message, or "parse postgres url: %w".
Result<DSN> NormalizeDSN(std::string_view url, std::string_view login, std::string_view password);

// The backend's own files, which user connections never open: its SQLite databases with their
// journals (-wal, -shm, -journal) and its key file. A path is one of them when, resolved
// (absolute, "." and ".." and symbolic links followed), it names the same path, or the same file
// on disk (a hard link).
class ReservedFiles {
 public:
  ReservedFiles() = default;
  // `database_dsns`: SQLite data source texts (in-memory ones hold no file); `files`: paths.
  ReservedFiles(const std::vector<std::string>& database_dsns,
                const std::vector<std::string>& files);

  bool Holds(std::string_view path) const;

 private:
  std::vector<std::string> paths_;  // resolved
};

// Opens a user's database: PostgreSQL as given; a SQLite file only when it is none of `reserved`
// ("%q is a file of the backend itself and cannot be opened"). SQLite files are never created.
Result<std::unique_ptr<userdb::Database>> OpenUserDatabase(const DSN& dsn,
                                                          const ReservedFiles& reserved);

}  // namespace vorn::core::service::credentials
