#include "src/shell/port_utils.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

using testing::CanConnect;
using testing::Eventually;
using testing::Listener;
using testing::LogCapture;

TEST(ShellPorts, PortInUseOnlyWithAListener) {
  const uint16_t port = testing::FreePort();
  LogCapture capture;
  EXPECT_FALSE(IsPortInUse(port));
  EXPECT_TRUE(capture.Has(fmt::format("Порт {} свободен.", port)));
  Listener listener(VORN_FAKE_LISTENER, port);
  EXPECT_TRUE(IsPortInUse(port));
  EXPECT_TRUE(capture.Has(fmt::format("Порт {} занят.", port)));
  for (const auto& r : capture.Records()) EXPECT_EQ(r.target, kTargetPortUtils);
}

TEST(ShellPorts, FindsTheListenerAndItsExecutable) {
  const uint16_t port = testing::FreePort();
  Listener listener(VORN_FAKE_BACKEND, port);
  auto pids = FindPidsOnPort(port);
  ASSERT_TRUE(pids) << pids.error().Text();
  EXPECT_EQ(*pids, std::vector<uint32_t>{static_cast<uint32_t>(listener.pid())});
  auto exe = ProcessExecutable(listener.pid());
  ASSERT_TRUE(exe);
  EXPECT_EQ(*exe, std::filesystem::canonical(VORN_FAKE_BACKEND).string());
  EXPECT_TRUE(FindPidsOnPort(testing::FreePort())->empty());
}

TEST(ShellPorts, RecognisesOnlyTheBackendExecutable) {
  struct Case {
    const char* exe;
    bool vorn;
  } cases[] = {{"/opt/VoRn/service/vorn", true},
               {"/usr/bin/vorn (deleted)", true},
               {"vorn", true},
               {"/usr/bin/vorn-desktop", false},
               {"/usr/bin/python3", false},
               {"/tmp/vorn/nginx", false},
               {"/usr/bin/avorn", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsVornBackendExecutable(c.exe), c.vorn) << c.exe;
}

TEST(ShellPorts, CleanUpLeavesAnotherProgramAlone) {
  const uint16_t port = testing::FreePort();
  Listener other(VORN_FAKE_LISTENER, port);
  LogCapture capture;
  KillProcessesOnPorts({port});
  EXPECT_TRUE(IsProcessAlive(other.pid()));
  EXPECT_TRUE(CanConnect(port));
  EXPECT_TRUE(capture.Has(fmt::format("Найдены PID для порта {}: [{}]", port, other.pid())));
  EXPECT_TRUE(capture.HasPrefix(fmt::format("Процесс {} (", other.pid())));
  EXPECT_FALSE(capture.Has(fmt::format("Процесс {} успешно убит.", other.pid())));
  EXPECT_TRUE(capture.Has("Все необходимые процессы завершены."));
}

TEST(ShellPorts, CleanUpEndsALeftoverBackend) {
  const uint16_t port = testing::FreePort();
  const uint16_t free_port = testing::FreePort();
  Listener leftover(VORN_FAKE_BACKEND, port);
  LogCapture capture;
  KillProcessesOnPorts({free_port, port});
  EXPECT_FALSE(IsProcessAlive(leftover.pid()));
  EXPECT_FALSE(CanConnect(port));
  const std::vector<std::string> want = {
      fmt::format("Порт {} свободен.", free_port),
      fmt::format("Порт {} занят.", port),
      fmt::format("Порт {} занят. Начинаем поиск процессов...", port),
      fmt::format("Найдены PID для порта {}: [{}]", port, leftover.pid()),
      fmt::format("Процесс {} успешно убит.", leftover.pid()),
      "Все необходимые процессы завершены.",
  };
  EXPECT_EQ(capture.Messages(), want);
}

TEST(ShellPorts, FreePortsRunNoCommand) {
  LogCapture capture;
  const uint16_t port = testing::FreePort();
  KillProcessesOnPorts({port});
  EXPECT_EQ(capture.Messages(), (std::vector<std::string>{fmt::format("Порт {} свободен.", port),
                                                          "Все необходимые процессы завершены."}));
}

TEST(ShellPorts, ProcessTreeOfOurOwnGroupEndsOnlyThatProcess) {
  // A child left in the test's own process group: ending its "tree" must not end the test.
  pid_t child = ::fork();
  if (child == 0) {
    for (;;) ::pause();
  }
  ASSERT_EQ(*ProcessGroupOf(child), ::getpgrp());
  auto handle = ProcessHandle::Open(child);
  ASSERT_TRUE(handle);
  LogCapture capture;
  KillProcessTree(*handle);
  auto status = handle->Reap();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_FALSE(capture.HasPrefix("Убиваем группу процессов"));
  EXPECT_TRUE(capture.Has(fmt::format("Дерево процессов {} успешно завершено.", child)));
}

}  // namespace
}  // namespace vorn::shell
