#include "internal/core/repository/rest/repositories.hpp"

#include "internal/core/model/columns.hpp"
#include "internal/core/repository/row_scan.hpp"
#include "internal/core/security/encryption.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository::rest {
namespace {

Status Run(sql::Database& db, std::string_view query, const std::vector<sql::Param>& params,
           std::string_view what) {
  auto r = db.Exec(query, params);
  if (!r) return FailWrap(what, r.error());
  return {};
}

// Upsert: id 0 inserts and takes the new row id, any other id updates that row.
Status Upsert(sql::Database& db, int64_t* id, std::string_view insert, std::string_view update,
              std::vector<sql::Param> values, std::string_view insert_what,
              std::string_view update_what) {
  if (*id != 0) {
    values.push_back(*id);
    return Run(db, update, values, update_what);
  }
  auto r = db.Exec(insert, values);
  if (!r) return FailWrap(insert_what, r.error());
  *id = r->last_insert_id;
  return {};
}

// Sealed authorization --------------------------------------------------------------------------

Result<std::string> Seal(const std::string& plain) {
  if (plain.empty()) return std::string();
  auto codec = model::EncryptedPropertiesCodec();
  if (!codec) return Fail("authorization codec is not configured");
  return codec->Encode(plain);
}

bool IsSealed(std::string_view stored) {
  auto v = json::Parse(stored);
  return v && v->is_object() && v->Find("content") && v->Find("key") && v->Find("iv");
}

Result<std::string> Open(const std::string& stored) {
  if (stored.empty() || !IsSealed(stored)) return stored;
  auto codec = model::EncryptedPropertiesCodec();
  if (!codec) return Fail("authorization codec is not configured");
  VORN_ASSIGN_OR_RETURN(std::optional<std::string> plain, codec->Decode(stored));
  return plain.value_or("");
}

Status ReadTime(const sql::Rows& rows, const sql::Row& row, size_t column, Time* out) {
  if (row.IsNull(column)) return {};
  return ScanTime(rows, row, column, out);
}

// collections -----------------------------------------------------------------------------------

constexpr std::string_view kCollectionColumns =
    "id, name, author_id, description, created_at, updated_at";

Result<mr::CollectionEntity> ReadCollection(const sql::Rows& rows, const sql::Row& row) {
  mr::CollectionEntity c;
  c.id = row.Int(0);
  c.name = row.Text(1);
  c.author_id = row.Int(2);
  c.description = row.Text(3);
  VORN_TRY(ReadTime(rows, row, 4, &c.created_at));
  VORN_TRY(ReadTime(rows, row, 5, &c.updated_at));
  return c;
}

Result<mr::UserRestCollectionEntity> ReadLink(const sql::Rows&, const sql::Row& row) {
  return mr::UserRestCollectionEntity{row.Int(0), row.Int(1), row.Int(2)};
}

constexpr std::string_view kFolderColumns =
    "id, collection_id, context_path, name, description, created_at, updated_at";

Result<mr::FolderEntity> ReadFolder(const sql::Rows& rows, const sql::Row& row) {
  mr::FolderEntity f;
  f.id = row.Int(0);
  f.collection_id = row.Int(1);
  f.context_path = row.Text(2);
  f.name = row.Text(3);
  f.description = row.Text(4);
  VORN_TRY(ReadTime(rows, row, 5, &f.created_at));
  VORN_TRY(ReadTime(rows, row, 6, &f.updated_at));
  return f;
}

constexpr std::string_view kRequestColumns =
    "id, name, author_id, user_id, url, method, http_params, authorization, headers, body, "
    "collection_id, path, settings, internal, params, updated_at, scripts";

Result<mr::RequestEntity> ReadRequest(const sql::Rows& rows, const sql::Row& row) {
  mr::RequestEntity r;
  r.id = row.Int(0);
  r.name = row.Text(1);
  r.author_id = row.Int(2);
  r.user_id = row.Int(3);
  r.url = row.Text(4);
  VORN_TRY(ScanInto(rows, row, 5, &r.method));
  r.http_params = row.Text(6);
  VORN_ASSIGN_OR_RETURN(r.authorization, Open(row.Text(7)));
  r.headers = row.Text(8);
  r.body = row.Text(9);
  r.collection_id = row.Int(10);
  r.path = row.Text(11);
  r.settings = row.Text(12);
  r.internal = row.Bool(13);
  r.params = row.Text(14);
  VORN_TRY(ReadTime(rows, row, 15, &r.updated_at));
  r.scripts = row.Text(16);
  return r;
}

constexpr std::string_view kResponseColumns =
    "id, request_id, name, network, headers, body, duration, status, size, url, method, "
    "request_params, request_http_params, request_headers, request_body, authorization, path";

Result<mr::RestRequestResponseEntity> ReadResponse(const sql::Rows& rows, const sql::Row& row) {
  mr::RestRequestResponseEntity r;
  r.id = row.Int(0);
  r.request_id = row.Int(1);
  r.name = row.Text(2);
  r.network = row.Text(3);
  r.headers = row.Text(4);
  sql::Blob body = row.Bytes(5);
  r.body.assign(body.begin(), body.end());
  r.duration = row.Int(6);
  r.status = row.Int(7);
  r.size = row.Int(8);
  r.url = row.Text(9);
  VORN_TRY(ScanInto(rows, row, 10, &r.method));
  r.request_params = row.Text(11);
  r.request_http_params = row.Text(12);
  r.request_headers = row.Text(13);
  r.request_body = row.Text(14);
  VORN_ASSIGN_OR_RETURN(r.authorization, Open(row.Text(15)));
  r.path = row.Text(16);
  return r;
}

std::string Select(std::string_view columns, std::string_view table, std::string_view rest) {
  return "SELECT " + std::string(columns) + " FROM " + std::string(table) + " " + std::string(rest);
}

}  // namespace

std::string EscapeLikePrefix(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// RestCollectionRepository ----------------------------------------------------------------------

Result<std::optional<mr::CollectionEntity>> RestCollectionRepository::FindByID(int64_t id) {
  return First(ListAs<mr::CollectionEntity>(
      *db_, Select(kCollectionColumns, "http_collections", "WHERE id = ?"), {id},
      "failed to find collection by id", ReadCollection));
}

Result<std::optional<mr::CollectionEntity>> RestCollectionRepository::FindByAuthorAndName(
    int64_t author_id, std::string_view name) {
  return First(ListAs<mr::CollectionEntity>(
      *db_, Select(kCollectionColumns, "http_collections", "WHERE author_id = ? AND name = ?"),
      {author_id, std::string(name)}, "failed to find collection by author and name",
      ReadCollection));
}

Status RestCollectionRepository::Save(mr::CollectionEntity& c) {
  return Upsert(*db_, &c.id,
                "INSERT INTO http_collections (name, author_id, description, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?)",
                "UPDATE http_collections SET name = ?, author_id = ?, description = ?, "
                "created_at = ?, updated_at = ? WHERE id = ?",
                {c.name, c.author_id, c.description, c.created_at, c.updated_at},
                "failed to insert collection", "failed to update collection");
}

Status RestCollectionRepository::Delete(int64_t id) {
  return Run(*db_, "DELETE FROM http_collections WHERE id = ?", {id},
             "failed to delete collection");
}

// UserRestCollectionRepository ------------------------------------------------------------------

Result<std::vector<mr::UserRestCollectionEntity>> UserRestCollectionRepository::FindByUserID(
    int64_t user_id) {
  return ListAs<mr::UserRestCollectionEntity>(
      *db_, "SELECT id, user_id, collection_id FROM user_http_collections WHERE user_id = ?",
      {user_id}, "failed to find user collections", ReadLink);
}

Result<std::vector<mr::UserRestCollectionEntity>> UserRestCollectionRepository::FindByCollectionID(
    int64_t collection_id) {
  return ListAs<mr::UserRestCollectionEntity>(
      *db_, "SELECT id, user_id, collection_id FROM user_http_collections WHERE collection_id = ?",
      {collection_id}, "failed to find collection users", ReadLink);
}

Result<bool> UserRestCollectionRepository::Exists(int64_t user_id, int64_t collection_id) {
  auto r = db_->Query(
      "SELECT COUNT(*) FROM user_http_collections WHERE user_id = ? AND collection_id = ?",
      {user_id, collection_id});
  if (!r) return FailWrap("failed to check user collection relation", r.error());
  return !r->rows.empty() && r->rows[0].Int(0) > 0;
}

Status UserRestCollectionRepository::Save(mr::UserRestCollectionEntity& link) {
  auto r = db_->Exec(
      "INSERT OR IGNORE INTO user_http_collections (user_id, collection_id) VALUES (?, ?)",
      {link.user_id, link.collection_id});
  if (!r) return FailWrap("failed to insert user collection relation", r.error());
  link.id = r->last_insert_id;
  return {};
}

Status UserRestCollectionRepository::DeleteByCollectionID(int64_t collection_id) {
  return Run(*db_, "DELETE FROM user_http_collections WHERE collection_id = ?", {collection_id},
             "failed to delete user collection relations by collection id");
}

Status UserRestCollectionRepository::DeleteByUserAndCollection(int64_t user_id,
                                                               int64_t collection_id) {
  return Run(*db_, "DELETE FROM user_http_collections WHERE user_id = ? AND collection_id = ?",
             {user_id, collection_id}, "failed to delete user collection relation");
}

// RestFoldersRepository -------------------------------------------------------------------------

Result<std::optional<mr::FolderEntity>> RestFoldersRepository::FindByID(int64_t id) {
  return First(ListAs<mr::FolderEntity>(*db_,
                                        Select(kFolderColumns, "http_folders", "WHERE id = ?"),
                                        {id}, "find folder by id", ReadFolder));
}

Result<std::optional<mr::FolderEntity>> RestFoldersRepository::FindByCollectionContextAndName(
    int64_t collection_id, std::string_view context_path, std::string_view name) {
  return First(ListAs<mr::FolderEntity>(
      *db_,
      Select(kFolderColumns, "http_folders",
             "WHERE collection_id = ? AND context_path = ? AND name = ?"),
      {collection_id, std::string(context_path), std::string(name)}, "find folder", ReadFolder));
}

Result<std::vector<mr::FolderEntity>> RestFoldersRepository::FindAllByCollectionAndContextPath(
    int64_t collection_id, std::string_view context_path) {
  return ListAs<mr::FolderEntity>(
      *db_,
      Select(kFolderColumns, "http_folders",
             "WHERE collection_id = ? AND context_path = ? ORDER BY name"),
      {collection_id, std::string(context_path)}, "list folders by context", ReadFolder);
}

Result<std::vector<mr::FolderEntity>> RestFoldersRepository::FindAllByCollectionID(
    int64_t collection_id) {
  return ListAs<mr::FolderEntity>(
      *db_,
      Select(kFolderColumns, "http_folders", "WHERE collection_id = ? ORDER BY context_path, name"),
      {collection_id}, "list all folders", ReadFolder);
}

Result<std::vector<mr::FolderEntity>>
RestFoldersRepository::FindAllByCollectionAndContextPathPrefix(int64_t collection_id,
                                                               std::string_view abs_prefix) {
  return ListAs<mr::FolderEntity>(
      *db_,
      Select(kFolderColumns, "http_folders",
             "WHERE collection_id = ? AND context_path LIKE ? ESCAPE '\\' "
             "ORDER BY LENGTH(context_path), name"),
      {collection_id, EscapeLikePrefix(abs_prefix)}, "list folders by path prefix", ReadFolder);
}

Result<bool> RestFoldersRepository::ExistsByCollectionID(int64_t collection_id) {
  auto r = db_->Query("SELECT EXISTS(SELECT 1 FROM http_folders WHERE collection_id = ?)",
                      {collection_id});
  if (!r) return Fail(r.error());
  return !r->rows.empty() && r->rows[0].Int(0) != 0;
}

Status RestFoldersRepository::Save(mr::FolderEntity& f) {
  return Upsert(
      *db_, &f.id,
      "INSERT INTO http_folders (collection_id, context_path, name, description, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
      "UPDATE http_folders SET collection_id = ?, context_path = ?, name = ?, "
      "description = ?, created_at = ?, updated_at = ? WHERE id = ?",
      {f.collection_id, f.context_path, f.name, f.description, f.created_at, f.updated_at},
      "insert folder", "update folder");
}

Status RestFoldersRepository::Delete(int64_t id) {
  return Run(*db_, "DELETE FROM http_folders WHERE id = ?", {id}, "delete folder");
}

Status RestFoldersRepository::DeleteByCollectionID(int64_t collection_id) {
  auto r = db_->Exec("DELETE FROM http_folders WHERE collection_id = ?", {collection_id});
  if (!r) return Fail(r.error());
  return {};
}

// RestRequestRepository -------------------------------------------------------------------------

Result<std::vector<mr::RequestEntity>> RestRequestRepository::FindAll() {
  return ListAs<mr::RequestEntity>(*db_, Select(kRequestColumns, "http_requests", "ORDER BY id"),
                                   {}, "find all requests", ReadRequest);
}

Result<std::optional<mr::RequestEntity>> RestRequestRepository::FindByID(int64_t id) {
  return First(ListAs<mr::RequestEntity>(*db_,
                                         Select(kRequestColumns, "http_requests", "WHERE id = ?"),
                                         {id}, "find request by id", ReadRequest));
}

Result<std::vector<mr::RequestEntity>> RestRequestRepository::FindAllByCollectionID(
    int64_t collection_id) {
  return ListAs<mr::RequestEntity>(
      *db_, Select(kRequestColumns, "http_requests", "WHERE collection_id = ? ORDER BY name"),
      {collection_id}, "find requests by collection", ReadRequest);
}

Result<std::vector<mr::RequestEntity>> RestRequestRepository::FindAllByCollectionIDAndPath(
    int64_t collection_id, std::string_view path) {
  return ListAs<mr::RequestEntity>(*db_,
                                   Select(kRequestColumns, "http_requests",
                                          "WHERE collection_id = ? AND path = ? ORDER BY name"),
                                   {collection_id, std::string(path)},
                                   "find requests by collection and path", ReadRequest);
}

Result<std::vector<RequestOutline>> RestRequestRepository::FindOutlinesByCollectionIDAndPath(
    int64_t collection_id, std::string_view path) {
  // The columns of a request's content read as empty: only what names the request is read.
  constexpr std::string_view kOutlineColumns =
      "id, name, author_id, user_id, url, method, '', '', '', '', collection_id, path, '', "
      "internal, '', updated_at, '', EXISTS(SELECT 1 FROM http_responses_request s WHERE "
      "s.request_id = http_requests.id)";
  return ListAs<RequestOutline>(
      *db_,
      Select(kOutlineColumns, "http_requests",
             "WHERE collection_id = ? AND path = ? ORDER BY name"),
      {collection_id, std::string(path)}, "find request outlines by collection and path",
      [](const sql::Rows& rows, const sql::Row& row) -> Result<RequestOutline> {
        VORN_ASSIGN_OR_RETURN(mr::RequestEntity r, ReadRequest(rows, row));
        return RequestOutline{std::move(r), row.Bool(17)};
      });
}

Result<std::vector<mr::RequestEntity>> RestRequestRepository::FindAllUnderPath(
    int64_t collection_id, std::string_view path) {
  std::string below = std::string(path) + "/";
  // Exact byte comparison: the prefix test goes through substr, not LIKE.
  return ListAs<mr::RequestEntity>(
      *db_,
      Select(kRequestColumns, "http_requests",
             "WHERE collection_id = ? AND (path = ? OR substr(path, 1, length(?)) = ?) "
             "ORDER BY id"),
      {collection_id, std::string(path), below, below}, "find requests under path", ReadRequest);
}

Result<int64_t> RestRequestRepository::CountResponses(int64_t request_id) {
  auto r =
      db_->Query("SELECT COUNT(*) FROM http_responses_request WHERE request_id = ?", {request_id});
  if (!r) return FailWrap("count responses", r.error());
  return r->rows.empty() ? 0 : r->rows[0].Int(0);
}

Status RestRequestRepository::Save(mr::RequestEntity& r) {
  if (r.id != 0 || r.updated_at.IsZero()) r.updated_at = Time::Now();
  auto sealed = Seal(r.authorization);
  if (!sealed) return Fail(sealed.error());
  return Upsert(
      *db_, &r.id,
      "INSERT INTO http_requests (name, author_id, user_id, url, method, http_params, "
      "authorization, headers, body, collection_id, path, settings, internal, params, "
      "updated_at, scripts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      "UPDATE http_requests SET name = ?, author_id = ?, user_id = ?, url = ?, method = ?, "
      "http_params = ?, authorization = ?, headers = ?, body = ?, collection_id = ?, path = ?, "
      "settings = ?, internal = ?, params = ?, updated_at = ?, scripts = ? WHERE id = ?",
      {r.name, r.author_id, r.user_id, r.url, r.method.Value(), r.http_params, *sealed, r.headers,
       r.body, r.collection_id, r.path, r.settings, r.internal, r.params, r.updated_at, r.scripts},
      "insert request", "update request");
}

Status RestRequestRepository::DeleteByID(int64_t id) {
  return Run(*db_, "DELETE FROM http_requests WHERE id = ?", {id}, "delete request");
}

// RestResponseRepository ------------------------------------------------------------------------

Result<std::optional<mr::RestRequestResponseEntity>> RestResponseRepository::FindByID(int64_t id) {
  return First(ListAs<mr::RestRequestResponseEntity>(
      *db_, Select(kResponseColumns, "http_responses_request", "WHERE id = ?"), {id},
      "find response by id", ReadResponse));
}

Result<std::vector<mr::RestRequestResponseEntity>> RestResponseRepository::FindAllByRequestID(
    int64_t request_id) {
  return ListAs<mr::RestRequestResponseEntity>(
      *db_,
      Select(kResponseColumns, "http_responses_request", "WHERE request_id = ? ORDER BY id DESC"),
      {request_id}, "find responses by request id", ReadResponse);
}

Status RestResponseRepository::Save(mr::RestRequestResponseEntity& r) {
  auto sealed = Seal(r.authorization);
  if (!sealed) return Fail(sealed.error());
  return Upsert(
      *db_, &r.id,
      "INSERT INTO http_responses_request (request_id, name, network, headers, body, duration, "
      "status, size, url, method, request_params, request_http_params, request_headers, "
      "request_body, authorization, path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      "UPDATE http_responses_request SET request_id = ?, name = ?, network = ?, headers = ?, "
      "body = ?, duration = ?, status = ?, size = ?, url = ?, method = ?, request_params = ?, "
      "request_http_params = ?, request_headers = ?, request_body = ?, authorization = ?, "
      "path = ? WHERE id = ?",
      {r.request_id, r.name, r.network, r.headers, sql::Blob(r.body.begin(), r.body.end()),
       r.duration, r.status, r.size, r.url, r.method.Value(), r.request_params,
       r.request_http_params, r.request_headers, r.request_body, *sealed, r.path},
      "insert response", "update response");
}

Status RestResponseRepository::DeleteByID(int64_t id) {
  return Run(*db_, "DELETE FROM http_responses_request WHERE id = ?", {id}, "delete response");
}

Status RestResponseRepository::DeleteByRequestID(int64_t request_id) {
  return Run(*db_, "DELETE FROM http_responses_request WHERE request_id = ?", {request_id},
             "delete responses of request");
}

}  // namespace vorn::core::repository::rest
