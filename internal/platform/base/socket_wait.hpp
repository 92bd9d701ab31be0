// A wait for a socket that sees a stop soon, for the clients that read and write their own
// sockets, and the loopback port a relay offers its client.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string_view>
#include <utility>

#include "internal/platform/base/error.hpp"

namespace vorn {

enum class SocketWait { kReady, kClosed, kStopped, kTimedOut, kPollFailed };

// Polls `fd` for `events` until it is ready, in slices of at most 50 ms so that a stop is seen
// soon. Before each slice the wait ends with kClosed once `closed` (when given) is set, then with
// kStopped once `stop` is requested, then with kTimedOut once `deadline` has passed. kPollFailed
// leaves errno as poll set it; an interrupted poll is taken again.
SocketWait WaitForSocket(int fd, short events, std::chrono::steady_clock::time_point deadline,
                         const std::stop_token& stop, const std::atomic<bool>* closed = nullptr);

// Sends all of `data` on the non-blocking socket `fd` (a peer that has gone fails the send
// instead of raising SIGPIPE). Whenever the socket takes no more for now (or the send was
// interrupted), `wait_writable` waits until it does, and its failure ends the send; a send that
// fails otherwise ends with `failed()`, called while errno is as send set it.
Status SendAll(int fd, std::string_view data, const std::function<Status()>& wait_writable,
               const std::function<Error()>& failed);

// Connects the non-blocking socket `fd` to `addr` by `deadline`: 0, or the errno that ended it
// (ETIMEDOUT once the deadline has passed, ECANCELED once `stopped` is set).
int ConnectBy(int fd, const sockaddr* addr, socklen_t len,
              std::chrono::steady_clock::time_point deadline,
              const std::atomic<bool>* stopped = nullptr);

// A non-blocking socket listening on a free port of 127.0.0.1 for one connection, and its port;
// fails with "cannot open a loopback port: ...".
Result<std::pair<int, uint16_t>> ListenOnLoopback();

// Accepts one pending connection on the loopback listener `listen_fd` (non-blocking, closed on
// exec) when its other end is a socket of this process's own user, the only one meant to reach
// it; a connection from another account of the machine is closed. -1 when none was pending or
// the one pending was refused.
int AcceptFromOwnUser(int listen_fd);

}  // namespace vorn
