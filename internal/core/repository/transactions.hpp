// Several repository calls as one transaction of the main database.
#pragma once

#include <functional>
#include <memory>

#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository {

class Transactions {
 public:
  explicit Transactions(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}

  // Runs `fn` as one transaction: every statement that the repositories over this database run
  // from the calling thread inside `fn` belongs to it, and a failure of `fn` undoes them all.
  // Other threads wait meanwhile. A transaction run inside another undoes only its own part.
  Status Run(const std::function<Status()>& fn);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository
