// The operations of saved requests, sending and saved responses under "/core/rest/"; the handler
// is the composite's REST requests slot. Failures are {"error": text}: not found 404, deprecated
// version 409, unreadable input, invalid path and failed sends 400, not allowed 403, anything else
// 500 {"error": "internal error"} (logged).
#pragma once

#include <memory>

#include "internal/common/rest_slots.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::rest {
class RequestService;
}

namespace vorn::core::handler::rest {

class RestRequestsHandler final : public common::RestRequestsStrictHandler {
 public:
  RestRequestsHandler(std::shared_ptr<core::rest::RequestService> service, log::Logger& logger)
      : service_(std::move(service)), logger_(logger) {}

  api::Reply<api::GetRequestsResponseObject> GetRequests(const api::CallContext& ctx,
                                                         api::GetRequestsRequestObject r) override;
  api::Reply<api::AddRequestResponseObject> AddRequest(const api::CallContext& ctx,
                                                       api::AddRequestRequestObject r) override;
  api::Reply<api::AddRequestV1ResponseObject> AddRequestV1(
      const api::CallContext& ctx, api::AddRequestV1RequestObject r) override;
  api::Reply<api::UpdateRequestResponseObject> UpdateRequest(
      const api::CallContext& ctx, api::UpdateRequestRequestObject r) override;
  api::Reply<api::GetRequestByIdResponseObject> GetRequestById(
      const api::CallContext& ctx, api::GetRequestByIdRequestObject r) override;
  api::Reply<api::MoveRequestByIdResponseObject> MoveRequestById(
      const api::CallContext& ctx, api::MoveRequestByIdRequestObject r) override;
  api::Reply<api::MoveRequestByIdV1ResponseObject> MoveRequestByIdV1(
      const api::CallContext& ctx, api::MoveRequestByIdV1RequestObject r) override;
  api::Reply<api::DeleteRequestByIdResponseObject> DeleteRequestById(
      const api::CallContext& ctx, api::DeleteRequestByIdRequestObject r) override;
  api::Reply<api::SendRequestResponseObject> SendRequest(const api::CallContext& ctx,
                                                         api::SendRequestRequestObject r) override;
  api::Reply<api::SendRequestMultipleResponseObject> SendRequestMultiple(
      const api::CallContext& ctx, api::SendRequestMultipleRequestObject r) override;
  api::Reply<api::CopyRequestResponseObject> CopyRequest(const api::CallContext& ctx,
                                                         api::CopyRequestRequestObject r) override;
  api::Reply<api::SaveResponseResponseObject> SaveResponse(
      const api::CallContext& ctx, api::SaveResponseRequestObject r) override;
  api::Reply<api::GetAllResponsesResponseObject> GetAllResponses(
      const api::CallContext& ctx, api::GetAllResponsesRequestObject r) override;
  api::Reply<api::GetResponseResponseObject> GetResponse(const api::CallContext& ctx,
                                                         api::GetResponseRequestObject r) override;
  api::Reply<api::ExecuteResponseRequestResponseObject> ExecuteResponseRequest(
      const api::CallContext& ctx, api::ExecuteResponseRequestRequestObject r) override;
  api::Reply<api::UpdateResponseResponseObject> UpdateResponse(
      const api::CallContext& ctx, api::UpdateResponseRequestObject r) override;
  api::Reply<api::DeleteResponseResponseObject> DeleteResponse(
      const api::CallContext& ctx, api::DeleteResponseRequestObject r) override;

 private:
  // The answer of a call's result: its value as the operation's `Ok`, or the failure.
  template <class Ok, class R, class T>
  api::Reply<R> ReplyOf(Result<T> got, api::Reply<R> (*failed)(int, std::string));

  std::shared_ptr<core::rest::RequestService> service_;
  log::Logger& logger_;
};

}  // namespace vorn::core::handler::rest
