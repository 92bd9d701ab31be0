#include "internal/workflow/engine/steps/read_poll.hpp"

namespace vorn::workflow::engine::steps {

std::string SeekDirection(const std::optional<std::string>& seek_direction) {
  return seek_direction && !seek_direction->empty() ? *seek_direction : "BACKWARD";
}

std::string_view ReadOrder(const std::optional<std::string>& seek_direction) {
  return seek_direction && *seek_direction == "FORWARD" ? "OLDEST_FIRST" : "NEWEST_FIRST";
}

std::chrono::minutes WindowWidth(std::optional<int64_t> seek_deep_minutes) {
  if (!seek_deep_minutes || *seek_deep_minutes <= 0) return std::chrono::minutes(1);
  return std::chrono::minutes(*seek_deep_minutes);
}

std::optional<std::chrono::seconds> TimeLimit(std::optional<int64_t> timeout_seconds) {
  if (!timeout_seconds || *timeout_seconds <= 0) return std::nullopt;
  return std::chrono::seconds(*timeout_seconds);
}

Result<ReadWindow> WindowEndingAt(const Time& now, std::chrono::minutes width) {
  VORN_ASSIGN_OR_RETURN(Time from,
                        now.Add(-std::chrono::duration_cast<std::chrono::nanoseconds>(width)));
  return ReadWindow{std::move(from), now};
}

}  // namespace vorn::workflow::engine::steps
