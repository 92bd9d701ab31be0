// A handler interface that implements no operation, for the route table until the strict layer
// stands behind it.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/server_interface.gen.hpp"

namespace vorn::api {

// Every operation fails with the error "unimplemented" (kErrUnimplemented), which the error handler
// answers with status 400 and {"message": "unimplemented"}. Binding comes first, so a malformed parameter
// is answered with its own message.
class UnimplementedServer final : public CallForwarder {
 public:
  Status Forward(http::Context& ctx, std::string_view operation,
                 std::vector<BoundValue> values) override;
};

}  // namespace vorn::api
