// The read-message step's poll settings: the time window each poll reads, the reading order and
// the time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/brokers/kind_steps.hpp"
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

using core::brokers::ReadWindow;
// The window of a poll at `now`.
Result<ReadWindow> WindowEndingAt(const Time& now, std::chrono::minutes width);

}  // namespace vorn::workflow::engine::steps
