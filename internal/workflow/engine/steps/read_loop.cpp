/*
 * Runs the poll on the caller's thread, with a wait between polls that a stop request cuts short.
 */
#include "internal/workflow/engine/steps/read_loop.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

namespace vorn::workflow::engine::steps {

Status PollUntilMatch(std::stop_token stop, std::string_view node_uuid,
                      const std::function<Result<bool>()>& poll, const PollLoopOptions& options) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  if (options.limit) deadline = Clock::now() + *options.limit;
  std::mutex mu;
  std::condition_variable_any cv;
  Clock::duration wait = Clock::duration::zero();  // the first poll at once
  for (;;) {
    // Tested before the wait, so a poll may still start up to about one interval after the limit.
    if (deadline && Clock::now() > *deadline) {
      return Fail(
          fmt::format("READ_MESSAGE {}: timeout waiting for a matching message", node_uuid));
    }
    {
      std::unique_lock lk(mu);
      // The predicate stays false and nothing notifies cv, so only the time or a stop ends this
      // wait.
      cv.wait_for(lk, stop, wait, [] { return false; });
    }
    // Checked after the wait, so a run already stopped makes no poll.
    if (stop.stop_requested()) return Fail(options.canceled);
    auto matched = poll();
    if (!matched)
      return Fail(Error::Wrap(fmt::format("READ_MESSAGE {}", node_uuid), matched.error()));
    if (*matched) return {};
    wait = options.interval;
  }
}

}  // namespace vorn::workflow::engine::steps
