// The declaration, in an area's handler, of the override of one strict operation `Op` of the
// generated interface: `VORN_STRICT_OPERATION(GetRole);` declares
// `api::Reply<api::GetRoleResponseObject> GetRole(const api::CallContext&,
// api::GetRoleRequestObject) override`. The handler's header includes the area's generated slots,
// which give the types.
#pragma once

#define VORN_STRICT_OPERATION(Op)                         \
  ::vorn::api::Reply<::vorn::api::Op##ResponseObject> Op( \
      const ::vorn::api::CallContext& ctx, ::vorn::api::Op##RequestObject request) override
