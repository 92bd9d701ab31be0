#include "internal/platform/base/socket_wait.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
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

// A send that fits, one that fills the socket and waits while the peer drains it, one whose wait
// fails, and one whose peer has gone.
TEST(SendAll, WaitsWhileFullAndEndsWithTheWaitsOrTheSendsFailure) {
  struct Case {
    const char* what;
    size_t bytes;
    bool peer_gone;
    bool wait_fails;
    std::string want_error;  // empty: all sent
    bool want_waits;
  } cases[] = {
      {"fits", 100, false, false, "", false},
      {"fills the socket", 8u << 20, false, false, "", true},
      {"wait fails", 8u << 20, false, true, "gave up", true},
      {"peer gone", 100, true, false, "send: Broken pipe", false},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    if (c.peer_gone) {
      ::close(fds[1]);
      fds[1] = -1;
    }
    const std::string data(c.bytes, 'x');
    size_t received = 0;
    int waits = 0;
    auto wait_writable = [&]() -> Status {
      ++waits;
      if (c.wait_fails) return Fail("gave up");
      char buf[65536];
      ssize_t n = ::recv(fds[1], buf, sizeof buf, 0);
      if (n > 0) received += static_cast<size_t>(n);
      return {};
    };
    Status st = SendAll(fds[0], data, wait_writable,
                        [] { return Error(std::string("send: ") + std::strerror(errno)); });
    if (c.want_error.empty()) {
      EXPECT_TRUE(st) << c.what << ": " << st.error().Text();
      char buf[65536];
      ssize_t n;
      while (received < c.bytes && (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0) {
        received += static_cast<size_t>(n);
      }
      EXPECT_EQ(received, c.bytes) << c.what;
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().Text(), c.want_error) << c.what;
    }
    EXPECT_EQ(waits > 0, c.want_waits) << c.what;
    if (c.wait_fails) {
      EXPECT_EQ(waits, 1) << c.what;
    }
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
}

// A loopback relay port takes its own user's connection; another account of the machine that
// reaches the port first is turned away and the port stays open for the right one.
TEST(AcceptFromOwnUser, TurnsAwayAnotherUsersConnection) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto listening = ListenOnLoopback();
  ASSERT_TRUE(listening) << listening.error().Text();
  const auto [listen_fd, port] = *listening;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // The other account: connects and holds the connection until told to go.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    char b;
    (void)!::read(done[0], &b, 1);
    ::_exit(0);
  }
  pollfd p{listen_fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_EQ(AcceptFromOwnUser(listen_fd), -1) << "another user's connection was accepted";

  const int own = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(own, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  const int accepted = AcceptFromOwnUser(listen_fd);
  EXPECT_GE(accepted, 0) << "the own user's connection was refused";
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {accepted, own, listen_fd, done[0], done[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
}  // namespace vorn
