/*
 * Serves the ksqlDB operations by calling ksql::Service and wrapping its results. List requests
 * take a search text and sort order to the service, and the full result is then cut into a page
 * here by ListPage. Run requests first pass KsqlText, which refuses a missing or empty text before
 * the service is reached. Errors from either step are returned as the reply itself, and the
 * handler keeps no state between calls.
 */
#include "internal/core/brokers/kafka/handler/ksql_handler.hpp"

#include "internal/core/brokers/kafka/ksql/paginate.hpp"
#include "internal/core/brokers/kafka/ksql/service.hpp"

namespace vorn::kafka::handler {
namespace {

// Carries over the request's stop signal only.
CallContext Ctx(const api::CallContext& ctx) { return CallContext(ctx.stop); }

// Turns the typed sort order into its text and keeps "not given" distinct from a given order.
std::optional<std::string> SortOf(const std::optional<models::SortOrder>& s) {
  if (!s) return std::nullopt;
  return s->str();
}

// The page of a list answer: "items" (an empty list for an empty page), "pageCount", and
// "warnings" only when there are some.
template <class Response, class Params, class T>
Response ListPage(ksql::WithWarnings<T> list, const Params& p) {
  // Only the items are moved into Paginate; the warnings are the pair's other member and stay
  // usable below. With 23 items and 10 per page, page 3 holds the last 3 and page 5 holds none,
  // and the count is 3 for both.
  auto [items, count] = ksql::Paginate(std::move(list.first), p.page, p.per_page);
  Response out;
  // Set even when the page is empty, so that the client sees "items":[] and not a missing key.
  out.items = std::move(items);
  out.page_count = count;
  // Leaving the field unset is what keeps the key out of the JSON when there are no warnings.
  if (!list.second.empty()) out.warnings = std::move(list.second);
  return out;
}

// The text of a run operation's body, or "request body ksql is required".
Result<std::string> KsqlText(const std::optional<models::KsqlRequestDto>& body) {
  // Covers an absent body, an absent field and an empty string, tested in that order because each
  // test reads through the one before. Text of blanks only, such as "  ", passes here and is left
  // to the service.
  if (!body || !body->ksql || body->ksql->empty()) return Fail("request body ksql is required");
  return *body->ksql;
}

}  // namespace

api::Reply<api::GetStreamsResponseObject> KsqlHandler::GetStreams(
    const api::CallContext& ctx, api::GetStreamsRequestObject request) {
  const auto& p = request.params;
  // Search and sorting happen in the service before the page is cut, so they apply to the whole
  // list and not just to the page shown.
  auto r =
      svc_->ListStreams(Ctx(ctx), request.broker_name, p.search.value_or(""), SortOf(p.sort_order));
  if (!r) return r.error();
  // The error check above must come first, since the result is dereferenced and moved from here.
  return ListPage<api::GetStreams200JSONResponse>(std::move(*r), p);
}

api::Reply<api::GetTablesResponseObject> KsqlHandler::GetTables(
    const api::CallContext& ctx, api::GetTablesRequestObject request) {
  const auto& p = request.params;
  // Follows the same steps as GetStreams; only the service call and the response type change.
  auto r =
      svc_->ListTables(Ctx(ctx), request.broker_name, p.search.value_or(""), SortOf(p.sort_order));
  if (!r) return r.error();
  return ListPage<api::GetTables200JSONResponse>(std::move(*r), p);
}

api::Reply<api::GetQueriesResponseObject> KsqlHandler::GetQueries(
    const api::CallContext& ctx, api::GetQueriesRequestObject request) {
  const auto& p = request.params;
  // Warnings, if the service gives some, travel with the queries through ListPage as they do for
  // streams and tables.
  auto r =
      svc_->ListQueries(Ctx(ctx), request.broker_name, p.search.value_or(""), SortOf(p.sort_order));
  if (!r) return r.error();
  return ListPage<api::GetQueries200JSONResponse>(std::move(*r), p);
}

api::Reply<api::GetStreamResponseObject> KsqlHandler::GetStream(
    const api::CallContext& ctx, api::GetStreamRequestObject request) {
  // Single records need no paging, so the service's record becomes the answer as it is.
  auto r = svc_->GetStream(Ctx(ctx), request.broker_name, request.stream_name);
  if (!r) return r.error();
  return api::GetStream200JSONResponse(std::move(*r));
}

api::Reply<api::GetTableResponseObject> KsqlHandler::GetTable(const api::CallContext& ctx,
                                                              api::GetTableRequestObject request) {
  auto r = svc_->GetTable(Ctx(ctx), request.broker_name, request.table_name);
  if (!r) return r.error();
  return api::GetTable200JSONResponse(std::move(*r));
}

api::Reply<api::GetQueryResponseObject> KsqlHandler::GetQuery(const api::CallContext& ctx,
                                                              api::GetQueryRequestObject request) {
  auto r = svc_->GetQuery(Ctx(ctx), request.broker_name, request.query_name);
  if (!r) return r.error();
  return api::GetQuery200JSONResponse(std::move(*r));
}

api::Reply<api::DeleteStreamResponseObject> KsqlHandler::DeleteStream(
    const api::CallContext& ctx, api::DeleteStreamRequestObject request) {
  // Deletion yields a status only: an error becomes the reply, and success is an empty 200.
  if (auto st = svc_->DeleteStream(Ctx(ctx), request.broker_name, request.stream_name); !st) {
    return st.error();
  }
  return api::DeleteStream200Response{};
}

api::Reply<api::DeleteTableResponseObject> KsqlHandler::DeleteTable(
    const api::CallContext& ctx, api::DeleteTableRequestObject request) {
  if (auto st = svc_->DeleteTable(Ctx(ctx), request.broker_name, request.table_name); !st) {
    return st.error();
  }
  return api::DeleteTable200Response{};
}

api::Reply<api::DeleteQueryResponseObject> KsqlHandler::DeleteQuery(
    const api::CallContext& ctx, api::DeleteQueryRequestObject request) {
  if (auto st = svc_->DeleteQuery(Ctx(ctx), request.broker_name, request.query_id); !st) {
    return st.error();
  }
  return api::DeleteQuery200Response{};
}

api::Reply<api::PauseQueryResponseObject> KsqlHandler::PauseQuery(
    const api::CallContext& ctx, api::PauseQueryRequestObject request) {
  // Pausing and resuming are separate operations on the same query id, and the handler does not
  // check the query's current state before calling the service.
  if (auto st = svc_->PauseQuery(Ctx(ctx), request.broker_name, request.query_id); !st) {
    return st.error();
  }
  return api::PauseQuery200Response{};
}

api::Reply<api::ResumeQueryResponseObject> KsqlHandler::ResumeQuery(
    const api::CallContext& ctx, api::ResumeQueryRequestObject request) {
  if (auto st = svc_->ResumeQuery(Ctx(ctx), request.broker_name, request.query_id); !st) {
    return st.error();
  }
  return api::ResumeQuery200Response{};
}

api::Reply<api::ExecuteQueryResponseObject> KsqlHandler::ExecuteQuery(
    const api::CallContext& ctx, api::ExecuteQueryRequestObject request) {
  // The text is checked before the broker is looked at, so an empty body is reported even if the
  // broker name is also wrong.
  auto text = KsqlText(request.body);
  if (!text) return text.error();
  auto r = svc_->ExecuteQuery(Ctx(ctx), request.broker_name, *text);
  if (!r) return r.error();
  return api::ExecuteQuery200JSONResponse(std::move(*r));
}

api::Reply<api::ExecuteStatementResponseObject> KsqlHandler::ExecuteStatement(
    const api::CallContext& ctx, api::ExecuteStatementRequestObject request) {
  auto text = KsqlText(request.body);
  if (!text) return text.error();
  // An error here means the whole call failed. A refused statement among several can instead
  // appear as an entry with an "error" text inside the 200 answer.
  auto r = svc_->ExecuteStatement(Ctx(ctx), request.broker_name, *text);
  if (!r) return r.error();
  return api::ExecuteStatement200JSONResponse(std::move(*r));
}

}  // namespace vorn::kafka::handler
