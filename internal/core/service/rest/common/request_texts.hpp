// The texts of a request that placeholders may fill: the URL, each header value, each query
// parameter value and the content of a raw body. Keys, other body kinds, the authorization and the
// settings are never touched.
#pragma once

#include <functional>
#include <string>

#include "pkg/models/rest.gen.hpp"

namespace vorn::core::rest {

// Replaces each of those texts that is present by `fill` of it.
void RewriteRequestTexts(models::HttpRequestDto& request,
                         const std::function<std::string(const std::string&)>& fill);

}  // namespace vorn::core::rest
