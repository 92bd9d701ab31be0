#include "internal/core/service/sql/service.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "internal/core/service/credentials/dsn.hpp"
#include "internal/core/service/credentials/service.hpp"
#include "internal/core/utils/paging.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::core::service::sql {
namespace {

SqlResult ErrorAnswer(const Error& e) {
  SqlResult r;
  r.error = e.Text();
  return r;
}

// One row as a JSON object, members in sorted name order.
Result<std::map<std::string, json::Value>> RowObject(const SqlRow& row) {
  std::map<std::string, json::Value> obj;
  for (const auto& [name, value] : row) {
    VORN_ASSIGN_OR_RETURN(json::Value v, ToJsonValue(value));
    obj.emplace(name, std::move(v));
  }
  return obj;
}

}  // namespace

Result<json::Value> ToJsonValue(const userdb::Value& v) {
  if (std::holds_alternative<userdb::Null>(v)) return json::Value();
  if (auto* n = std::get_if<int64_t>(&v)) return json::Value::Int(*n);
  if (auto* d = std::get_if<double>(&v)) {
    if (std::isnan(*d)) return json::Value::String("NaN");
    if (std::isinf(*d)) return json::Value::String(*d > 0 ? "Infinity" : "-Infinity");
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

Status ToJson(json::Writer& w, const SqlResult& r) {
  using json::ToJson;
  w.BeginObject();
  if (r.error) {
    w.Key("error");
    w.String(*r.error);
  }
  if (r.meta) {
    w.Key("meta");
    VORN_TRY(ToJson(w, *r.meta));
  }
  if (r.page_count) {
    w.Key("pageCount");
    w.Int(*r.page_count);
  }
  if (r.rows) {
    w.Key("rows");
    VORN_TRY(ToJson(w, *r.rows));
  } else if (r.rows_null) {
    w.Key("rows");
    w.Null();
  }
  if (r.total_rows) {
    w.Key("totalRows");
    w.Int(*r.total_rows);
  }
  w.EndObject();
  return {};
}

bool IsQuerySQL(std::string_view text) {
  std::string_view t = text::TrimSpace(text);
  if (t.empty()) return false;
  std::string up = text::ToUpper(t);
  return up.rfind("SELECT", 0) == 0 || up.rfind("WITH", 0) == 0 ||
         up.find("RETURNING") != std::string::npos;
}

size_t HeldSize(const SqlRow& row) {
  // A map node with its name and value, and the heap blocks of texts too long to sit inside.
  constexpr size_t kCell = 32 + sizeof(std::string) + sizeof(userdb::Value);
  auto heap = [](const std::string& s) { return s.size() >= sizeof(std::string) ? s.size() : 0; };
  size_t n = sizeof(SqlRow);
  for (const auto& [name, value] : row) {
    n += kCell + heap(name);
    if (auto* s = std::get_if<std::string>(&value)) n += heap(*s);
    if (auto* b = std::get_if<userdb::Bytes>(&value)) n += heap(b->data);
  }
  return n;
}

ScannedPage ScanPage(userdb::Rows& rows, int64_t first, int64_t count, HeldRowsLimit limit) {
  ScannedPage out;
  const auto& columns = rows.Columns();
  size_t held = 0;
  while (rows.Next()) {
    const int64_t index = out.total++;
    if (!utils::OnPage(index, first, count)) continue;
    const auto& values = rows.Values();
    SqlRow row;
    for (size_t i = 0; i < columns.size() && i < values.size(); ++i) {
      row.insert_or_assign(columns[i].name, values[i]);
    }
    if (!out.rows) out.rows.emplace();
    held += HeldSize(row);
    if (static_cast<int64_t>(out.rows->size()) >= limit.rows) {
      out.error = Error::WrapWith(
          kErrResultTooLarge,
          fmt::format("{}: more than {} rows to hold", kErrResultTooLarge.Text(), limit.rows));
    } else if (held > limit.bytes) {
      out.error = Error::WrapWith(kErrResultTooLarge,
                                  fmt::format("{}: more than {} MiB of rows to hold",
                                              kErrResultTooLarge.Text(), limit.bytes >> 20));
    }
    if (out.error) {
      out.rows.reset();
      return out;
    }
    out.rows->push_back(std::move(row));
  }
  if (auto st = rows.Err(); !st) out.error = st.error();
  return out;
}

ScannedRows ScanRows(userdb::Rows& rows, HeldRowsLimit limit) {
  ScannedPage all = ScanPage(rows, 0, std::numeric_limits<int64_t>::max(), limit);
  return ScannedRows{std::move(all.rows), std::move(all.error)};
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

Result<SqlResult> Service::ExecuteSqlAndGetResult(const models::ExecuteSqlRequest& req,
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
  if (cred.unreadable) {
    return Fail(Error::WrapWith(credentials::kErrUnreadable,
                                fmt::format("credentials {} cannot be read: {}", Quote(cred.name),
                                            *cred.unreadable)));
  }

  auto dsn = credentials::NormalizeDSN(cred.properties.Get(credentials::kPropURL),
                                       cred.properties.Get(credentials::kPropLogin),
                                       cred.properties.Get(credentials::kPropPassword));
  if (!dsn) return ErrorAnswer(dsn.error());
  std::string_view text = text::TrimSpace(*req.sql);

  userdb::Deadline deadline = userdb::Deadline::In(statement_limit_, std::move(stop));
  auto opened = credentials::OpenUserDatabase(*dsn, reserved_);
  if (!opened) return ErrorAnswer(opened.error());
  std::unique_ptr<userdb::Database> db = std::move(*opened);
  struct Closer {
    userdb::Database& db;
    ~Closer() { db.Close(); }
  } closer{*db};

  if (auto st = db->Ping(deadline.Within(ping_limit_)); !st) return ErrorAnswer(st.error());

  SqlResult answer;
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

  // Only the answered page is kept while every row is read and counted.
  const int64_t p = page && *page > 0 ? *page : 1;
  const bool paged = per_page && *per_page > 0;
  const int64_t pp = paged ? *per_page : std::numeric_limits<int64_t>::max();
  ScannedPage scanned = ScanPage(**rows, paged ? utils::PageStart(p, pp) : 0, pp, held_);
  if (scanned.error) {
    if (!scanned.error->Is(kErrResultTooLarge)) return ErrorAnswer(*scanned.error);
    return ErrorAnswer(Error::WrapWith(
        kErrResultTooLarge,
        scanned.error->Text() + "; ask for it by pages (perPage) or narrow the query"));
  }

  answer.total_rows = scanned.total;
  answer.page_count = paged ? std::max<int64_t>(1, utils::PageCount(scanned.total, pp)) : 1;
  if (scanned.rows) {
    answer.rows.emplace();
    answer.rows->reserve(scanned.rows->size());
    for (SqlRow& row : *scanned.rows) {
      VORN_ASSIGN_OR_RETURN(auto obj, RowObject(row));
      answer.rows->push_back(std::move(obj));
      SqlRow().swap(row);  // each row is held once: as read or as answered
    }
  } else {
    answer.rows_null = true;
  }
  return answer;
}

}  // namespace vorn::core::service::sql
