/*
 * Hands the callback to the database's transaction and returns the resulting status unchanged.
 */
#include "internal/core/repository/transactions.hpp"

#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {

Status Transactions::Run(const std::function<Status()>& fn) { return db_->Transaction(fn); }

}  // namespace vorn::core::repository
