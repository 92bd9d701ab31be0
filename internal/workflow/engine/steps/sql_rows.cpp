#include "internal/workflow/engine/steps/sql_rows.hpp"

#include <set>
#include <utility>

#include "internal/platform/base/text.hpp"
#include "internal/workflow/placeholders.hpp"

namespace vorn::workflow::engine::steps {

Result<RowsVariable> SelectRowsForContext(
    std::optional<std::string_view> result_property,
    const std::optional<std::vector<models::DataBindingRuleDto>>& rules,
    const std::vector<core::service::sql::SqlRow>& rows) {
  RowsVariable out;
  out.name = result_property ? NormalizePropertyRef(*result_property) : std::string();
  out.value = json::Value::MakeArray();
  if (out.name.empty()) return out;

  bool warned_nameless = false;
  std::set<std::string, std::less<>> warned_columns;
  for (const auto& row : rows) {
    json::Value obj = json::Value::MakeObject();
    if (!rules || rules->empty()) {
      for (const auto& [column, value] : row) {
        VORN_ASSIGN_OR_RETURN(json::Value v, core::service::sql::ToJsonValue(value));
        obj.Set(column, std::move(v));
      }
      out.value.array().push_back(std::move(obj));
      continue;
    }
    for (const auto& rule : *rules) {
      if (!rule.column_name) {
        if (!warned_nameless) {
          out.warnings.push_back({"SEND_SQL binding: rule without columnName", {}, {}});
          warned_nameless = true;
        }
        continue;
      }
      std::string column(text::TrimSpace(*rule.column_name));
      if (column.empty() || rule.enabled == std::optional<bool>(false)) continue;
      auto cell = row.find(column);
      if (cell == row.end()) {
        if (warned_columns.insert(column).second) {
          SqlBindingWarning w{
              "SEND_SQL binding: column not found in query result (check name and case)",
              column,
              {}};
          for (const auto& [name, _] : row) w.result_columns.push_back(name);  // already sorted
          out.warnings.push_back(std::move(w));
        }
        continue;
      }
      std::string key;
      if (rule.property_name && !text::TrimSpace(*rule.property_name).empty()) {
        key = NormalizePropertyRef(*rule.property_name);
      } else {
        key = NormalizePropertyRef(column);
      }
      if (key.empty()) {
        out.warnings.push_back(
            {"SEND_SQL binding: empty property key after normalize", column, {}});
        continue;
      }
      VORN_ASSIGN_OR_RETURN(json::Value v, core::service::sql::ToJsonValue(cell->second));
      obj.Set(key, std::move(v));
    }
    out.value.array().push_back(std::move(obj));
  }
  return out;
}

}  // namespace vorn::workflow::engine::steps
