// The read-message step's wait: one poll at once, then one a second after the end of the last,
// until a poll matches or fails, the time limit passes, or the run is stopped.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::workflow::engine::steps {

struct PollLoopOptions {
  std::optional<std::chrono::milliseconds> limit;  // none: wait without limit
  std::chrono::milliseconds interval{1000};
  Error canceled = kErrCanceled;  // what a stopped run returns, unchanged
};

// `poll` answers whether a message matched; its error ends the wait as
// "READ_MESSAGE <node>: <cause>". After the limit: "READ_MESSAGE <node>: timeout waiting for a
// matching message".
Status PollUntilMatch(std::stop_token stop, std::string_view node_uuid,
                      const std::function<Result<bool>()>& poll, const PollLoopOptions& options);

}  // namespace vorn::workflow::engine::steps
