// The texts of a request that placeholders may fill: the URL, each header value, each query
// parameter value and the content of a raw body. Keys, other body kinds, the authorization and the
// settings are never touched.
#pragma once

#include <functional>
#include <string>

#include "internal/platform/base/error.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::core::rest {

// Replaces each of those texts that is present by `fill` of it, which is handed the room left of
// `max_bytes` for all of them together and fails past it. The first failure is returned, the
// request then partly filled.
using TextFill = std::function<Result<std::string>(const std::string& text, size_t max_bytes)>;
Status RewriteRequestTexts(models::HttpRequestDto& request, const TextFill& fill, size_t max_bytes);

}  // namespace vorn::core::rest
