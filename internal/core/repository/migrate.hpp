#pragma once

#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository {

// Creates the 20 tables of the main database and their indexes when missing, then adds
// scenarios.version_id to an older file.
Status Migrate(sql::Database& db);

}  // namespace vorn::core::repository
