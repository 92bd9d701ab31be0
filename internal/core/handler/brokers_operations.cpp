/*
 * Translates the generated broker request objects into calls on the handler and wraps the results
 * in 200 response objects. A handler error becomes the reply unchanged, so nothing is logged or
 * mapped to a status here.
 */
#include "internal/core/handler/brokers_operations.hpp"

namespace vorn::core::handler {

api::Reply<api::CopyBrokerByIdResponseObject> BrokersOperations::CopyBrokerById(
    const api::CallContext& ctx, api::CopyBrokerByIdRequestObject request) {
  // Of the call context only the stop token is passed on.
  auto dto = handler_->CopyBrokerById(ctx.stop, request.id, request.params.broker_name);
  if (!dto) return dto.error();
  return api::CopyBrokerById200JSONResponse(std::move(*dto));
}

api::Reply<api::GetManagementBrokersResponseObject> BrokersOperations::GetManagementBrokers(
    const api::CallContext&, api::GetManagementBrokersRequestObject request) {
  GetManagementBrokersParams params;
  params.search = std::move(request.params.search);
  params.page = request.params.page;
  params.per_page = request.params.per_page;
  params.type = std::move(request.params.type);
  auto page = handler_->GetManagementBrokers(params);
  if (!page) return page.error();
  api::GetManagementBrokers200JSONResponse out;
  out.brokers = std::move(page->brokers);
  out.page_count = page->page_count;
  return out;
}

}  // namespace vorn::core::handler
