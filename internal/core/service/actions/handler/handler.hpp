// The audit log's operations of the generated API, GetActions and GetAllActions: the composite's
// audit slot. It takes the generated request objects (the query "search", "oldestFirst", "page",
// "perPage", "types", "fromDate", "toDate" and, for GetAllActions, the optional JSON body) and
// answers one page of the service's list with status 200; a returned error is answered 400
// {"message": text}.
#pragma once

#include <memory>

#include "internal/common/actions_slots.gen.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::actions {
class Service;
}

namespace vorn::core::actions::handler {

class Handler final : public common::ActionsStrictHandler {
 public:
  explicit Handler(Service& service) : service_(service) {}
  // Keeps the service alive as long as the handler.
  explicit Handler(std::shared_ptr<Service> service)
      : owned_(std::move(service)), service_(*owned_) {}

  // {"actions": [...], "pageCount": n}, both always written.
  api::Reply<api::GetActionsResponseObject> GetActions(
      const api::CallContext& ctx, api::GetActionsRequestObject request) override;
  // An absent body counts as an empty list of users.
  api::Reply<api::GetAllActionsResponseObject> GetAllActions(
      const api::CallContext& ctx, api::GetAllActionsRequestObject request) override;

 private:
  std::shared_ptr<Service> owned_;
  Service& service_;
};

}  // namespace vorn::core::actions::handler
