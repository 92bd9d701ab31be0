#include "src/shell/service_manager.hpp"

#include <arpa/inet.h>
#include <linux/sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::Eventually;
using testing::LogCapture;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

TEST(ShellLogFolder, EmptiesAppLogAndRemovesEverythingElse) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  const fs::path outside = dir.path() / "outside";
  WriteFile(logs / "app.log", "old lines\n");
  WriteFile(logs / "backend.log", "x");
  WriteFile(logs / "migration.log", "x");
  WriteFile(logs / "old" / "nested" / "file.log", "x");
  WriteFile(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, logs / "link");
  LogCapture capture;
  CleanLogFolder(logs);

  EXPECT_TRUE(fs::exists(logs / "app.log"));
  EXPECT_EQ(fs::file_size(logs / "app.log"), 0u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(logs)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"app.log"});
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");  // the link went, not its target
  EXPECT_TRUE(capture.Has("Очищен: " + (logs / "app.log").string()));
  EXPECT_TRUE(capture.Has("Удалено: " + (logs / "old").string()));
  EXPECT_TRUE(capture.Has("Удалено: " + (logs / "link").string()));
  EXPECT_EQ(capture.Records().size(), 5u);  // one line per entry
  for (const auto& r : capture.Records()) EXPECT_EQ(r.target, kTargetServiceManager);
}

TEST(ShellLogFolder, EmptyOrMissingFolderLogsNothingAndIsCreated) {
  TempDir dir;
  LogCapture capture;
  CleanLogFolder(dir.path() / "a" / "logs");
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "logs"));
  EXPECT_TRUE(capture.Records().empty());
}

TEST(ShellLogFolder, AppLogThatIsAFolderStays) {
  TempDir dir;
  fs::create_directories(dir.path() / "app.log" / "inner");
  LogCapture capture;
  CleanLogFolder(dir.path());
  EXPECT_TRUE(fs::is_directory(dir.path() / "app.log" / "inner"));
  EXPECT_TRUE(capture.HasPrefix("Не удалось очистить app.log: "));
}

// Migration: a stand-in tool records its arguments and answers as the test asks.
class ShellMigration : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(logs());
    fs::create_directories(db());
  }
  fs::path resource() const { return dir_.path() / "res"; }
  fs::path app_data() const { return dir_.path() / "data"; }
  fs::path logs() const { return app_data() / "logs"; }
  fs::path db() const { return app_data() / "db"; }
  void InstallTool(const std::string& body) {
    const fs::path tool = resource() / "service" / "script";
    WriteFile(tool, "#!/bin/sh\n" + body);
    fs::permissions(tool, fs::perms::owner_all);
  }
  TempDir dir_;
  LogCapture capture_;
};

TEST_F(ShellMigration, NothingToMigrateWithoutAnH2Database) {
  WriteFile(db() / "vorn.mv.db.migrated", "old");
  InstallTool("touch \"$0.ran\"\n");
  ASSERT_TRUE(MigrateH2Database(resource(), app_data(), logs()));
  EXPECT_FALSE(fs::exists(resource() / "service" / "script.ran"));
  EXPECT_TRUE(capture_.Has("H2-база не найдена (" + (db() / "vorn.mv.db").string() +
                           "), миграция не требуется."));
  EXPECT_FALSE(fs::exists(logs() / "migration.log"));
}

TEST_F(ShellMigration, MissingToolSkipsAndKeepsTheDatabase) {
  WriteFile(db() / "vorn.mv.db", "h2");
  ASSERT_TRUE(MigrateH2Database(resource(), app_data(), logs()));
  EXPECT_TRUE(fs::exists(db() / "vorn.mv.db"));
  EXPECT_TRUE(capture_.HasPrefix("Бинарник миграции не найден ("));
}

TEST_F(ShellMigration, SuccessfulRunRecordsOutputAndRenamesTheDatabase) {
  WriteFile(db() / "vorn.mv.db", "h2");
  InstallTool("for a in \"$@\"; do echo \"$a\"; done\necho warn >&2\n");
  ASSERT_TRUE(MigrateH2Database(resource(), app_data(), logs()));
  const std::string service = (resource() / "service").string();
  const std::string args = "-java\n" + service + "/vorn-jre/bin/java\n-h2-jar\n" + service +
                           "/h2-2.1.214.jar\n-h2\njdbc:h2:" + db().string() + "/vorn\n-sqlite\n" +
                           (db() / "vorn.db").string() + "\n";
  EXPECT_EQ(ReadFile(logs() / "migration.log"),
            "=== STDOUT ===\n" + args + "\n=== STDERR ===\nwarn\n");
  EXPECT_FALSE(fs::exists(db() / "vorn.mv.db"));
  EXPECT_EQ(ReadFile(db() / "vorn.mv.db.migrated"), "h2");
  EXPECT_TRUE(capture_.HasPrefix("Запуск миграции H2 → SQLite:\n  binary: "));
  EXPECT_TRUE(capture_.Has("Миграция завершена успешно."));
  EXPECT_TRUE(capture_.HasPrefix("H2-база переименована: "));
}

TEST_F(ShellMigration, SilentToolLeavesOnlyTheMarkers) {
  WriteFile(db() / "vorn.mv.db", "h2");
  InstallTool("exit 0\n");
  ASSERT_TRUE(MigrateH2Database(resource(), app_data(), logs()));
  EXPECT_EQ(fs::file_size(logs() / "migration.log"), 31u);
}

TEST_F(ShellMigration, FailedRunReportsCodeAndTrimmedOutput) {
  WriteFile(db() / "vorn.mv.db", "h2");
  InstallTool("echo '  converted 0 rows'\necho 'no java' >&2\nexit 3\n");
  auto r = MigrateH2Database(resource(), app_data(), logs());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(),
            "Миграция завершилась с ошибкой (код: Some(3)).\nstdout: converted 0 rows\n"
            "stderr: no java\nСм. подробности в " +
                (logs() / "migration.log").string());
  EXPECT_TRUE(fs::exists(db() / "vorn.mv.db"));  // tried again next time
}

TEST_F(ShellMigration, ToolEndedBySignalReportsNone) {
  WriteFile(db() / "vorn.mv.db", "h2");
  InstallTool("kill -9 $$\n");
  auto r = MigrateH2Database(resource(), app_data(), logs());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("Миграция завершилась с ошибкой (код: None).", 0), 0u)
      << r.error().Text();
}

TEST_F(ShellMigration, ToolThatCannotStartIsReported) {
  WriteFile(db() / "vorn.mv.db", "h2");
  WriteFile(resource() / "service" / "script", "not executable");
  auto r = MigrateH2Database(resource(), app_data(), logs());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "Не удалось запустить миграцию: Permission denied");
  EXPECT_FALSE(fs::exists(logs() / "migration.log"));
}

// The backend launch, with the stand-in backend copied in as "service/vorn".
class ShellBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(resource() / "service");
    fs::copy_file(VORN_FAKE_BACKEND, resource() / "service" / "vorn");
    fs::create_directories(logs());
  }
  fs::path resource() const { return dir_.path() / "res"; }
  fs::path app_data() const { return dir_.path() / "data"; }
  fs::path logs() const { return app_data() / "logs"; }
  std::pair<pid_t, pid_t> ReadPids(const fs::path& file) {
    EXPECT_TRUE(Eventually([&] { return fs::exists(file); }));
    std::istringstream in(ReadFile(file));
    pid_t a = 0, b = 0;
    in >> a >> b;
    return {a, b};
  }
  TempDir dir_;
  LogCapture capture_;
};

TEST_F(ShellBackend, OutputIsCopiedLineByLine) {
  ScopedEnv out("FAKE_VORN_OUT", "first\r\n\nlast without end");
  ScopedEnv err("FAKE_VORN_ERR", "warning\n");
  ScopedEnv exit_code("FAKE_VORN_EXIT", "0");
  auto backend = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_TRUE(backend) << backend.error().Text();
  (*backend)->Join();
  EXPECT_EQ(ReadFile(logs() / "backend.log"), "first\n\nlast without end\n");
  EXPECT_EQ(ReadFile(logs() / "backend-error.log"), "warning\n");
  EXPECT_TRUE(capture_.Has(fmt::format("Сервис запущен (PID: {})", (*backend)->Pid())));
  EXPECT_TRUE(capture_.Has("Backend-сервис завершился с кодом: Some(0)"));
}

TEST_F(ShellBackend, ArgumentsNameTheDatabasesAndTheLevel) {
  ScopedEnv exit_code("FAKE_VORN_EXIT", "0");
  auto backend = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_TRUE(backend);
  (*backend)->Join();
  const std::string db = (app_data() / "db").string();
  EXPECT_EQ(ReadFile(logs() / "backend.log"), "fake vorn started: -db-path " + db +
                                                  "/vorn.db -workflow-db-path " + db +
                                                  "/workflow.db -log-level debug\n");
  EXPECT_TRUE(capture_.Has("Запуск сервиса: " + (resource() / "service" / "vorn").string() +
                           " [\"-db-path\", \"" + db + "/vorn.db\", \"-workflow-db-path\", \"" +
                           db + "/workflow.db\", \"-log-level\", \"debug\"]"));
  EXPECT_EQ(ReadFile(logs() / "backend-error.log"), "");  // created even when nothing is written
}

TEST_F(ShellBackend, RunsInTheDataFolder) {
  // Whatever the backend reads from its working folder (a "config.yaml") must not come from
  // wherever the user started the shell.
  ScopedEnv exit_code("FAKE_VORN_EXIT", "0");
  ScopedEnv cwd("FAKE_VORN_CWDFILE", (dir_.path() / "cwd").string());
  auto backend = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_TRUE(backend) << backend.error().Text();
  (*backend)->Join();
  EXPECT_EQ(ReadFile(dir_.path() / "cwd"), app_data().string());
}

// GET /health on the loopback port; the status line of the answer, or "" without one.
std::string HealthStatusLine(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string req = "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(ShellBackend, OutputWithoutALogFileIsDrainedAndReported) {
  // A folder where the file should be: "backend.log" cannot be opened. The backend reports each
  // request on its standard output, which must still be read, or its next write kills it.
  fs::create_directories(logs() / "backend.log");
  const uint16_t port = testing::FreePort();
  ScopedEnv port_env("FAKE_VORN_PORT", std::to_string(port));
  auto backend = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_TRUE(backend) << backend.error().Text();
  ASSERT_TRUE(Eventually([&] { return testing::CanConnect(port); }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HealthStatusLine(port), "HTTP/1.1 200 OK") << i;
  EXPECT_FALSE((*backend)->HasExited());
  EXPECT_TRUE(capture_.HasPrefix("Не удалось открыть лог-файл stdout: "));
  EXPECT_TRUE(capture_.HasPrefix("Вывод сервиса (stdout) не сохраняется"));
  ASSERT_EQ((*backend)->LogProblems().size(), 1u);
  EXPECT_EQ((*backend)->LogProblems()[0].rfind(
                "Не удалось открыть лог-файл " + (logs() / "backend.log").string() + ": ", 0),
            0u);
  EXPECT_TRUE(testing::Eventually([&] {
    return ReadFile(logs() / "backend-error.log").empty() &&
           fs::exists(logs() / "backend-error.log");
  }));
  KillProcessTree((*backend)->Process());
  (*backend)->Join();
  EXPECT_TRUE(capture_.Has("Backend-сервис завершился с кодом: None"));
}

// Starts a process that sleeps, with the process id `pid` when the system lets it be given
// (clone3 with set_tid: root only). Answers its id, or -1 with errno set.
pid_t SpawnWithId(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uint64_t>(&pid);
  args.set_tid_size = 1;
  long r = ::syscall(SYS_clone3, &args, sizeof args);
  if (r == 0) {
    for (;;) ::pause();
  }
  return static_cast<pid_t>(r);
}

TEST_F(ShellBackend, MissingOrUnrunnableExecutableIsReported) {
  fs::remove(resource() / "service" / "vorn");
  auto missing = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "Бинарник сервиса не найден: " + (resource() / "service" / "vorn").string() +
                "\n\nУбедитесь, что директория service/ содержит vorn перед сборкой.");
  EXPECT_TRUE(capture_.Records().empty());
  WriteFile(resource() / "service" / "vorn", "not a program");
  auto refused = BackendProcess::Start(resource(), app_data(), logs());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "Не удалось запустить сервис: Permission denied");
}

TEST_F(ShellBackend, StopEndsTheWholeProcessGroupButNotOurs) {
  const uint16_t port = testing::FreePort();
  ScopedEnv port_env("FAKE_VORN_PORT", std::to_string(port));
  ScopedEnv child("FAKE_VORN_CHILD", "1");
  ScopedEnv pidfile("FAKE_VORN_PIDFILE", (dir_.path() / "pids").string());
  AppState state;
  ServiceManager services(state, port);
  auto pid = services.StartBackend(resource(), app_data(), logs());
  ASSERT_TRUE(pid) << pid.error().Text();
  state.SetServicePid(*pid);
  auto [leader, grandchild] = ReadPids(dir_.path() / "pids");
  EXPECT_EQ(static_cast<uint32_t>(leader), *pid);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(*ProcessGroupOf(*pid), static_cast<pid_t>(*pid));  // a group of its own
  ASSERT_TRUE(Eventually([&] { return testing::CanConnect(port); }));

  services.StopBackend();
  EXPECT_FALSE(state.ServicePid());
  EXPECT_FALSE(IsProcessAlive(leader));
  EXPECT_FALSE(IsProcessAlive(grandchild));
  EXPECT_FALSE(testing::CanConnect(port));
  EXPECT_TRUE(capture_.Has(fmt::format("Завершение процесса сервиса (PID: {})", *pid)));
  EXPECT_TRUE(capture_.Has(fmt::format("Убиваем группу процессов PGID: {}", *pid)));
  EXPECT_TRUE(capture_.Has(fmt::format("Дерево процессов {} успешно завершено.", *pid)));
  EXPECT_FALSE(capture_.HasPrefix("Порт " + std::to_string(port) + " всё ещё занят"));
}

// Each start has a secret of its own; the backend gets it in its environment, never among its
// arguments, the readiness wait presents it, and the shell's own environment (which its other
// children inherit) never holds it. The data folder, the log folder and the logs are the user's
// alone, also when they were there before with more access.
TEST_F(ShellBackend, EachStartHandsItsBackendAPrivateSessionSecret) {
  fs::permissions(app_data(), fs::perms(0755));
  fs::permissions(logs(), fs::perms(0755));
  WriteFile(logs() / "backend.log", "");
  fs::permissions(logs() / "backend.log", fs::perms(0644));
  const uint16_t port = testing::FreePort();
  ScopedEnv port_env("FAKE_VORN_PORT", std::to_string(port));
  AppState state;
  ServiceManager services(state, port);
  EXPECT_EQ(services.SessionSecret(), "");
  auto pid = services.StartBackend(resource(), app_data(), logs());
  ASSERT_TRUE(pid) << pid.error().Text();
  state.SetServicePid(*pid);
  const std::string secret = services.SessionSecret();
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  EXPECT_EQ(std::getenv("VORN_SESSION_SECRET"), nullptr);

  ReadinessOptions readiness = DefaultReadinessOptions(port);
  readiness.pause = std::chrono::milliseconds(50);
  readiness.session_secret = secret;
  ASSERT_TRUE(WaitForBackend(readiness, [](bool) {}));
  services.StopBackend();
  const std::string out = ReadFile(logs() / "backend.log");
  EXPECT_NE(out.find("request: GET /health HTTP/1.1 origin=- session=ok\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find(secret), std::string::npos);  // not among the arguments it printed
  for (const auto& r : capture_.Records()) EXPECT_EQ(r.message.find(secret), std::string::npos);

  for (const fs::path& folder : {app_data(), logs()}) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700)) << folder;
  }
  for (const char* file : {"backend.log", "backend-error.log"}) {
    EXPECT_EQ(fs::status(logs() / file).permissions(), fs::perms(0600)) << file;
  }

  auto again = services.StartBackend(resource(), app_data(), logs());
  ASSERT_TRUE(again) << again.error().Text();
  state.SetServicePid(*again);
  EXPECT_NE(services.SessionSecret(), secret);
  services.StopBackend();
}

TEST_F(ShellBackend, BackendIgnoringTerminationIsKilled) {
  ScopedEnv port_env("FAKE_VORN_PORT", "0");
  ScopedEnv ignore("FAKE_VORN_IGNORE_TERM", "1");
  ScopedEnv pidfile("FAKE_VORN_PIDFILE", (dir_.path() / "pids").string());
  AppState state;
  ServiceManager services(state, testing::FreePort(), KillOptions{std::chrono::milliseconds(300)});
  auto pid = services.StartBackend(resource(), app_data(), logs());
  ASSERT_TRUE(pid);
  ReadPids(dir_.path() / "pids");  // the handler is in place
  state.SetServicePid(*pid);
  services.StopBackend();
  EXPECT_FALSE(IsProcessAlive(static_cast<pid_t>(*pid)));
  EXPECT_TRUE(capture_.Has("Backend-сервис завершился с кодом: None"));
}

TEST_F(ShellBackend, BackendThatDiedBeforeExitIsClearedAndItsIdNeverSignalled) {
  ScopedEnv exit_code("FAKE_VORN_EXIT", "4");
  AppState state;
  ServiceManager services(state, testing::FreePort());
  auto pid = services.StartBackend(resource(), app_data(), logs());
  ASSERT_TRUE(pid);
  state.SetServicePid(*pid);
  ASSERT_TRUE(
      Eventually([&] { return capture_.Has("Backend-сервис завершился с кодом: Some(4)"); }));
  // Once a process is reaped the system may give its id to any new process: here one is asked
  // for that very id (where the system lets a test choose it). The shell keeps the ended backend
  // unreaped until its exit handling is done, so the id stays taken.
  pid_t other = SpawnWithId(static_cast<pid_t>(*pid));
  const bool can_choose = other > 0 || errno == EEXIST;
  if (can_choose) {
    EXPECT_LT(other, 0) << "the ended backend's id was free for another process";
  }
  services.StopBackend();
  if (other > 0) {
    EXPECT_TRUE(IsProcessAlive(other)) << "the shell ended an unrelated process";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
  }
  EXPECT_FALSE(state.ServicePid());
  EXPECT_TRUE(capture_.HasPrefix(fmt::format("Не удалось завершить дерево процессов {}: ", *pid)));
  // Afterwards the backend has been reaped: nothing is left of it.
  EXPECT_FALSE(fs::exists(fmt::format("/proc/{}", *pid)));
}

}  // namespace
}  // namespace vorn::shell
