// The check of a repeated send's count before its first message, for the kinds' message services
// that hand the further sends to a message series.
#pragma once

#include <cstdint>

#include "internal/core/utils/message_series.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::core::brokers {

// Fails with "iteration must not exceed 10000" above the series' bound.
inline Status CheckSeriesBound(int64_t count) {
  if (count > core::utils::kMaxSeriesIterations) {
    return Failf("iteration must not exceed {}", core::utils::kMaxSeriesIterations);
  }
  return {};
}

// Fails as `CheckSeriesBound` does, and with "the service is shutting down" when more than one
// message is asked for while `series` is shutting down.
inline Status CheckSeriesCount(int64_t count, const core::utils::MessageSeries& series) {
  if (Status bound = CheckSeriesBound(count); !bound) return bound;
  if (count > 1 && series.ShuttingDown()) return Fail("the service is shutting down");
  return {};
}

}  // namespace vorn::core::brokers
