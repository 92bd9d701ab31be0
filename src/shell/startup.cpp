#include "src/shell/startup.hpp"

#include "src/shell/log.hpp"

namespace vorn::shell {

namespace {

void Fatal(ShellHost& host, const std::stop_token& stop, std::string_view line_prefix,
           const Error& e, const std::string& title, const std::string& text) {
  LogError(kTargetLib, "{}{}", line_prefix, e.Text());
  if (!stop.stop_requested()) host.ShowMessageDialog(title, text);
  host.RequestExit(1);
}

}  // namespace

void RunStartup(ShellHost& host, AppState& state, ServiceManager& services,
                const StartupOptions& options, std::stop_token stop) {
  LogInfo(kTargetLib, "Начало инициализации backend-сервиса...");
  auto resource = ResourceFolder(options.env);
  if (!resource) {
    LogError(kTargetLib, "Не удалось определить путь к ресурсам");
    return;
  }
  auto app_data = AppDataFolder(options.env);
  if (!app_data) {
    LogError(kTargetLib, "Не удалось определить путь к AppData");
    return;
  }
  auto app_data_again = AppDataFolder(options.env);
  if (!app_data_again) {
    LogError(kTargetLib, "Не удалось определить путь к логам");
    return;
  }
  const auto logs = *app_data_again / "logs";

  CleanLogFolder(logs);
  KillProcessesOnPorts({services.Port()});
  if (stop.stop_requested()) return;

  if (auto migrated = MigrateH2Database(*resource, *app_data, logs); !migrated) {
    Fatal(host, stop, "Ошибка миграции БД: ", migrated.error(), "Ошибка миграции",
          fmt::format("Ошибка миграции базы данных:\n{}\n\nНажмите Ctrl+Shift+L чтобы открыть "
                      "папку с логами.",
                      migrated.error().Text()));
    return;
  }
  if (stop.stop_requested()) return;

  auto pid = services.StartBackend(*resource, *app_data, logs);
  if (!pid) {
    Fatal(host, stop, "Критическая ошибка запуска сервиса: ", pid.error(), "Ошибка запуска",
          fmt::format("Не удалось запустить сервис: {}", pid.error().Text()));
    return;
  }
  state.SetServicePid(*pid);
  LogInfo(kTargetLib, "Сервис запущен с PID: {}", *pid);

  ReadinessOptions readiness = options.readiness;
  if (readiness.url.empty()) readiness.url = DefaultReadinessOptions(services.Port()).url;
  if (readiness.port == 0) readiness.port = services.Port();
  readiness.session_secret = services.SessionSecret();
  readiness.backend_ended = [&services, backend = *pid] { return services.EndedBackend(backend); };
  readiness.backend_listens = [&services, backend = *pid] {
    return services.BackendListens(backend);
  };
  auto ready = WaitForBackend(
      readiness, [&host](bool ok) { host.EmitEvent("progress_core", ok ? "true" : "false"); },
      stop);
  if (!ready) {
    if (ready.error().Is(kErrWaitStopped)) return;
    Fatal(host, stop, "Ошибка ожидания сервиса: ", ready.error(), "Ошибка запуска сервиса",
          fmt::format("{}\n\nНажмите Ctrl+Shift+L чтобы открыть папку с логами.",
                      ready.error().Text()));
    return;
  }
  LogInfo(kTargetLib, "Backend-сервис готов.");

  if (auto shown = host.CreateMainWindow(); !shown) {
    LogError(kTargetLib, "Ошибка создания главного окна: {}", shown.error().Text());
    return;
  }
  LogInfo(kTargetLib, "Главное окно приложения открыто.");

  // The backend runs, but what it writes is not kept: the user learns it here, not from a log
  // that does not exist.
  if (auto problems = services.BackendProblems(*pid); !problems.empty() && !stop.stop_requested()) {
    host.ShowMessageDialog(
        "Журнал сервиса не записывается",
        fmt::format("{}.\n\nСервис работает, но его вывод не сохраняется.\n\nНажмите "
                    "Ctrl+Shift+L чтобы открыть папку с логами.",
                    fmt::join(problems, ".\n")));
  }
}

}  // namespace vorn::shell
