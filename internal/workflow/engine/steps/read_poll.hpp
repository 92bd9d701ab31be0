// The read-message step's poll settings and candidate order: the time window each poll reads,
// the reading order, the time limit, the Tarantool window test and the newest-first arrangement
// of candidates that carry a timestamp.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::workflow::engine::steps {

// "seekDirection" as the Kafka read takes it: absent means "BACKWARD".
std::string SeekDirection(const std::optional<std::string>& seek_direction);
// "OLDEST_FIRST" when "seekDirection" is exactly "FORWARD", else "NEWEST_FIRST".
std::string_view ReadOrder(const std::optional<std::string>& seek_direction);
// "seekDeepInMinutes" minutes; 1 when absent, zero or negative.
std::chrono::minutes WindowWidth(std::optional<int64_t> seek_deep_minutes);
// "timeout" seconds when positive; none (no limit) otherwise.
std::optional<std::chrono::seconds> TimeLimit(std::optional<int64_t> timeout_seconds);

struct ReadWindow {
  Time from;
  Time to;
};
// The window of a poll at `now`.
Result<ReadWindow> WindowEndingAt(const Time& now, std::chrono::minutes width);

// A Tarantool task is a candidate when it has no creation time, or that time lies in the window,
// both ends included. The queue module's time-limited drivers keep it in microseconds since 1970.
bool InTarantoolWindow(std::optional<int64_t> created_micros, const ReadWindow& w);

// Candidates arranged newest first by `timestamp` (std::optional<Time>), those without one last,
// keeping the given order among equals.
template <typename T, typename Stamp>
void NewestFirst(std::vector<T>& items, Stamp timestamp) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    std::optional<Time> ta = timestamp(a), tb = timestamp(b);
    if (!ta || !tb) return ta.has_value() && !tb.has_value();
    return ta->instant > tb->instant;
  });
}

}  // namespace vorn::workflow::engine::steps
