// Header values that a step builds from run variables (message headers, REST request headers).
// A value holding CR, LF or NUL would end the header early and let a variable add headers or a
// body of its own, so such a value is refused instead of sent.
#pragma once

#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::workflow::engine::steps {

// Fails with "header %q: value holds CR, LF or NUL" when `value` holds one of those bytes.
Status CheckHeaderValue(std::string_view name, std::string_view value);

}  // namespace vorn::workflow::engine::steps
