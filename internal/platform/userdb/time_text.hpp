// Date and time texts as the two databases write them: "2024-01-02", "2024-01-02 03:04:05.123456",
// "2024-01-02T03:04:05Z", "2024-01-02 03:04:05+05:30" and the like.
#pragma once

#include <optional>
#include <string_view>

#include "internal/platform/timefmt/time.hpp"

namespace vorn::userdb::internal {

// A date, optionally followed by " " or "T" and hours:minutes[:seconds[.fraction]], optionally
// followed by "Z" or an offset (+hh, +hhmm, +hh:mm, +hh:mm:ss). Without an offset the time is UTC.
// Nothing for any other text (years outside 0000-9999, "infinity", "BC" dates, ...).
std::optional<Time> ParseTimeText(std::string_view text);

}  // namespace vorn::userdb::internal
