#include "internal/core/brokers/kafka/ksql/service.hpp"

#include <algorithm>

#include "internal/core/brokers/kafka/ksql/decode.hpp"
#include "internal/core/brokers/kafka/ksql/statements.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::kafka::ksql {
namespace {

bool Contains(const std::optional<std::string>& key, const std::string& needle) {
  return text::AsciiLower(key.value_or("")).find(needle) != std::string::npos;
}

template <class T, class Key>
void FilterAndSort(std::vector<T>& items, std::string_view search,
                   const std::optional<std::string>& sort_order, Key key) {
  if (!search.empty()) {
    std::string needle = text::AsciiLower(search);
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const T& t) { return !Contains(key(t), needle); }),
                items.end());
  }
  bool desc = sort_order && *sort_order == "DESC";
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    const std::string ka = key(a).value_or(""), kb = key(b).value_or("");
    return desc ? kb < ka : ka < kb;
  });
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    out.push_back(c);
    if (c == '`') out.push_back('`');
  }
  return out + "`";
}

Result<std::shared_ptr<Client>> Service::ClientForBroker(std::string_view broker) const {
  VORN_ASSIGN_OR_RETURN(auto b, lookup_->GetBroker(broker));
  if (!b->ksql_db_properties || text::TrimSpace(b->ksql_db_properties->url).empty()) {
    return Failf("ksqldb is not configured for broker {}", broker);
  }
  return Client::New(b->ksql_db_properties);
}

Result<std::string> Service::PostKsqlOK(const CallContext& ctx, std::string_view broker,
                                        const std::string& statement) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  VORN_ASSIGN_OR_RETURN(auto a, c->PostKsql(ctx, statement));
  if (a.status >= 400) return Fail(KsqlHTTPError(a.status, a.body));
  return std::move(a.body);
}

Result<WithWarnings<models::KsqlResourceDto>> Service::ListStreams(
    const CallContext& ctx, std::string_view broker, std::string_view search,
    const std::optional<std::string>& sort_order) const {
  VORN_ASSIGN_OR_RETURN(auto body, PostKsqlOK(ctx, broker, "SHOW STREAMS EXTENDED;"));
  VORN_ASSIGN_OR_RETURN(auto r, ParseSourceDescriptionsResponse(body));
  FilterAndSort(r.first, search, sort_order, [](const auto& d) { return d.name; });
  return r;
}

Result<WithWarnings<models::KsqlResourceDto>> Service::ListTables(
    const CallContext& ctx, std::string_view broker, std::string_view search,
    const std::optional<std::string>& sort_order) const {
  VORN_ASSIGN_OR_RETURN(auto body, PostKsqlOK(ctx, broker, "SHOW TABLES EXTENDED;"));
  VORN_ASSIGN_OR_RETURN(auto r, ParseSourceDescriptionsResponse(body));
  FilterAndSort(r.first, search, sort_order, [](const auto& d) { return d.name; });
  return r;
}

Result<WithWarnings<models::KsqlQueryDto>> Service::ListQueries(
    const CallContext& ctx, std::string_view broker, std::string_view search,
    const std::optional<std::string>& sort_order) const {
  VORN_ASSIGN_OR_RETURN(auto body, PostKsqlOK(ctx, broker, "SHOW QUERIES;"));
  VORN_ASSIGN_OR_RETURN(auto r, ParseQueriesResponse(body));
  FilterAndSort(r.first, search, sort_order, [](const auto& d) { return d.id; });
  return r;
}

Result<models::KsqlResourceDescriptionDto> Service::GetStream(const CallContext& ctx,
                                                              std::string_view broker,
                                                              std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(
      auto body, PostKsqlOK(ctx, broker, "DESCRIBE " + QuoteIdentifier(name) + " EXTENDED;"));
  return ParseDescribeResponse(body);
}

Result<models::KsqlResourceDescriptionDto> Service::GetTable(const CallContext& ctx,
                                                             std::string_view broker,
                                                             std::string_view name) const {
  return GetStream(ctx, broker, name);
}

Status Service::DeleteStream(const CallContext& ctx, std::string_view broker,
                             std::string_view name) const {
  VORN_TRY(PostKsqlOK(ctx, broker, "DROP STREAM " + QuoteIdentifier(name) + ";"));
  return {};
}

Status Service::DeleteTable(const CallContext& ctx, std::string_view broker,
                            std::string_view name) const {
  VORN_TRY(PostKsqlOK(ctx, broker, "DROP TABLE " + QuoteIdentifier(name) + ";"));
  return {};
}

Result<models::KsqlQueryDescriptionDto> Service::GetQuery(const CallContext& ctx,
                                                          std::string_view broker,
                                                          std::string_view id) const {
  VORN_ASSIGN_OR_RETURN(auto body, PostKsqlOK(ctx, broker, "EXPLAIN " + QuoteIdentifier(id) + ";"));
  return ParseExplainResponse(body);
}

Status Service::DeleteQuery(const CallContext& ctx, std::string_view broker,
                            std::string_view id) const {
  VORN_TRY(PostKsqlOK(ctx, broker, "TERMINATE " + QuoteIdentifier(id) + ";"));
  return {};
}

Status Service::PauseQuery(const CallContext& ctx, std::string_view broker,
                           std::string_view id) const {
  VORN_TRY(PostKsqlOK(ctx, broker, "PAUSE " + QuoteIdentifier(id) + ";"));
  return {};
}

Status Service::ResumeQuery(const CallContext& ctx, std::string_view broker,
                            std::string_view id) const {
  VORN_TRY(PostKsqlOK(ctx, broker, "RESUME " + QuoteIdentifier(id) + ";"));
  return {};
}

Result<models::KsqlQueryResultDto> Service::ExecuteQuery(const CallContext& ctx,
                                                         std::string_view broker,
                                                         std::string_view query) const {
  if (text::TrimSpace(query).empty()) return Fail("empty ksql");
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  StreamLimits limits;
  if (IsPushQuery(query)) {
    limits.max_lines = push_rows_ + 1;  // the header line and the rows
    limits.read_for = push_window_;
  }
  VORN_ASSIGN_OR_RETURN(auto a, c->PostQuery(ctx, query, limits));
  if (a.status >= 400) {
    models::KsqlQueryResultDto out;
    out.error = std::move(a.body);
    return out;
  }
  std::string_view body = a.body;
  if (!IsPushQuery(query) && text::TrimSpace(body).empty()) {
    models::KsqlQueryResultDto out;
    out.error = "the answer holds no query result: an empty answer";
    return out;
  }
  if (a.truncated || a.cut_short) {
    // The line cut at the limit is incomplete: it is left out.
    size_t nl = body.rfind('\n');
    body = nl == std::string_view::npos ? std::string_view() : body.substr(0, nl + 1);
  }
  auto r = ParseQueryStreamBody(body);
  if (!r) {
    models::KsqlQueryResultDto out;
    out.error = r.error().Text();
    return out;
  }
  if (a.cut_short && r->rows && r->rows->size() > push_rows_) r->rows->resize(push_rows_);
  if (a.truncated) r->truncated = true;
  return r;
}

Result<std::vector<models::KsqlStatementResultDto>> Service::ExecuteStatement(
    const CallContext& ctx, std::string_view broker, std::string_view block) const {
  VORN_ASSIGN_OR_RETURN(auto c, ClientForBroker(broker));
  std::vector<models::KsqlStatementResultDto> out;
  for (const auto& stmt : SplitStatements(block)) {
    if (auto st = ValidateStatementSQL(stmt); !st) {
      models::KsqlStatementResultDto r;
      r.error = st.error().Text();
      out.push_back(std::move(r));
      continue;
    }
    VORN_ASSIGN_OR_RETURN(auto a, c->PostKsql(ctx, stmt));
    auto parsed = ParseStatementResponse(a.body, a.status);
    if (!parsed) {
      models::KsqlStatementResultDto r;
      r.error = parsed.error().Text();
      out.push_back(std::move(r));
      continue;
    }
    for (auto& r : *parsed) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vorn::kafka::ksql
