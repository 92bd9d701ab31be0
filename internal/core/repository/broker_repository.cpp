#include "internal/core/repository/broker_repository.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "internal/core/repository/row_scan.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {

const Error kErrBrokerNameTaken = Error::Sentinel("broker name is taken");

namespace {

constexpr std::string_view kColumns =
    "id, name, type, properties, enabled, verified, last_error, warnings, created_at, updated_at, "
    "off_by_verification";
constexpr std::string_view kNotFound = "broker not found: ";

Result<model::Broker> ReadBroker(const sql::Rows& rows, const sql::Row& row) {
  model::Broker b;
  b.id = row.Int(0);
  b.name = row.Text(1);
  b.type = row.Text(2);
  VORN_TRY(ScanInto(rows, row, 3, &b.properties));
  b.enabled = row.Bool(4);
  b.verified = row.Bool(5);
  if (!row.IsNull(6)) b.last_error = row.Text(6);
  VORN_TRY(ScanInto(rows, row, 7, &b.warnings));
  VORN_TRY(ScanTime(rows, row, 8, &b.created_at));
  VORN_TRY(ScanTime(rows, row, 9, &b.updated_at));
  b.off_by_verification = row.Bool(10);
  return b;
}

sql::Param LastError(const model::Broker& b) {
  if (!b.last_error) return sql::Null{};
  return *b.last_error;
}

// A write's failure under `what`: kErrBrokerNameTaken for a UNIQUE violation (the name is the
// table's only unique column besides the key), else the database's error.
Error WriteFailure(std::string_view what, const Error& e) {
  Error wrapped = Error::Wrap(what, e);
  if (e.FindCode() == SQLITE_CONSTRAINT_UNIQUE) {
    return Error::WrapWith(kErrBrokerNameTaken, wrapped.Text());
  }
  return wrapped;
}

}  // namespace

bool IsBrokerNotFound(const Error& e) { return e.Text().rfind(kNotFound, 0) == 0; }

Result<std::vector<model::Broker>> BrokerRepository::Select(std::string_view where_and_order,
                                                            const std::vector<sql::Param>& params) {
  VORN_ASSIGN_OR_RETURN(
      sql::Rows rows,
      db_->Query(fmt::format("SELECT {} FROM brokers {}", kColumns, where_and_order), params));
  std::vector<model::Broker> out;
  out.reserve(rows.rows.size());
  for (const auto& row : rows.rows) {
    auto b = ReadBroker(rows, row);
    if (!b) {
      // One damaged row stays visible (to be deleted) and never hides the others.
      model::Broker damaged;
      damaged.id = row.Int(0);
      damaged.name = row.Text(1);
      damaged.type = row.Text(2);
      damaged.enabled = row.Bool(4);
      damaged.unreadable = b.error().Text();
      out.push_back(std::move(damaged));
      continue;
    }
    out.push_back(std::move(*b));
  }
  return out;
}

Result<std::vector<model::Broker>> BrokerRepository::FindAll() {
  auto r = Select("ORDER BY name ASC", {});
  if (!r) return FailWrap("failed to find all brokers", r.error());
  return r;
}

Result<model::Broker> BrokerRepository::FindByID(int64_t id) {
  auto r = Select("WHERE id = ?", {id});
  if (!r) return FailWrap("failed to find broker by id", r.error());
  if (r->empty()) return Failf("{}{}", kNotFound, id);
  return std::move(r->front());
}

Result<model::Broker> BrokerRepository::FindByName(std::string_view name) {
  auto r = Select("WHERE name = ?", {std::string(name)});
  if (!r) return FailWrap("failed to find broker by name", r.error());
  if (r->empty()) return Failf("{}{}", kNotFound, name);
  return std::move(r->front());
}

Result<std::vector<model::Broker>> BrokerRepository::FindByType(std::string_view type) {
  auto r = Select("WHERE type = ? ORDER BY name ASC", {std::string(type)});
  if (!r) return FailWrap("failed to find brokers by type", r.error());
  return r;
}

Result<std::vector<model::Broker>> BrokerRepository::FindEnabled() {
  auto r = Select("WHERE enabled = 1 AND verified = 1 ORDER BY name ASC", {});
  if (!r) return FailWrap("failed to find enabled brokers", r.error());
  std::erase_if(*r, [](const model::Broker& b) { return b.unreadable.has_value(); });
  return r;
}

Status BrokerRepository::Create(model::Broker& broker) {
  Time now = Time::Now();
  auto props = broker.properties.Value();
  if (!props) return FailWrap("failed to create broker", props.error());
  auto res = db_->Exec(
      "INSERT INTO brokers (name, type, properties, enabled, verified, last_error, warnings, "
      "created_at, updated_at, off_by_verification) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {broker.name, broker.type, *props, broker.enabled, broker.verified, LastError(broker),
       broker.warnings.Value(), now, now, broker.off_by_verification});
  if (!res) return Fail(WriteFailure("failed to create broker", res.error()));
  broker.id = res->last_insert_id;
  broker.created_at = now;
  broker.updated_at = now;
  return {};
}

Status BrokerRepository::Update(model::Broker& broker) {
  if (broker.unreadable) {
    return Failf("failed to update broker: broker {} cannot be read: {}", broker.id,
                 *broker.unreadable);
  }
  Time now = Time::Now();
  broker.updated_at = now;
  auto props = broker.properties.Value();
  if (!props) return FailWrap("failed to update broker", props.error());
  auto res = db_->Exec(
      "UPDATE brokers SET name = ?, type = ?, properties = ?, enabled = ?, verified = ?, "
      "last_error = ?, warnings = ?, updated_at = ?, off_by_verification = ? WHERE id = ?",
      {broker.name, broker.type, *props, broker.enabled, broker.verified, LastError(broker),
       broker.warnings.Value(), now, broker.off_by_verification, broker.id});
  if (!res) return Fail(WriteFailure("failed to update broker", res.error()));
  if (res->rows_affected == 0) return Failf("{}{}", kNotFound, broker.id);
  return {};
}

Status BrokerRepository::Delete(int64_t id) {
  auto res = db_->Exec("DELETE FROM brokers WHERE id = ?", {id});
  if (!res) return FailWrap("failed to delete broker", res.error());
  if (res->rows_affected == 0) return Failf("{}{}", kNotFound, id);
  return {};
}

}  // namespace vorn::core::repository
