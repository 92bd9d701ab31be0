// The two drivers behind Database::Open.
#pragma once

#include <memory>
#include <string_view>

#include "internal/platform/userdb/userdb.hpp"

namespace vorn::userdb::internal {

Result<std::unique_ptr<Database>> OpenPostgres(std::string_view conn_string);
Result<std::unique_ptr<Database>> OpenSQLite(std::string_view conn_string);

}  // namespace vorn::userdb::internal
