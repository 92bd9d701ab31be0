// The composite strict handler, VornStrictHandler: the one StrictServerInterface of the service,
// generated from api/composite.yaml into the build tree (vorn_strict_handler.gen.hpp).
//
// How an area serves operations through the generated path:
// 1. Its handler implements the interface of its slot, one method per operation of the slot:
//      api::Reply<api::GetActionsResponseObject> GetActions(const api::CallContext& ctx,
//                                                           api::GetActionsRequestObject request);
//    A reply is a response object (api::GetActions200JSONResponse, ...), an error, both (the
//    error is answered, the object dropped) or neither (nothing is written; the server answers
//    200 with an empty body).
// 2. It puts the handler into its slot before the server starts: a context initializer in
//    RegisterHandlers (core notifications, Redis, etcd), every other area at start-up
//    (composite.actions_strict_handler = handler;).
// An operation whose slot is empty, and every operation that no slot supplies, returns the error
// api::kErrUnimplemented, which the error handler answers with 400 {"message":"unimplemented"}.
#pragma once

#include "internal/common/vorn_strict_handler.gen.hpp"  // IWYU pragma: export
