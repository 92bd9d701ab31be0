#include "internal/core/repository/credentials/repository.hpp"

#include <fmt/format.h>

#include <cctype>

#include "internal/core/repository/row_scan.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository::credentials {
namespace {

constexpr std::string_view kColumns =
    "id, name, user_id, author_id, properties, created_at, updated_at";
constexpr std::string_view kAccessible =
    "(user_id = ? OR id IN (SELECT credentials_id FROM connection_credentials_shares "
    "WHERE user_id = ?))";

// A row that cannot be read whole comes back with its reason in `unreadable`: one damaged row
// never hides the others, and stays visible to be deleted.
ConnectionCredentialsEntity ReadCredentials(const sql::Rows& rows, const sql::Row& row) {
  ConnectionCredentialsEntity c;
  c.id = row.Int(0);
  c.name = row.Text(1);
  c.user_id = row.Int(2);
  c.author_id = row.Int(3);
  Status st = ScanInto(rows, row, 4, &c.properties);
  if (st) st = ScanTime(rows, row, 5, &c.created_at);
  if (st) st = ScanTime(rows, row, 6, &c.updated_at);
  if (!st) {
    c.properties = model::EncryptedProperties();
    c.unreadable = st.error().Text();
  }
  return c;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The condition shared by the list and the count, with its parameters.
std::string Where(int64_t user_id, std::optional<std::string_view> search,
                  std::vector<sql::Param>* params) {
  std::string where = fmt::format("WHERE {}", kAccessible);
  params->push_back(user_id);
  params->push_back(user_id);
  if (search) {
    std::string_view text = TrimBlanks(*search);
    if (!text.empty()) {
      where += " AND LOWER(name) LIKE ?";
      params->push_back(LikePattern(text));
    }
  }
  return where;
}

}  // namespace

Status Repository::Insert(ConnectionCredentialsEntity& c) {
  Time now = Time::NowUtc();
  auto props = c.properties.Value();
  if (!props) return FailWrap("insert connection_credentials", props.error());
  auto r = db_->Exec(
      "INSERT INTO connection_credentials (name, user_id, author_id, properties, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
      {c.name, c.user_id, c.author_id, *props, now, now});
  if (!r) return FailWrap("insert connection_credentials", r.error());
  c.id = r->last_insert_id;
  c.created_at = now;
  c.updated_at = now;
  return {};
}

Status Repository::Update(int64_t id, int64_t owner_id, std::string_view name,
                          const model::EncryptedProperties& properties) {
  auto props = properties.Value();
  if (!props) return FailWrap("update connection_credentials", props.error());
  auto r = db_->Exec(
      "UPDATE connection_credentials SET name = ?, properties = ?, updated_at = ? "
      "WHERE id = ? AND user_id = ?",
      {std::string(name), *props, Time::NowUtc(), id, owner_id});
  if (!r) return FailWrap("update connection_credentials", r.error());
  if (r->rows_affected == 0) return Fail(sql::kErrNoRows);
  return {};
}

Status Repository::Delete(int64_t id, int64_t owner_id) {
  auto r =
      db_->Exec("DELETE FROM connection_credentials WHERE id = ? AND user_id = ?", {id, owner_id});
  if (!r) return FailWrap("delete connection_credentials", r.error());
  if (r->rows_affected == 0) return Fail(sql::kErrNoRows);
  return {};
}

Result<std::optional<ConnectionCredentialsEntity>> Repository::GetByID(int64_t id) {
  auto rows =
      db_->Query(fmt::format("SELECT {} FROM connection_credentials WHERE id = ?", kColumns), {id});
  if (!rows) return FailWrap("get connection_credentials", rows.error());
  if (rows->rows.empty()) return std::optional<ConnectionCredentialsEntity>();
  return std::optional<ConnectionCredentialsEntity>(ReadCredentials(*rows, rows->rows.front()));
}

Result<std::vector<ConnectionCredentialsEntity>> Repository::ListAccessible(
    int64_t user_id, std::optional<std::string_view> search, int64_t limit, int64_t offset) {
  std::vector<sql::Param> params;
  std::string query =
      fmt::format("SELECT {} FROM connection_credentials {} ORDER BY updated_at DESC", kColumns,
                  Where(user_id, search, &params));
  if (limit > 0) {
    query += " LIMIT ? OFFSET ?";
    params.push_back(limit);
    params.push_back(offset > 0 ? offset : 0);
  }
  auto rows = db_->Query(query, params);
  if (!rows) return FailWrap("list connection_credentials", rows.error());
  std::vector<ConnectionCredentialsEntity> out;
  out.reserve(rows->rows.size());
  for (const auto& row : rows->rows) out.push_back(ReadCredentials(*rows, row));
  return out;
}

Result<int64_t> Repository::CountAccessible(int64_t user_id,
                                            std::optional<std::string_view> search) {
  std::vector<sql::Param> params;
  auto rows = db_->Query(fmt::format("SELECT COUNT(*) FROM connection_credentials {}",
                                     Where(user_id, search, &params)),
                         params);
  if (!rows) return FailWrap("count connection_credentials", rows.error());
  return rows->rows.empty() ? 0 : rows->rows.front().Int(0);
}

Result<bool> Repository::IsSharedWith(int64_t credentials_id, int64_t user_id) {
  VORN_ASSIGN_OR_RETURN(sql::Rows rows,
                        db_->Query("SELECT COUNT(*) FROM connection_credentials_shares "
                                   "WHERE credentials_id = ? AND user_id = ?",
                                   {credentials_id, user_id}));
  return !rows.rows.empty() && rows.rows.front().Int(0) > 0;
}

Status Repository::ReplaceShares(int64_t credentials_id, const std::vector<int64_t>& user_ids) {
  return db_->Transaction([&](sql::Conn& conn) -> Status {
    VORN_TRY(conn.Exec("DELETE FROM connection_credentials_shares WHERE credentials_id = ?",
                       {credentials_id}));
    for (int64_t user_id : user_ids) {
      VORN_TRY(conn.Exec(
          "INSERT INTO connection_credentials_shares (credentials_id, user_id) VALUES (?, ?)",
          {credentials_id, user_id}));
    }
    return {};
  });
}

Result<std::vector<int64_t>> Repository::ListShareUserIDs(int64_t credentials_id) {
  VORN_ASSIGN_OR_RETURN(sql::Rows rows,
                        db_->Query("SELECT user_id FROM connection_credentials_shares "
                                   "WHERE credentials_id = ? ORDER BY user_id ASC",
                                   {credentials_id}));
  std::vector<int64_t> out;
  out.reserve(rows.rows.size());
  for (const auto& row : rows.rows) out.push_back(row.Int(0));
  return out;
}

}  // namespace vorn::core::repository::credentials
