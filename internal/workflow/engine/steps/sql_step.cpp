#include "internal/workflow/engine/steps/sql_step.hpp"

#include <fmt/format.h>

#include "internal/platform/base/text.hpp"
#include "internal/workflow/engine/steps/sql_rows.hpp"
#include "internal/workflow/placeholders.hpp"

namespace vorn::workflow::engine::steps {

namespace {

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out.push_back(',');
    out.append(n);
  }
  return out;
}

}  // namespace

Status SqlStep::Execute(std::stop_token stop, int64_t scenario_id, std::string_view node_uuid,
                        const models::SendSqlPropertiesDto& props, bool tell_done) const {
  log::Logger* lg = deps_.log;
  const std::string node(node_uuid);
  auto fail = [&](std::string_view log_line, Error e) {
    if (lg)
      lg->Error(log_line, {log::F("scenarioId", scenario_id), log::F("node", node), log::Err(e)});
    return Fail(Error::Wrap(fmt::format("SEND_SQL {}", node), e));
  };
  if (!deps_.creds || !deps_.store || !deps_.scenarios) {
    if (lg) lg->Error("SEND_SQL: executor is not configured");
    return Fail("SEND_SQL: executor is not configured");
  }
  if (!props.connection_credentials_id) {
    return fail("SEND_SQL: missing connectionCredentialsId",
                Error("connectionCredentialsId is required"));
  }
  const int64_t cred_id = *props.connection_credentials_id;
  if (!props.sql || text::TrimSpace(*props.sql).empty()) {
    return fail("SEND_SQL: missing sql", Error("sql is required"));
  }
  const std::string logged_sql = SqlForLog(*props.sql);

  auto scenario = deps_.scenarios->FindScenarioByID(scenario_id);
  if (!scenario)
    return fail("SEND_SQL: load scenario failed", Error::Wrap("load scenario", scenario.error()));
  if (!scenario->has_value()) {
    return fail("SEND_SQL: scenario not found",
                Error(fmt::format("scenario {} not found", scenario_id)));
  }

  auto dsn = ConnectionForScenario(*deps_.creds, cred_id, (*scenario)->UserID);
  if (!dsn) {
    if (lg) {
      lg->Error(dsn.error().log, {log::F("scenarioId", scenario_id), log::F("node", node),
                                  log::F("credentialId", cred_id), log::Err(dsn.error().error)});
    }
    return Fail(Error::Wrap(fmt::format("SEND_SQL {}", node), dsn.error().error));
  }

  BoundStatement statement =
      BindRunVariables(*props.sql, deps_.store->GetContextMap(scenario_id), dsn->driver);
  if (statement.unresolved && lg) {
    lg->Warn("SEND_SQL: unresolved placeholders", {log::F("node", node)});
  }

  SqlRunLimits limits;
  limits.total = SqlStepTimeout(props.timeout);
  limits.ping = deps_.ping_limit;
  // Without a result property nothing reads the rows: they are counted, not kept.
  limits.keep_rows = props.result_property && !NormalizePropertyRef(*props.result_property).empty();
  auto ran = RunSqlStatement(*dsn, statement, deps_.reserved, limits, std::move(stop));
  if (!ran) {
    if (lg) {
      lg->Error(ran.error().log, {log::F("scenarioId", scenario_id), log::F("node", node),
                                  log::F("driver", std::string(userdb::DriverName(dsn->driver))),
                                  log::F("sql", logged_sql), log::Err(ran.error().error)});
    }
    return Fail(Error::Wrap(fmt::format("SEND_SQL {}", node), ran.error().error));
  }

  if (!ran->query) {
    if (lg && tell_done) {
      lg->Info("SEND_SQL EXEC completed",
               {log::F("scenarioId", scenario_id), log::F("node", node),
                log::F("rowsAffected", ran->rows_affected), log::F("sql", logged_sql)});
    }
    return {};
  }
  std::optional<std::string_view> result_property;
  if (props.result_property) result_property = *props.result_property;
  auto rows = SelectRowsForContext(result_property, props.binding_rules, ran->rows);
  if (!rows) return fail("SEND_SQL: scan rows failed", Error::Wrap("scan", rows.error()));
  if (lg) {
    for (const auto& w : rows->warnings) {
      if (w.column.empty()) {
        lg->Warn(w.message, {log::F("scenarioId", scenario_id), log::F("node", node)});
      } else if (w.result_columns.empty()) {
        lg->Warn(w.message, {log::F("column", w.column)});
      } else {
        lg->Warn(w.message,
                 {log::F("column", w.column), log::F("resultColumns", Join(w.result_columns))});
      }
    }
    if (tell_done) {
      lg->Info("SEND_SQL SELECT completed",
               {log::F("scenarioId", scenario_id), log::F("node", node),
                log::F("rowCount", ran->row_count), log::F("resultProperty", rows->name),
                log::F("sql", logged_sql)});
    }
  }
  if (!rows->name.empty()) deps_.store->MergeVariables(scenario_id, {{rows->name, rows->value}});
  return {};
}

}  // namespace vorn::workflow::engine::steps
