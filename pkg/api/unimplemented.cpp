#include "pkg/api/unimplemented.hpp"

#include "internal/platform/base/panic.hpp"

namespace vorn::api {

Status UnimplementedServer::Forward(http::Context&, std::string_view, std::vector<BoundValue>) {
  throw Panic("unimplemented");
}

}  // namespace vorn::api
