// Reading a parameter's value definition (a JSON object) into what the generators read.
#pragma once

#include <string_view>

#include "internal/core/service/params/generators.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::params {

// Members are matched by name, exactly or else without regard to letter case; other members
// are ignored and null leaves a member absent. "from" and "to" take a JSON number or a text that
// holds one. A definition that is not an object (null aside) or has a member of another type
// fails with the decoder's error.
Result<ParamValueRaw> DecodeParamValue(std::string_view raw);

}  // namespace vorn::core::params
