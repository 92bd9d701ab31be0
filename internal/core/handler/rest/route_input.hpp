// Input rules shared by the REST client's routes: flags, optional query ids and the call context.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::handler::rest {

// The request's own context: it ends when the client hangs up or the request's time is up.
vorn::CallContext ContextOf(const http::Context& c);
// True only for the exact texts "true" and "1".
bool Flag(const http::Context& c, std::string_view name);
// Absent or empty is nothing (the root); a value that does not read fails with "invalid NAME".
Result<std::optional<int64_t>> OptionalQueryID(const http::Context& c, std::string_view name);

// The JSON body as the record; an empty body is a record with nothing set.
template <class T>
Result<T> Body(const http::Context& c) {
  T out{};
  if (c.Req().body.empty()) return out;
  VORN_TRY(core::rest::DecodeAny(c.Req().body, out, T::kGoType));
  return out;
}

}  // namespace vorn::core::handler::rest
