#include "internal/core/handler/rest/route_input.hpp"

namespace vorn::core::handler::rest {

vorn::CallContext ContextOf(const api::CallContext& ctx) { return vorn::CallContext(ctx.stop); }

vorn::CallContext ContextOf(const http::Context& c) { return ContextOf(api::CallContextOf(c)); }

bool Flag(const std::optional<std::string>& text) {
  return text && (*text == "true" || *text == "1");
}

}  // namespace vorn::core::handler::rest
