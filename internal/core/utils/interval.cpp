/*
 * Turns the optional interval text of a repeated send into a pause that is zero or longer,
 * refusing years and months before the text reaches the ISO-8601 parser.
 */
#include "internal/core/utils/interval.hpp"

#include <cctype>

#include "internal/common/utils/iso8601.hpp"

namespace vorn::core::utils {

bool HasCalendarBasedUnits(std::string_view text) {
  for (char c : text) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // After the T an M means minutes: PT5M passes this check, while P1M is refused.
    if (u == 'T') return false;
    if (u == 'Y' || u == 'M') return true;
  }
  return false;
}

Result<std::chrono::nanoseconds> ParseFlexibleInterval(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::chrono::nanoseconds(0);
  if (HasCalendarBasedUnits(*text)) {
    return Fail("calendar-based ISO-8601 intervals are not supported");
  }
  auto d = common::ParseISO8601(*text);
  if (!d) return Failf("unsupported interval format: {}", Quote(*text));
  return *d > std::chrono::nanoseconds(0) ? *d : std::chrono::nanoseconds(0);
}

}  // namespace vorn::core::utils
