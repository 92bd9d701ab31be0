// The broker management operations of the strict layer: the composite handler's brokers slot
// (GetManagementBrokers, CopyBrokerById), answered by BrokersHandler.
#pragma once

#include "internal/common/workspace_slots.gen.hpp"
#include "internal/core/handler/brokers_handler.hpp"

namespace vorn::core::handler {

class BrokersOperations final : public common::BrokersStrictHandler {
 public:
  // `handler` outlives the operations.
  explicit BrokersOperations(BrokersHandler* handler) : handler_(handler) {}

  api::Reply<api::CopyBrokerByIdResponseObject> CopyBrokerById(
      const api::CallContext& ctx, api::CopyBrokerByIdRequestObject request) override;
  api::Reply<api::GetManagementBrokersResponseObject> GetManagementBrokers(
      const api::CallContext& ctx, api::GetManagementBrokersRequestObject request) override;

 private:
  BrokersHandler* handler_;
};

}  // namespace vorn::core::handler
