/*
 * Refuses each forwarded call with kErrUnimplemented, leaving context, operation and values
 * unread.
 */
#include "pkg/api/unimplemented.hpp"

#include "pkg/api/strict.hpp"

namespace vorn::api {

Status UnimplementedServer::Forward(http::Context&, std::string_view, std::vector<BoundValue>) {
  return Fail(kErrUnimplemented);
}

}  // namespace vorn::api
