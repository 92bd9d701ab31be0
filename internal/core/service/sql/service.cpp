#include "internal/core/service/sql/service.hpp"

#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/credentials/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::service::sql {
namespace {

models::SqlResultResponse ErrorAnswer(const Error& e) {
  models::SqlResultResponse r;
  r.error = e.Text();
  return r;
}

// The row objects of `rows` from `first` for at most `count` rows.
Result<std::vector<std::map<std::string, json::Value>>> RowObjects(const std::vector<SqlRow>& rows,
                                                                   size_t first, size_t count) {
  std::vector<std::map<std::string, json::Value>> out;
  out.reserve(count);
  for (size_t i = first; i < rows.size() && i < first + count; ++i) {
    std::map<std::string, json::Value> obj;
    for (const auto& [name, value] : rows[i]) {
      VORN_ASSIGN_OR_RETURN(json::Value v, ToJsonValue(value));
      obj.emplace(name, std::move(v));
    }
    out.push_back(std::move(obj));
  }
  return out;
}

}  // namespace

Result<json::Value> ToJsonValue(const userdb::Value& v) {
  if (std::holds_alternative<userdb::Null>(v)) return json::Value();
  if (auto* n = std::get_if<int64_t>(&v)) return json::Value::Int(*n);
  if (auto* d = std::get_if<double>(&v)) {
    VORN_ASSIGN_OR_RETURN(std::string text, json::FormatFloat64(*d));
    return json::Value::Number(std::move(text));
  }
  if (auto* b = std::get_if<bool>(&v)) return json::Value::Bool(*b);
  if (auto* s = std::get_if<std::string>(&v)) return json::Value::String(*s);
  if (auto* bytes = std::get_if<userdb::Bytes>(&v)) {
    return json::Value::String(json::EncodeBase64(bytes->data));
  }
  VORN_ASSIGN_OR_RETURN(std::string when, json::FormatDateTime(std::get<Time>(v)));
  return json::Value::String(std::move(when));
}

bool IsQuerySQL(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::string up = text::ToUpper(t);
  return up.rfind("SELECT", 0) == 0 || up.rfind("WITH", 0) == 0 ||
         up.find("RETURNING") != std::string::npos;
}

ScannedRows ScanRows(userdb::Rows& rows) {
  ScannedRows out;
  const auto& columns = rows.Columns();
  while (rows.Next()) {
    const auto& values = rows.Values();
    SqlRow row;
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
      row.insert_or_assign(columns[i].name, values[i]);
    }
    if (!out.rows) out.rows.emplace();
    out.rows->push_back(std::move(row));
  }
  if (auto st = rows.Err(); !st) out.error = st.error();
  return out;
}

std::vector<models::SqlResultMeta> ColumnMeta(const userdb::Rows& rows) {
  std::vector<models::SqlResultMeta> out;
  for (const auto& c : rows.Columns()) {
    models::SqlResultMeta m;
    m.column_name = c.name;
    m.column_type = c.type_name;
    out.push_back(std::move(m));
  }
  return out;
}

Result<models::SqlResultResponse> Service::ExecuteSqlAndGetResult(const models::ExecuteSqlRequest& req,
                                                               std::optional<int64_t> page,
                                                               std::optional<int64_t> per_page,
                                                               std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(model::UserEntity user, user_->GetUser());
  if (!req.credential_id) return Fail(kErrCredentialIDRequired);
  if (!req.sql || text::TrimSpace(*req.sql).empty()) return Fail(kErrSQLRequired);
  auto found = repo_->GetByID(*req.credential_id);
  if (!found) return FailWrap("credentials", found.error());
  if (!found->has_value()) return Fail(credentials::kErrNotFound);
  const auto& cred = **found;
  if (!credentials::CanAccess(*repo_, cred, user.id)) return Fail(credentials::kErrForbidden);

  auto dsn = credentials::NormalizeDSN(cred.properties.Get(credentials::kPropURL),
                                       cred.properties.Get(credentials::kPropLogin),
                                       cred.properties.Get(credentials::kPropPassword));
  if (!dsn) return ErrorAnswer(dsn.error());
  std::string_view text = text::TrimSpace(*req.sql);

  userdb::Deadline deadline = userdb::Deadline::In(statement_limit_, std::move(stop));
  auto opened = userdb::Database::Open(dsn->driver, dsn->conn_string);
  if (!opened) return ErrorAnswer(opened.error());
  std::unique_ptr<userdb::Database> db = std::move(*opened);
  struct Closer {
    userdb::Database& db;
    ~Closer() { db.Close(); }
  } closer{*db};

  if (auto st = db->Ping(deadline.Within(ping_limit_)); !st) return ErrorAnswer(st.error());

  models::SqlResultResponse answer;
  if (!IsQuerySQL(text)) {
    auto affected = db->Exec(text, {}, deadline);
    if (!affected) return ErrorAnswer(affected.error());
    answer.page_count = 1;
    answer.rows.emplace();
    answer.total_rows = *affected;
    return answer;
  }

  auto rows = db->Query(text, {}, deadline);
  if (!rows) return ErrorAnswer(rows.error());
  struct RowsCloser {
    userdb::Rows& rows;
    ~RowsCloser() { rows.Close(); }
  } rows_closer{**rows};
  answer.meta = ColumnMeta(**rows);
  ScannedRows scanned = ScanRows(**rows);
  if (scanned.error) return ErrorAnswer(*scanned.error);

  const int64_t total = scanned.rows ? static_cast<int64_t>(scanned.rows->size()) : 0;
  const int64_t p = page && *page > 0 ? *page : 1;
  answer.total_rows = total;
  if (per_page && *per_page > 0) {
    const int64_t pp = *per_page;
    int64_t pages = (total + pp - 1) / pp;
    answer.page_count = pages == 0 ? 1 : pages;
    // (p - 1) * pp without overflow for pages far beyond the end.
    const int64_t offset = p - 1 <= total / pp ? (p - 1) * pp : total;
    if (scanned.rows && offset < total) {
      VORN_ASSIGN_OR_RETURN(answer.rows, RowObjects(*scanned.rows, static_cast<size_t>(offset),
                                                    static_cast<size_t>(pp)));
    }
  } else {
    answer.page_count = 1;
    if (scanned.rows) {
      VORN_ASSIGN_OR_RETURN(answer.rows, RowObjects(*scanned.rows, 0, scanned.rows->size()));
    }
  }
  return answer;
}

}  // namespace vorn::core::service::sql
