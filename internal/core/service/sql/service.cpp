#include "internal/core/service/sql/service.hpp"

#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/credentials/service.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::service::sql {
namespace {

api::SqlResultResponse ErrorAnswer(const Error& e) {
  api::SqlResultResponse r;
  r.error = e.Text();
  return r;
}

}  // namespace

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
    api::SqlRow row;
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
      row.insert_or_assign(columns[i].name, values[i]);
    }
    if (!out.rows) out.rows.emplace();
    out.rows->push_back(std::move(row));
  }
  if (auto st = rows.Err(); !st) out.error = st.error();
  return out;
}

std::vector<api::SqlResultMeta> ColumnMeta(const userdb::Rows& rows) {
  std::vector<api::SqlResultMeta> out;
  for (const auto& c : rows.Columns()) out.push_back(api::SqlResultMeta{c.name, c.type_name});
  return out;
}

Result<api::SqlResultResponse> Service::ExecuteSqlAndGetResult(const api::ExecuteSqlRequest& req,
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

  api::SqlResultResponse answer;
  if (!IsQuerySQL(text)) {
    auto affected = db->Exec(text, {}, deadline);
    if (!affected) return ErrorAnswer(affected.error());
    answer.page_count = 1;
    answer.rows.emplace(std::vector<api::SqlRow>{});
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
      auto first = scanned.rows->begin() + offset;
      auto last = first + std::min(pp, total - offset);
      answer.rows.emplace(std::vector<api::SqlRow>(std::make_move_iterator(first),
                                                    std::make_move_iterator(last)));
    } else {
      answer.rows.emplace(std::nullopt);
    }
  } else {
    answer.page_count = 1;
    answer.rows.emplace(std::move(scanned.rows));
  }
  return answer;
}

}  // namespace vorn::core::service::sql
