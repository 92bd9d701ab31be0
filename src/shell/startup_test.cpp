#include "src/shell/startup.hpp"

#include <gtest/gtest.h>

#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

class FakeShellHost : public ShellHost {
 public:
  void EmitEvent(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mu);
    events.push_back(std::string(event) + "=" + std::string(payload));
  }
  Status CreateMainWindow() override {
    ++main_windows;
    if (main_fails) return Fail("Не удалось создать главное окно: no display");
    return {};
  }
  void ShowMessageDialog(const std::string& title, const std::string& text) override {
    dialogs.emplace_back(title, text);
  }
  void RequestExit(int code) override { exits.push_back(code); }

  std::mutex mu;
  std::vector<std::string> events;
  int main_windows = 0;
  bool main_fails = false;
  std::vector<std::pair<std::string, std::string>> dialogs;
  std::vector<int> exits;
};

class ShellStartup : public ::testing::Test {
 protected:
  ShellStartup() : port_(testing::FreePort()), services_(state_, port_) {
    options_.env = [this](const char* name) -> std::optional<std::string> {
      std::string_view n = name;
      if (n == "HOME") return dir_.path().string();
      if (n == kResourceDirEnv) return resource().string();
      return std::nullopt;
    };
    options_.readiness = DefaultReadinessOptions(port_);
    options_.readiness.pause = std::chrono::milliseconds(50);
    options_.readiness.limit_seconds = 1;
  }
  ~ShellStartup() override { services_.StopBackend(); }

  fs::path resource() const { return dir_.path() / "res"; }
  fs::path logs() const { return dir_.path() / ".local" / "share" / "VoRn" / "logs"; }
  fs::path db() const { return dir_.path() / ".local" / "share" / "VoRn" / "db"; }
  void InstallBackend() {
    fs::create_directories(resource() / "service");
    fs::copy_file(VORN_FAKE_BACKEND, resource() / "service" / "vorn");
  }

  TempDir dir_;
  uint16_t port_;
  AppState state_;
  ServiceManager services_;
  StartupOptions options_;
  FakeShellHost host_;
  LogCapture capture_;
};

TEST_F(ShellStartup, StartsTheBackendAndOpensTheMainWindow) {
  InstallBackend();
  WriteFile(logs() / "backend.log", "previous run");
  WriteFile(logs() / "app.log", "previous run");
  ScopedEnv port("FAKE_VORN_PORT", std::to_string(port_));
  ScopedEnv health("FAKE_VORN_HEALTH", "503,200");
  RunStartup(host_, state_, services_, options_);

  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_TRUE(host_.exits.empty());
  EXPECT_EQ(host_.main_windows, 1);
  // False after each failed probe (the 503, and a refused connection while the backend starts),
  // then true once.
  ASSERT_GE(host_.events.size(), 2u);
  EXPECT_EQ(host_.events.back(), "progress_core=true");
  for (size_t i = 0; i + 1 < host_.events.size(); ++i)
    EXPECT_EQ(host_.events[i], "progress_core=false");
  auto pid = state_.ServicePid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(IsProcessAlive(static_cast<pid_t>(*pid)));
  EXPECT_TRUE(testing::Eventually([&] {
    return ReadFile(logs() / "backend.log").find("-db-path " + (db() / "vorn.db").string()) !=
           std::string::npos;
  }));
  EXPECT_EQ(ReadFile(logs() / "app.log"), "");

  // The shell's own lines in their order, with the log clean-up and the port test between them.
  std::vector<std::string> lib_lines;
  for (const auto& r : capture_.Records()) {
    if (r.target == kTargetLib) lib_lines.push_back(r.message);
  }
  EXPECT_EQ(lib_lines, (std::vector<std::string>{"Начало инициализации backend-сервиса...",
                                                 fmt::format("Сервис запущен с PID: {}", *pid),
                                                 "Backend-сервис готов.",
                                                 "Главное окно приложения открыто."}));
  EXPECT_TRUE(capture_.Has("Удалено: " + (logs() / "backend.log").string()));
  EXPECT_TRUE(capture_.HasPrefix("H2-база не найдена ("));
  EXPECT_TRUE(capture_.Has(fmt::format("Сервис запущен (PID: {})", *pid)));

  services_.StopBackend();
  EXPECT_FALSE(IsProcessAlive(static_cast<pid_t>(*pid)));
}

TEST_F(ShellStartup, MigrationFailureIsFatalBeforeTheBackendStarts) {
  InstallBackend();
  WriteFile(db() / "vorn.mv.db", "h2");
  WriteFile(resource() / "service" / "script", "#!/bin/sh\necho broken >&2\nexit 2\n");
  fs::permissions(resource() / "service" / "script", fs::perms::owner_all);
  RunStartup(host_, state_, services_, options_);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Ошибка миграции");
  EXPECT_EQ(host_.dialogs[0].second.rfind(
                "Ошибка миграции базы данных:\nМиграция завершилась с ошибкой (код: Some(2)).", 0),
            0u);
  EXPECT_NE(host_.dialogs[0].second.find("\n\nНажмите Ctrl+Shift+L чтобы открыть папку с логами."),
            std::string::npos);
  EXPECT_EQ(host_.exits, std::vector<int>{1});
  EXPECT_FALSE(state_.ServicePid());
  EXPECT_FALSE(fs::exists(logs() / "backend.log"));
  EXPECT_TRUE(capture_.HasPrefix("Ошибка миграции БД: Миграция завершилась с ошибкой"));
}

TEST_F(ShellStartup, MissingBackendIsFatal) {
  RunStartup(host_, state_, services_, options_);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Ошибка запуска");
  EXPECT_EQ(
      host_.dialogs[0].second.rfind("Не удалось запустить сервис: Бинарник сервиса не найден: ", 0),
      0u);
  EXPECT_EQ(host_.exits, std::vector<int>{1});
  EXPECT_TRUE(host_.events.empty());
}

TEST_F(ShellStartup, BackendThatNeverAnswersIsFatalAndEndedAtExit) {
  InstallBackend();
  ScopedEnv port("FAKE_VORN_PORT", std::to_string(port_));
  ScopedEnv health("FAKE_VORN_HEALTH", "503");
  RunStartup(host_, state_, services_, options_);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Ошибка запуска сервиса");
  EXPECT_EQ(host_.dialogs[0].second.rfind("Таймаут: backend-сервис не ответил за 1с (", 0), 0u);
  EXPECT_EQ(host_.exits, std::vector<int>{1});
  EXPECT_EQ(host_.main_windows, 0);
  for (const auto& e : host_.events) EXPECT_EQ(e, "progress_core=false");
  auto pid = state_.ServicePid();
  ASSERT_TRUE(pid);
  // The exit the shell then takes ends the backend as well.
  services_.StopBackend();
  EXPECT_FALSE(IsProcessAlive(static_cast<pid_t>(*pid)));
  EXPECT_FALSE(testing::CanConnect(port_));
}

TEST_F(ShellStartup, BackendThatEndsDuringTheWaitIsFatalAtOnce) {
  InstallBackend();
  ScopedEnv fails("FAKE_VORN_EXIT", "1");
  options_.readiness.limit_seconds = 60;
  auto started = std::chrono::steady_clock::now();
  RunStartup(host_, state_, services_, options_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Ошибка запуска сервиса");
  EXPECT_EQ(host_.dialogs[0].second,
            "Backend-сервис завершился до готовности (код: Some(1)). Проверьте логи "
            "backend-error.log.\n\n"
            "Нажмите Ctrl+Shift+L чтобы открыть папку с логами.");
  EXPECT_EQ(host_.exits, std::vector<int>{1});
}

TEST_F(ShellStartup, AnotherProgramOnThePortIsNotTakenForTheBackend) {
  // Another program answers on the port; the backend, slow to start, then cannot listen there.
  InstallBackend();
  testing::Listener other(VORN_FAKE_LISTENER, port_);
  ASSERT_GT(other.pid(), 0);
  ScopedEnv port("FAKE_VORN_PORT", std::to_string(port_));
  ScopedEnv slow("FAKE_VORN_LISTEN_DELAY_MS", "1500");
  options_.readiness.limit_seconds = 60;
  RunStartup(host_, state_, services_, options_);
  EXPECT_EQ(host_.main_windows, 0);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Ошибка запуска сервиса");
  EXPECT_EQ(host_.dialogs[0].second,
            fmt::format("Backend-сервис завершился до готовности (код: Some(1)): порт {} занят "
                        "другой программой. Освободите порт и запустите приложение снова. "
                        "Проверьте логи backend-error.log.\n\n"
                        "Нажмите Ctrl+Shift+L чтобы открыть папку с логами.",
                        port_));
  EXPECT_EQ(host_.exits, std::vector<int>{1});
  for (const auto& e : host_.events) EXPECT_EQ(e, "progress_core=false");
  EXPECT_TRUE(capture_.Has(fmt::format(
      "Попытка 1: на порту {} отвечает другая программа, не backend-сервис (0с)", port_)));
  EXPECT_TRUE(IsProcessAlive(other.pid()));  // left alone
}

TEST_F(ShellStartup, BackendLogThatCannotBeOpenedIsToldToTheUser) {
  // A data folder whose path is so long that the backend's log files cannot be opened
  // (ENAMETOOLONG) while the folders themselves can be made.
  InstallBackend();
  fs::path home = dir_.path();
  while (home.string().size() < 4064) home /= std::string(200, 'h');
  home = fs::path(home.string().substr(0, 4064));
  fs::create_directories(home);
  options_.env = [this, home](const char* name) -> std::optional<std::string> {
    std::string_view n = name;
    if (n == "HOME") return home.string();
    if (n == kResourceDirEnv) return resource().string();
    return std::nullopt;
  };
  ScopedEnv port("FAKE_VORN_PORT", std::to_string(port_));
  ScopedEnv health("FAKE_VORN_HEALTH", "503,503,200");  // three probes, three lines of output
  RunStartup(host_, state_, services_, options_);
  EXPECT_TRUE(host_.exits.empty());
  EXPECT_EQ(host_.main_windows, 1);
  ASSERT_EQ(host_.dialogs.size(), 1u);
  EXPECT_EQ(host_.dialogs[0].first, "Журнал сервиса не записывается");
  const std::string logs = (home / ".local" / "share" / "VoRn" / "logs").string();
  EXPECT_EQ(host_.dialogs[0].second.rfind("Не удалось открыть лог-файл " + logs + "/backend.log: ",
                                          0),
            0u)
      << host_.dialogs[0].second;
  EXPECT_NE(host_.dialogs[0].second.find("Сервис работает, но его вывод не сохраняется."),
            std::string::npos);
  auto pid = state_.ServicePid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(IsProcessAlive(static_cast<pid_t>(*pid)));
}

TEST_F(ShellStartup, MainWindowFailureIsOnlyLogged) {
  InstallBackend();
  ScopedEnv port("FAKE_VORN_PORT", std::to_string(port_));
  host_.main_fails = true;
  RunStartup(host_, state_, services_, options_);
  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_TRUE(host_.exits.empty());
  EXPECT_TRUE(
      capture_.Has("Ошибка создания главного окна: Не удалось создать главное окно: no display"));
  EXPECT_TRUE(state_.ServicePid());
}

TEST_F(ShellStartup, StopRequestEndsTheSequenceQuietly) {
  InstallBackend();
  ScopedEnv port("FAKE_VORN_PORT", "0");  // never ready
  options_.readiness.limit_seconds = 60;
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  RunStartup(host_, state_, services_, options_, stop.get_token());
  stopper.join();
  EXPECT_TRUE(host_.dialogs.empty());
  EXPECT_TRUE(host_.exits.empty());
  EXPECT_EQ(host_.main_windows, 0);
}

}  // namespace
}  // namespace vorn::shell
