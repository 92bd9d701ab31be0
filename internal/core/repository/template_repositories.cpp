/*
 * Stores message templates as a header row, a body row and one link row per user, and reads them
 * back as entities. Values are bound as parameters, and result columns are read by position, so
 * each SELECT list and the row indexes after it must change together. A lookup of a single header
 * or body that matches nothing is a success holding an empty optional; errors are kept for failed
 * queries and unreadable values. The header and body saves take an id of 0 to mean a new row,
 * while links are always inserted and are identified by their user and header.
 */
#include "internal/core/repository/template_repositories.hpp"

#include "internal/core/repository/row_scan.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {
namespace {

// Shared reader of the three link lookups. The query must select the link's id, user id and header
// id in that order, because they fill the entity by position. Errors come back without a prefix;
// each caller adds its own.
Result<std::vector<model::UserTemplateEntity>> Links(sql::Database& db, std::string_view query,
                                                     const std::vector<sql::Param>& params) {
  VORN_ASSIGN_OR_RETURN(sql::Rows rows, db.Query(query, params));
  std::vector<model::UserTemplateEntity> out;
  out.reserve(rows.rows.size());
  for (const auto& row : rows.rows) out.push_back({row.Int(0), row.Int(1), row.Int(2)});
  return out;
}

}  // namespace

// TemplateHeaderRepository ------------------------------------------------------------------------

Result<std::optional<model::TemplateHeaderEntity>> TemplateHeaderRepository::FindByID(int64_t id) {
  auto rows = db_->Query(
      "SELECT id, author_id, name, creation_date, queue, internal FROM template_headers "
      "WHERE id = ?",
      {id});
  if (!rows) return FailWrap("failed to find template header", rows.error());
  // No row is a normal answer, so the caller must check both the result and the optional inside
  // it.
  if (rows->rows.empty()) return std::optional<model::TemplateHeaderEntity>();
  const sql::Row& row = rows->rows.front();
  model::TemplateHeaderEntity h;
  h.id = row.Int(0);
  h.author_id = row.Int(1);
  h.name = row.Text(2);
  // A date that cannot be read fails the whole lookup, so a partly filled header never reaches the
  // caller.
  if (auto st = ScanTime(*rows, row, 3, &h.creation_date); !st) {
    return FailWrap("failed to find template header", st.error());
  }
  h.queue = row.Text(4);
  h.internal = row.Bool(5);
  return std::optional<model::TemplateHeaderEntity>(std::move(h));
}

Status TemplateHeaderRepository::Save(model::TemplateHeaderEntity& header) {
  if (header.id != 0) {
    // Every column is written, so the caller passes a complete header, usually one it has read
    // before. The number of changed rows is not checked: an id without a row also gives success.
    VORN_TRY(db_->Exec(
        "UPDATE template_headers SET author_id = ?, name = ?, creation_date = ?, queue = ?, "
        "internal = ? WHERE id = ?",
        {header.author_id, header.name, header.creation_date, header.queue, header.internal,
         header.id}));
    return {};
  }
  auto r = db_->Exec(
      "INSERT INTO template_headers (author_id, name, creation_date, queue, internal) "
      "VALUES (?, ?, ?, ?, ?)",
      {header.author_id, header.name, header.creation_date, header.queue, header.internal});
  if (!r) return FailWrap("failed to insert template header", r.error());
  // Set only after the insert succeeded. After a failure the id is still 0, and saving the same
  // object again tries another insert.
  header.id = r->last_insert_id;
  return {};
}

// Removes the header row alone; body and links have their own deletes. An id that is already gone
// is a success.
Status TemplateHeaderRepository::Delete(int64_t id) {
  VORN_TRY(db_->Exec("DELETE FROM template_headers WHERE id = ?", {id}));
  return {};
}

// TemplateRepository ------------------------------------------------------------------------------

Result<std::optional<model::TemplateEntity>> TemplateRepository::FindByHeaderID(int64_t header_id) {
  auto rows = db_->Query(
      "SELECT id, template_header_id, template FROM templates WHERE template_header_id = ?",
      {header_id});
  if (!rows) return FailWrap("failed to find template by header id", rows.error());
  if (rows->rows.empty()) return std::optional<model::TemplateEntity>();
  // The table allows one body per header through a unique constraint, so the first row is the only
  // one.
  const sql::Row& row = rows->rows.front();
  return std::optional<model::TemplateEntity>({row.Int(0), row.Int(1), row.Text(2)});
}

// Inserting a second body for a header fails on the unique constraint. To change an existing body,
// pass the entity with its id; the update also writes the header id, so it can move a body to
// another header.
Status TemplateRepository::Save(model::TemplateEntity& body) {
  if (body.id != 0) {
    VORN_TRY(db_->Exec("UPDATE templates SET template_header_id = ?, template = ? WHERE id = ?",
                       {body.template_header_id, body.template_json, body.id}));
    return {};
  }
  auto r = db_->Exec("INSERT INTO templates (template_header_id, template) VALUES (?, ?)",
                     {body.template_header_id, body.template_json});
  if (!r) return FailWrap("failed to insert template", r.error());
  body.id = r->last_insert_id;
  return {};
}

Status TemplateRepository::DeleteByHeaderID(int64_t header_id) {
  VORN_TRY(db_->Exec("DELETE FROM templates WHERE template_header_id = ?", {header_id}));
  return {};
}

// UserTemplateRepository --------------------------------------------------------------------------

Result<std::vector<model::UserTemplateEntity>> UserTemplateRepository::FindByUserID(
    int64_t user_id) {
  auto r =
      Links(*db_, "SELECT id, user_id, header_id FROM user_templates WHERE user_id = ?", {user_id});
  if (!r) return FailWrap("failed to find user templates", r.error());
  return r;
}

Result<std::vector<model::UserTemplateEntity>>
UserTemplateRepository::FindByUserIDAndHeaderNameLike(int64_t user_id, std::string_view name_part) {
  // The inner join drops links whose header no longer exists, although `FindByUserID` still
  // returns them. In the C++ literal `'\\'` reaches SQLite as one backslash, as ESCAPE demands a
  // single character. Searching for "ORD" finds both "Orders" and "New order".
  auto r = Links(*db_,
                 "SELECT ut.id, ut.user_id, ut.header_id FROM user_templates ut "
                 "JOIN template_headers th ON th.id = ut.header_id "
                 "WHERE ut.user_id = ? AND LOWER(th.name) LIKE ? ESCAPE '\\'",
                 {user_id, LikePattern(name_part)});
  if (!r) return FailWrap("failed to search user templates", r.error());
  return r;
}

Result<std::vector<model::UserTemplateEntity>> UserTemplateRepository::FindByHeaderID(
    int64_t header_id) {
  auto r = Links(*db_, "SELECT id, user_id, header_id FROM user_templates WHERE header_id = ?",
                 {header_id});
  if (!r) return FailWrap("failed to find user templates by header", r.error());
  return r;
}

Result<bool> UserTemplateRepository::Exists(int64_t user_id, int64_t header_id) {
  VORN_ASSIGN_OR_RETURN(
      sql::Rows rows,
      db_->Query("SELECT COUNT(*) FROM user_templates WHERE user_id = ? AND header_id = ?",
                 {user_id, header_id}));
  // COUNT yields one row even when nothing matches; the emptiness check merely keeps `front()`
  // from being called on an empty vector.
  return !rows.rows.empty() && rows.rows.front().Int(0) > 0;
}

Status UserTemplateRepository::Save(model::UserTemplateEntity& link) {
  auto r = db_->Exec("INSERT OR IGNORE INTO user_templates (user_id, header_id) VALUES (?, ?)",
                     {link.user_id, link.header_id});
  if (!r) return FailWrap("failed to insert user template", r.error());
  // An ignored insert leaves the connection's last insert id at the value of some earlier insert,
  // so copying it would give the link a foreign id.
  if (r->rows_affected > 0) link.id = r->last_insert_id;
  return {};
}

// Takes the template away from one user; the links of other users to the same header stay.
Status UserTemplateRepository::DeleteByUserAndHeader(int64_t user_id, int64_t header_id) {
  VORN_TRY(db_->Exec("DELETE FROM user_templates WHERE user_id = ? AND header_id = ?",
                     {user_id, header_id}));
  return {};
}

// Takes the template away from every user at once, as needed when the template itself goes.
Status UserTemplateRepository::DeleteByHeaderID(int64_t header_id) {
  VORN_TRY(db_->Exec("DELETE FROM user_templates WHERE header_id = ?", {header_id}));
  return {};
}

}  // namespace vorn::core::repository
