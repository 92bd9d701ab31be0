#include "internal/platform/base/socket_wait.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace vorn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each way a wait ends, on one end of a socket pair whose other end wrote nothing.
TEST(WaitForSocket, EndsReadyClosedStoppedOrTimedOut) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::stop_source stopped;
  stopped.request_stop();
  std::atomic<bool> closed{true};
  struct Case {
    const char* what;
    int fd;
    short events;
    Clock::duration within;
    std::stop_token stop;
    const std::atomic<bool>* closed;
    SocketWait want;
  } cases[] = {
      {"writable", fds[0], POLLOUT, 1s, {}, nullptr, SocketWait::kReady},
      {"nothing to read", fds[0], POLLIN, 120ms, {}, nullptr, SocketWait::kTimedOut},
      {"stopped", fds[0], POLLIN, 10s, stopped.get_token(), nullptr, SocketWait::kStopped},
      {"closed before stopped", fds[0], POLLIN, 10s, stopped.get_token(), &closed,
       SocketWait::kClosed},
      {"deadline passed", fds[0], POLLOUT, -1s, {}, nullptr, SocketWait::kTimedOut},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaitForSocket(c.fd, c.events, Clock::now() + c.within, c.stop, c.closed), c.want)
        << c.what;
  }
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(WaitForSocket(fds[0], POLLIN, Clock::now() + 1s, {}), SocketWait::kReady);
  ::close(fds[0]);
  ::close(fds[1]);

  // A stop requested while the wait runs ends it within a slice or so.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::stop_source later;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(100ms);
    later.request_stop();
  });
  auto start = Clock::now();
  EXPECT_EQ(WaitForSocket(fds[0], POLLIN, Clock::now() + 30s, later.get_token()),
            SocketWait::kStopped);
  EXPECT_LT(Clock::now() - start, 10s);
  stopper.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vorn
