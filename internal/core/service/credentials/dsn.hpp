// The stored connection URL of a credential turned into a driver and the connection string it
// opens. Used by verification, the SQL console and the scenario SQL step.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace vorn::core::service::credentials
