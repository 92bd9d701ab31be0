#include "src/shell/service_manager.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/platform/base/hex.hpp"
#include "internal/platform/http/session.hpp"
#include "src/shell/folders.hpp"
#include "src/shell/log.hpp"
#include "src/shell/process.hpp"

namespace vorn::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kTargetServiceManager;

std::string_view TrimSpace(std::string_view s) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

void CleanLogFolder(const fs::path& logs) {
  (void)CreatePrivateFolders(logs);
  std::error_code ec;
  fs::directory_iterator it(logs, ec);
  if (ec) {
    LogWarn(kTarget, "Не удалось прочитать папку логов: {}", ec.message());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.filename() == "app.log") {
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      if (fd < 0) {
        LogWarn(kTarget, "Не удалось очистить app.log: {}", std::strerror(errno));
        continue;
      }
      ::close(fd);
      LogInfo(kTarget, "Очищен: {}", path.string());
      continue;
    }
    std::error_code rm;
    // A symbolic link goes as a link; what it points to stays.
    if (!fs::is_symlink(it->symlink_status()) && fs::is_directory(path)) {
      fs::remove_all(path, rm);
    } else {
      fs::remove(path, rm);
    }
    if (rm) {
      LogWarn(kTarget, "Не удалось удалить {}: {}", path.string(), rm.message());
    } else {
      LogInfo(kTarget, "Удалено: {}", path.string());
    }
  }
}

Status MigrateH2Database(const fs::path& resource_in, const fs::path& app_data_in,
                         const fs::path& logs) {
  const fs::path resource = StripVerbatimPrefix(resource_in);
  const fs::path app_data = StripVerbatimPrefix(app_data_in);
  const fs::path db = app_data / "db";
  const fs::path h2_file = db / "vorn.mv.db";
  if (!Exists(h2_file)) {
    LogInfo(kTarget, "H2-база не найдена ({}), миграция не требуется.", h2_file.string());
    return {};
  }
  const fs::path tool = resource / "service" / "script";
  if (!Exists(tool)) {
    // This platform ships no migration tool: the H2 database stays where it is, so that a later
    // run with the tool converts it.
    LogWarn(kTarget, "Бинарник миграции не найден ({}), миграция H2 пропущена.", tool.string());
    return {};
  }
  const std::string h2_url = "jdbc:h2:" + PathToLossyText(db / "vorn");
  const std::string sqlite = PathToLossyText(db / "vorn.db");
  const std::string java = PathToLossyText(resource / "service" / "vorn-jre" / "bin" / "java");
  const std::string h2_jar = PathToLossyText(resource / "service" / "h2-2.1.214.jar");
  const std::string tool_text = PathToLossyText(tool);
  LogInfo(
      kTarget,
      "Запуск миграции H2 → SQLite:\n  binary: {}\n  -java \"{}\"\n  -h2-jar \"{}\"\n  -h2 \"{}\"\n"
      "  -sqlite \"{}\"",
      tool_text, java, h2_jar, h2_url, sqlite);
  auto run = RunCapturing(
      {tool.string(), "-java", java, "-h2-jar", h2_jar, "-h2", h2_url, "-sqlite", sqlite});
  if (!run) return Failf("Не удалось запустить миграцию: {}", run.error().Text());

  const fs::path record = logs / "migration.log";
  int fd = OpenPrivateFile(record, O_WRONLY | O_TRUNC);
  if (fd >= 0) {
    (void)(WriteAll(fd, "=== STDOUT ===\n") && WriteAll(fd, run->out) &&
           WriteAll(fd, "\n=== STDERR ===\n") && WriteAll(fd, run->err));
    ::close(fd);
  }
  if (!run->status.Success()) {
    return Failf(
        "Миграция завершилась с ошибкой (код: {}).\nstdout: {}\nstderr: {}\nСм. подробности в {}",
        OptionalCodeText(run->status), TrimSpace(LossyUtf8(run->out)),
        TrimSpace(LossyUtf8(run->err)), record.string());
  }
  LogInfo(kTarget, "Миграция завершена успешно.");
  const fs::path migrated = db / "vorn.mv.db.migrated";
  if (::rename(h2_file.c_str(), migrated.c_str()) != 0) {
    LogWarn(kTarget, "Не удалось переименовать H2-базу: {}", std::strerror(errno));
  } else {
    LogInfo(kTarget, "H2-база переименована: {} → {}", h2_file.string(), migrated.string());
  }
  return {};
}

std::vector<std::string> BackendArguments(const fs::path& app_data) {
  const fs::path db = StripVerbatimPrefix(app_data) / "db";
  return {"-db-path",          PathToLossyText(db / "vorn.db"),
          "-workflow-db-path", PathToLossyText(db / "workflow.db"),
          "-log-level",        "debug"};
}

fs::path BackendWorkingFolder(const fs::path& app_data) { return StripVerbatimPrefix(app_data); }

Result<std::string> NewSessionSecret() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failf("не удалось получить случайные данные: {}", std::strerror(errno));
    got += static_cast<size_t>(n);
  }
  return HexText(bytes);
}

namespace {

// Opens one of the backend's log files; on failure logs it, and says what the user is told.
int OpenBackendLog(const fs::path& file, const char* stream, std::vector<std::string>* problems) {
  int fd = OpenPrivateFile(file, O_WRONLY | O_APPEND);
  if (fd >= 0) return fd;
  const std::string error = std::strerror(errno);
  LogError(kTarget, "Не удалось открыть лог-файл {}: {}", stream, error);
  LogWarn(kTarget,
          "Вывод сервиса ({}) не сохраняется: он читается и отбрасывается, сервис продолжает "
          "работу.",
          stream);
  problems->push_back(fmt::format("Не удалось открыть лог-файл {}: {}", file.string(), error));
  return -1;
}

}  // namespace

Result<std::unique_ptr<BackendProcess>> BackendProcess::Start(const fs::path& resource,
                                                              const fs::path& app_data,
                                                              const fs::path& logs,
                                                              const std::string& session_secret) {
  const fs::path exe = StripVerbatimPrefix(resource) / "service" / "vorn";
  if (!Exists(exe)) {
    return Failf(
        "Бинарник сервиса не найден: {}\n\nУбедитесь, что директория service/ содержит vorn перед "
        "сборкой.",
        exe.string());
  }
  std::vector<std::string> args = BackendArguments(app_data);
  std::vector<std::string> quoted;
  for (const auto& a : args) quoted.push_back(fmt::format("\"{}\"", a));
  LogInfo(kTarget, "Запуск сервиса: {} [{}]", exe.string(), fmt::join(quoted, ", "));
  const fs::path folder = BackendWorkingFolder(app_data);
  (void)CreatePrivateFolders(folder);
  // The secret goes in the environment, which only this account can read, never among the
  // arguments, which every account can.
  std::vector<EnvEntry> env;
  if (!session_secret.empty()) env.emplace_back(http::kSessionSecretEnv, session_secret);
  auto child = SpawnWithPipes(exe.string(), args, folder.string(), env);
  if (!child) return Failf("Не удалось запустить сервис: {}", child.error().Text());
  std::unique_ptr<BackendProcess> p(new BackendProcess(std::move(child->process)));
  LogInfo(kTarget, "Сервис запущен (PID: {})", p->Pid());
  (void)CreatePrivateFolders(logs);
  int out = OpenBackendLog(logs / "backend.log", "stdout", &p->log_problems_);
  int err = OpenBackendLog(logs / "backend-error.log", "stderr", &p->log_problems_);
  p->out_copier_ = std::thread(&BackendProcess::CopyOutputToLog, p.get(), out, child->out_fd);
  p->err_copier_ = std::thread(&BackendProcess::CopyOutputToLog, p.get(), err, child->err_fd);
  p->watcher_ = std::thread(&BackendProcess::WatchExit, p.get());
  return p;
}

BackendProcess::~BackendProcess() { Join(); }

void BackendProcess::Join() {
  if (watcher_.joinable()) watcher_.join();
  // The process has ended; its output is drained unless something it started keeps the pipes
  // open, in which case copying stops once the pipes are quiet.
  stop_copying_ = true;
  if (out_copier_.joinable()) out_copier_.join();
  if (err_copier_.joinable()) err_copier_.join();
  // Only now does the process id (and its group's id) go back to the system.
  if (process_.valid()) (void)process_.Reap();
}

void BackendProcess::CopyOutputToLog(int out, int fd) {
  std::string pending;
  char buf[8192];
  auto flush_lines = [&] {
    size_t start = 0;
    for (;;) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      std::string line = pending.substr(start, end - start);
      line.push_back('\n');
      (void)WriteAll(out, line);  // a failed write is dropped; copying goes on
      start = nl + 1;
    }
    pending.erase(0, start);
  };
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, 200);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) {
      if (stop_copying_) break;
      continue;
    }
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (out < 0) continue;  // no log file: the output is dropped, the pipe stays drained
    pending.append(buf, static_cast<size_t>(r));
    flush_lines();
  }
  if (out >= 0 && !pending.empty()) {
    if (pending.back() == '\r') pending.pop_back();
    pending.push_back('\n');
    (void)WriteAll(out, pending);
  }
  ::close(fd);
  if (out >= 0) ::close(out);
}

void BackendProcess::WatchExit() {
  // The process is left unreaped (Join() reaps it), so that nothing signalled by its id at exit
  // can be a process that got the id after it.
  auto status = process_.WaitEnded();
  std::string text;
  if (status) {
    text = OptionalCodeText(*status);
    LogInfo(kTarget, "Backend-сервис завершился с кодом: {}", text);
  } else {
    text = "None";
    LogError(kTarget, "Ошибка ожидания процесса сервиса: {}", status.error().Text());
  }
  {
    std::lock_guard lock(exit_mu_);
    exit_text_ = text;
  }
  exited_ = true;
}

std::optional<std::string> BackendProcess::ExitText() const {
  if (!exited_) return std::nullopt;
  std::lock_guard lock(exit_mu_);
  return exit_text_;
}

BackendProcess* ServiceManager::Find(uint32_t pid) {
  for (const auto& b : backends_) {
    if (b->Pid() == pid) return b.get();
  }
  return nullptr;
}

std::optional<std::string> ServiceManager::EndedBackend(uint32_t pid) {
  std::lock_guard lock(mu_);
  if (BackendProcess* b = Find(pid)) return b->ExitText();
  return std::nullopt;
}

bool ServiceManager::BackendListens(uint32_t pid) {
  {
    std::lock_guard lock(mu_);
    BackendProcess* b = Find(pid);
    if (b == nullptr || b->HasExited()) return false;
  }
  auto listeners = FindPidsOnPort(port_);
  if (!listeners) return false;
  for (uint32_t listener : *listeners) {
    if (listener == pid) return true;
    auto group = ProcessGroupOf(listener);
    if (group && *group == static_cast<pid_t>(pid)) return true;
  }
  return false;
}

std::vector<std::string> ServiceManager::BackendProblems(uint32_t pid) {
  std::lock_guard lock(mu_);
  if (BackendProcess* b = Find(pid)) return b->LogProblems();
  return {};
}

std::string StatusWithReason(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return fmt::format("{} {}", status, reason);
  }
  return fmt::format("{}", status);
}

ReadinessOptions DefaultReadinessOptions(uint16_t port) {
  ReadinessOptions o;
  o.url = fmt::format("http://127.0.0.1:{}/health", port);
  o.port = port;
  return o;
}

namespace {

size_t DiscardBody(char*, size_t size, size_t n, void*) { return size * n; }

int AbortOnStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

struct ProbeResult {
  bool answered = false;
  long status = 0;
  std::string error;
};

ProbeResult Probe(CURL* curl, std::stop_token* stop) {
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stop);
  CURLcode rc = curl_easy_perform(curl);
  ProbeResult r;
  if (rc != CURLE_OK) {
    r.error = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return r;
  }
  r.answered = true;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  return r;
}

bool SleepUnlessStopped(std::chrono::milliseconds d, const std::stop_token& stop) {
  auto deadline = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop.stop_requested()) return false;
    auto left = deadline - std::chrono::steady_clock::now();
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return !stop.stop_requested();
}

}  // namespace

Status WaitForBackend(const ReadinessOptions& options,
                      const std::function<void(bool)>& emit_progress, std::stop_token stop) {
  static std::once_flag curl_init;
  std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Fail("не удалось создать HTTP-клиент");
  curl_easy_setopt(curl.get(), CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS,
                   static_cast<long>(options.request_timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &AbortOnStop);
  if (!options.session_secret.empty()) {
    const std::string cookie = fmt::format("{}={}", http::kSessionCookie, options.session_secret);
    curl_easy_setopt(curl.get(), CURLOPT_COOKIE, cookie.c_str());  // copied by libcurl
  }

  LogInfo(kTarget, "Ожидание готовности backend-сервиса ({}) — таймаут {}с", options.url,
          options.limit_seconds);
  const auto start = std::chrono::steady_clock::now();
  uint32_t attempt = 0;
  bool foreign_answered = false;
  for (;;) {
    if (stop.stop_requested()) return Fail(kErrWaitStopped);
    ++attempt;
    auto elapsed = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count());
    if (elapsed > options.limit_seconds) {
      std::string text = fmt::format(
          "Таймаут: backend-сервис не ответил за {}с ({} попыток). Проверьте логи backend.log.",
          options.limit_seconds, attempt);
      if (foreign_answered) {
        text += fmt::format(" Порт {} занят другой программой.", options.port);
      }
      return Fail(text);
    }
    ProbeResult r = Probe(curl.get(), &stop);
    if (stop.stop_requested()) return Fail(kErrWaitStopped);
    if (options.backend_ended) {
      if (auto ended = options.backend_ended()) {
        // Most often the backend could not listen because another program holds the port.
        if (options.port != 0 && IsPortInUse(options.port)) {
          return Failf(
              "Backend-сервис завершился до готовности (код: {}): порт {} занят другой "
              "программой. Освободите порт и запустите приложение снова. Проверьте логи "
              "backend-error.log.",
              *ended, options.port);
        }
        return Failf(
            "Backend-сервис завершился до готовности (код: {}). Проверьте логи backend-error.log.",
            *ended);
      }
    }
    const bool ok = r.answered && r.status >= 200 && r.status <= 299;
    if (ok && options.backend_listens && !options.backend_listens()) {
      // Another program answers on the port: the backend has not started listening (or cannot).
      foreign_answered = true;
      LogInfo(kTarget, "Попытка {}: на порту {} отвечает другая программа, не backend-сервис ({}с)",
              attempt, options.port, elapsed);
    } else if (ok) {
      LogInfo(kTarget, "Backend-сервис готов к работе! ({}с, {} попыток)", elapsed, attempt);
      emit_progress(true);
      return {};
    } else if (r.answered) {
      LogInfo(kTarget, "Попытка {}: HTTP {} ({}с)", attempt, StatusWithReason(r.status), elapsed);
    } else {
      LogInfo(kTarget, "Попытка {}: {} ({}с)", attempt, r.error, elapsed);
    }
    emit_progress(false);
    if (!SleepUnlessStopped(options.pause, stop)) return Fail(kErrWaitStopped);
  }
}

ServiceManager::~ServiceManager() {
  std::lock_guard lock(mu_);
  for (auto& backend : backends_) {
    // A backend still running here was never handed to StopBackend: end it before joining.
    if (!backend->Process().HasEnded()) KillProcessTree(backend->Process(), kill_);
  }
  backends_.clear();
}

Result<uint32_t> ServiceManager::StartBackend(const fs::path& resource, const fs::path& app_data,
                                              const fs::path& logs) {
  VORN_ASSIGN_OR_RETURN(std::string secret, NewSessionSecret());
  VORN_ASSIGN_OR_RETURN(auto backend, BackendProcess::Start(resource, app_data, logs, secret));
  uint32_t pid = backend->Pid();
  std::lock_guard lock(mu_);
  backends_.push_back(std::move(backend));
  session_secret_ = std::move(secret);
  return pid;
}

std::string ServiceManager::SessionSecret() {
  std::lock_guard lock(mu_);
  return session_secret_;
}

void ServiceManager::StopBackend() {
  if (auto pid = state_.ServicePid()) {
    LogInfo(kTarget, "Завершение процесса сервиса (PID: {})", *pid);
    {
      // Only a backend this shell started and still holds is signalled, through its handle.
      std::lock_guard lock(mu_);
      if (BackendProcess* backend = Find(*pid)) {
        KillProcessTree(backend->Process(), kill_);
      } else {
        LogError(kTargetPortUtils, "Не удалось завершить дерево процессов {}: процесс не найден",
                 *pid);
      }
    }
    state_.SetServicePid(std::nullopt);
  }
  if (IsPortInUse(port_)) {
    LogWarn(kTarget, "Порт {} всё ещё занят после shutdown, принудительное завершение...", port_);
    KillProcessesOnPorts({port_}, kill_);
  }
  // Every backend this shell started has been ended: collect their threads.
  std::vector<std::unique_ptr<BackendProcess>> done;
  {
    std::lock_guard lock(mu_);
    for (auto it = backends_.begin(); it != backends_.end();) {
      if ((*it)->Process().HasEnded()) {
        done.push_back(std::move(*it));
        it = backends_.erase(it);
      } else {
        ++it;
      }
    }
  }
  done.clear();  // joins
}

}  // namespace vorn::shell
