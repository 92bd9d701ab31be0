// The run variable that a query of the SQL step writes: a list with one object per row, either
// the whole row or, with column binding rules, the bound values under their keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/service/sql/service.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {

// A warning for the step's log: its text, and the column concerned with the result's column
// names (ascending) where they apply.
struct SqlBindingWarning {
  std::string message;
  std::string column;
  std::vector<std::string> result_columns;
};

struct RowsVariable {
  std::string name;   // empty: the rows are not kept
  json::Value value;  // the list of row objects
  std::vector<SqlBindingWarning> warnings;
};

// `result_property` is "%{name}" or the name itself (trimmed either way). A rule without
// "columnName" is skipped with a warning (once), a blank one or one switched off silently; a
// column the row lacks warns once per column name; values go in their JSON form
// (core::service::sql::ToJsonValue), which fails only for values that have none.
Result<RowsVariable> SelectRowsForContext(
    std::optional<std::string_view> result_property,
    const std::optional<std::vector<models::DataBindingRuleDto>>& rules,
    const std::vector<core::service::sql::SqlRow>& rows);

}  // namespace vorn::workflow::engine::steps
