#include "internal/core/handler/rest/route_input.hpp"

#include <fmt/format.h>

#include "internal/core/handler/respond.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::rest {

vorn::CallContext ContextOf(const http::Context& c) {
  return vorn::CallContext(api::CallContextOf(c).stop);
}

bool Flag(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  return v && (*v == "true" || *v == "1");
}

Result<std::optional<int64_t>> OptionalQueryID(const http::Context& c, std::string_view name) {
  auto v = c.QueryParam(name);
  if (!v || v->empty()) return std::optional<int64_t>();
  auto id = ParseInt64(*v);
  if (!id) return Fail(fmt::format("invalid {}", name));
  return std::optional<int64_t>(*id);
}

}  // namespace vorn::core::handler::rest
