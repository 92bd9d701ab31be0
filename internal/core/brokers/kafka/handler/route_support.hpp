// What the Kafka side's hand-written routes read from a request: its cancellation as a call
// context, and integer query parameters.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/core/handler/respond.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::kafka::handler {

inline CallContext ContextOf(const http::Context& c) {
  return CallContext(api::CallContextOf(c).stop);
}

// A decimal query parameter; 0 when missing or unreadable.
inline int64_t IntQuery(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v) return 0;
  return core::handler::ParseInt64(*v).value_or(0);
}

}  // namespace vorn::kafka::handler
