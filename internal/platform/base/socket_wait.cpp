#include "internal/platform/base/socket_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace vorn {

SocketWait WaitForSocket(int fd, short events, std::chrono::steady_clock::time_point deadline,
                         const std::stop_token& stop, const std::atomic<bool>* closed) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kStopSlice{50};
  for (;;) {
    if (closed != nullptr && closed->load()) return SocketWait::kClosed;
    if (stop.stop_requested()) return SocketWait::kStopped;
    auto now = Clock::now();
    if (now >= deadline) return SocketWait::kTimedOut;
    auto slice = std::min<Clock::duration>(deadline - now, kStopSlice);
    pollfd p{fd, events, 0};
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
    int r = ::poll(&p, 1, ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      return SocketWait::kPollFailed;
    }
    if (r > 0) return SocketWait::kReady;
  }
}

}  // namespace vorn
