// The pause between the iterations of a repeated message send.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::core::utils {

// True when the text, upper-cased and cut before its first "T", holds a "Y" or an "M".
bool HasCalendarBasedUnits(std::string_view text);

// An absent or empty interval is no pause. Calendar units fail with "calendar-based ISO-8601
// intervals are not supported", other unreadable texts with "unsupported interval format: %q".
// A duration that is not above zero is no pause.
Result<std::chrono::nanoseconds> ParseFlexibleInterval(std::optional<std::string_view> text);

}  // namespace vorn::core::utils
