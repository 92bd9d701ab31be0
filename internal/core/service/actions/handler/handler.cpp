/*
 * Answers the two action list requests with one page of what the service returns. Each handler
 * turns the query into an ActionFilter, calls the service with a context that carries the
 * request's stop signal, and cuts the page out of the returned list; a service error is passed on
 * instead.
 */
#include "internal/core/service/actions/handler/handler.hpp"

#include <string>
#include <utility>
#include <vector>

#include "internal/core/service/actions/service.hpp"

namespace vorn::core::actions::handler {
namespace {

// GetActions and GetAllActions have the same query.
template <class Params>
ActionFilter FilterOf(const Params& p) {
  ActionFilter f;
  // An absent search becomes an empty string and an absent order means false.
  f.search = p.search.value_or("");
  f.oldest_first = p.oldest_first.value_or(false);
  if (p.types) {
    f.types.reserve(p.types->size());
    for (const auto& t : *p.types) f.types.push_back(t.str());
  }
  f.from = p.from_date;
  f.to = p.to_date;
  return f;
}

template <class Response, class Params>
Response PageOf(const std::vector<models::ActionDto>& list, const Params& p) {
  int64_t page = p.page.value_or(1);
  int64_t per_page = p.per_page.value_or(10);
  // Values below 1 fall back to the defaults: page 0 with per_page -5 gives page 1 with 10
  // entries.
  auto [items, count] = Paginate(list, page < 1 ? 1 : page, per_page < 1 ? 10 : per_page);
  Response out;
  out.actions = std::move(items);
  out.page_count = count;
  return out;
}

CallContext ServiceContext(const api::CallContext& ctx) { return CallContext(ctx.stop); }

}  // namespace

api::Reply<api::GetActionsResponseObject> Handler::GetActions(
    const api::CallContext& ctx, api::GetActionsRequestObject request) {
  VORN_ASSIGN_OR_RETURN(auto list,
                        service_.GetActions(ServiceContext(ctx), FilterOf(request.params)));
  return PageOf<api::GetActions200JSONResponse>(list, request.params);
}

api::Reply<api::GetAllActionsResponseObject> Handler::GetAllActions(
    const api::CallContext& ctx, api::GetAllActionsRequestObject request) {
  // A request without a body is passed on as an empty user list.
  VORN_ASSIGN_OR_RETURN(auto list, service_.GetAllActions(
                                       ServiceContext(ctx), FilterOf(request.params),
                                       request.body.value_or(std::vector<models::ShortUserDto>{})));
  return PageOf<api::GetAllActions200JSONResponse>(list, request.params);
}

}  // namespace vorn::core::actions::handler
