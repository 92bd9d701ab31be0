// A wait for a socket that sees a stop soon, for the clients that read and write their own
// sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <stop_token>

namespace vorn {

enum class SocketWait { kReady, kClosed, kStopped, kTimedOut, kPollFailed };

// Polls `fd` for `events` until it is ready, in slices of at most 50 ms so that a stop is seen
// soon. Before each slice the wait ends with kClosed once `closed` (when given) is set, then with
// kStopped once `stop` is requested, then with kTimedOut once `deadline` has passed. kPollFailed
// leaves errno as poll set it; an interrupted poll is taken again.
SocketWait WaitForSocket(int fd, short events, std::chrono::steady_clock::time_point deadline,
                         const std::stop_token& stop, const std::atomic<bool>* closed = nullptr);

}  // namespace vorn
