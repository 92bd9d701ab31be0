// The two drivers behind Database::Open.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/platform/userdb/userdb.hpp"

namespace vorn::userdb::internal {

// Rows that hold the current row and the failure that ended them; the driver's Next fills them.
class HeldRows : public Rows {
 public:
  const std::vector<Column>& Columns() const override { return columns_; }
  const std::vector<Value>& Values() const override { return values_; }
  Status Err() const override { return err_ ? Status(tl::unexpected(*err_)) : Status(); }

 protected:
  std::vector<Column> columns_;
  std::vector<Value> values_;
  std::optional<Error> err_;
  bool done_ = false;
};

Result<std::unique_ptr<Database>> OpenPostgres(std::string_view conn_string);
Result<std::unique_ptr<Database>> OpenSQLite(std::string_view conn_string);

}  // namespace vorn::userdb::internal
