#include "cmd/vorn/run.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "cmd/vorn/brokers.hpp"
#include "cmd/vorn/info.hpp"
#include "cmd/vorn/scenario_history.hpp"
#include "cmd/vorn/scenario_steps.hpp"
#include "cmd/vorn/scenarios.hpp"
#include "cmd/vorn/workspace.hpp"
#include "internal/common/composite.gen.hpp"
#include "internal/common/context_initializer.hpp"
#include "internal/common/sqlite_db.hpp"
#include "internal/common/websocket/server.hpp"
#include "internal/core/brokers/kind.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/core_initializer.hpp"
#include "internal/core/handler/broker_secrets.hpp"
#include "internal/core/handler/favorites_handler.hpp"
#include "internal/core/handler/notification_handler.hpp"
#include "internal/core/handler/params_handler.hpp"
#include "internal/core/handler/rest/collections_handler.hpp"
#include "internal/core/handler/rest/requests_handler.hpp"
#include "internal/core/handler/user_handler.hpp"
#include "internal/core/handler/websocket/notification_ws_handler.hpp"
#include "internal/core/repository/migrate.hpp"
#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/repository/transactions.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/security/master_key.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/parser/openapi/openapi_parser.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/core/service/rest/parser/postman/postman_parser.hpp"
#include "internal/core/service/rest/parser/vorn/vorn_parser.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/telegram/service.hpp"
#include "internal/core/service/user/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/health/health.hpp"
#include "internal/platform/base/memory.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/flags/flags.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
#include "internal/platform/http/session.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/workflow/engine.hpp"
#include "internal/workflow/engine/script_step.hpp"
#include "internal/workflow/history/model/repository.hpp"
#include "pkg/api/area_routes.hpp"
#include "pkg/api/strict_interface.gen.hpp"
#include "pkg/context/api/server.hpp"

#ifndef VORN_RELEASE_TIME
#define VORN_RELEASE_TIME ""
#endif

namespace vorn::cmd {

namespace {

std::string LowerTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A data source text for the log: a password in "user:pass@" or "password=..." is masked.
std::string RedactDsn(std::string dsn) {
  auto scheme = dsn.find("://");
  auto at = dsn.find('@', scheme == std::string::npos ? 0 : scheme + 3);
  if (scheme != std::string::npos && at != std::string::npos) {
    auto colon = dsn.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) dsn.replace(colon + 1, at - colon - 1, "xxxxx");
  }
  std::string lower = LowerTrim(dsn);
  for (std::string key : {"password=", "_auth_pass="}) {
    auto p = lower.find(key);
    if (p == std::string::npos) continue;
    auto start = p + key.size();
    auto end = dsn.find_first_of(" &;", start);
    if (end == std::string::npos) end = dsn.size();
    dsn.replace(start, end - start, "xxxxx");
    lower = LowerTrim(dsn);
  }
  return dsn;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    auto b = item.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    out.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
  }
  return out;
}

// The origins the interface is served from: the desktop shell's app-local origin and the
// backend's own loopback origins; "server.cors.origins" adds more.
std::vector<std::string> AllowedOrigins(const config::Store& cfg, const std::string& port) {
  std::vector<std::string> out = {"vorn://localhost", "http://localhost:" + port,
                                  "http://127.0.0.1:" + port, "http://[::1]:" + port};
  for (auto& o : SplitList(cfg.GetString("server.cors.origins"))) out.push_back(o);
  return out;
}

// The workflow database as it is opened: the handle and the launch history over it.
struct WorkflowStore {
  std::shared_ptr<sql::Database> db;
  std::shared_ptr<workflow::history::Repository> history;
};

// The workflow database, used by the launch history and the scenario engine: opened, tuned and
// its tables made, on a thread of its own while the main database is (the two files share
// nothing); the one handle on the launch history and the versions, shared by the scenario side.
Result<WorkflowStore> OpenWorkflowStore(const std::string& dsn) {
  WorkflowStore store;
  auto db = sql::Database::Open("sqlite", dsn);
  if (!db) return FailWrap("workflow database", db.error());
  store.db = *db;
  if (auto st = store.db->Ping(); !st) return FailWrap("workflow database ping", st.error());
  if (auto st = common::ConfigureSQLite(*store.db); !st) {
    return FailWrap("workflow sqlite", st.error());
  }
  if (auto st = workflow::history::Migrate(*store.db); !st) {
    return FailWrap("workflow history migrate", st.error());
  }
  store.history = std::make_shared<workflow::history::Repository>(store.db);
  return store;
}

// What start-up has opened, closed in reverse order on every way out.
struct Opened {
  std::shared_ptr<sql::Database> main_db;
  std::shared_ptr<sql::Database> workflow_db;
  bool logger = false;

  ~Opened() {
    if (workflow_db) workflow_db->Close();
    if (main_db) main_db->Close();
    if (logger) log::L().Flush();
  }
};

// The user service as the notification service asks for it.
class NotificationUsers : public core::notification::UserService {
 public:
  NotificationUsers(std::shared_ptr<core::user::Service> users, CallContext ctx)
      : users_(std::move(users)), ctx_(std::move(ctx)) {}
  Result<core::model::UserEntity> GetUser() override { return users_->GetUser(ctx_); }
  Result<std::vector<core::model::UserEntity>> GetAllUsers(std::string_view search) override {
    return users_->GetAllUsers(ctx_, search);
  }

 private:
  std::shared_ptr<core::user::Service> users_;
  CallContext ctx_;
};

// What start-up builds, in the order it is built: each installer reads what the earlier ones left
// here. Members are destroyed in the reverse order, so on every way out what was built later goes
// first and the databases close last.
struct Startup {
  Startup(ServiceContext& s, const RunOptions& o) : svc(s), opts(o), service_ctx(s.Token()) {}

  ServiceContext& svc;
  const RunOptions& opts;
  Opened opened;
  config::Store cfg;
  log::Logger* lg = nullptr;
  // The listener and the frame.
  http::App app;
  std::string port;
  std::unique_ptr<http::Server> server;
  // The databases' sources.
  std::string driver, dsn, workflow_dsn;
  // The composite strict handler and the context initializers.
  common::VornStrictHandler composite;
  std::shared_ptr<core::CoreInitializer> core_init;
  // The broker kinds' areas, one for each kind that has one, in the kinds' order, and what start-up
  // has built for them.
  std::vector<std::unique_ptr<core::brokers::KindArea>> kind_areas;
  core::brokers::AreaContext areas;
  common::ContextInitializers initializers;
  // The workspace services and the current user's account.
  const CallContext service_ctx;
  std::shared_ptr<core::user::Service> user_service;
  bool login_after_start = false;  // the existing user's login is recorded once serving
  std::shared_ptr<core::favorite::Service> favorite_service;
  std::shared_ptr<core::actions::Service> actions_service;
  std::shared_ptr<core::params::Service> params_service;
  std::shared_ptr<core::handler::ParamsHandler> params_handler;
  // The broker registry.
  BrokerRegistry brokers;
  WorkspaceServices workspace;
  // The REST request client.
  std::shared_ptr<core::service::UserProvider> rest_users;
  std::shared_ptr<core::rest::RequestService> rest_request_service;
  std::shared_ptr<core::handler::rest::RestCollectionsHandler> rest_collections_handler;
  // The workflow side: its database's history, the run variables, the script runner, the engine
  // (stopped on every way out once built) and the scenario side over it.
  std::shared_ptr<workflow::history::Repository> history_repo;
  // The workflow database while it is being opened; waited for (its thread joined) on every way
  // out, before anything above it goes.
  std::future<Result<WorkflowStore>> workflow_opening;
  std::shared_ptr<context::runtime::Store> run_store;
  std::unique_ptr<const workflow::engine::ScriptRunner> script_runner;
  struct EngineStop {
    std::shared_ptr<workflow::ScenarioEngine> e;
    ~EngineStop() {
      if (e) e->Stop();
    }
  } engine_stop;
  ScenarioSide scenarios;
  // The routes: the strict layer, the areas' handlers, the served operations.
  std::vector<std::string> allowed_origins;
  std::unique_ptr<api::StrictHandler> strict;
  api::ServedOperations served;
  std::unique_ptr<health::Handler> health_handler;
  // The STOMP server and the kinds' destinations on it.
  std::unique_ptr<websocket::Server> stomp;
  std::vector<std::unique_ptr<core::brokers::KindStomp>> kind_stomp;
};

// The cheap answers: served on the I/O thread that read them, without the user lookup.
const std::vector<std::string>& CheapPaths() {
  static const std::vector<std::string> paths = {"/health", "/core/info"};
  return paths;
}

// Configuration, then the flag overrides; the logger.
Status LoadConfiguration(Startup& s) {
  config::LoadConfig(s.cfg, s.opts.config_dir);
  if (!s.opts.db_path.empty()) s.cfg.Set("database.dsn", s.opts.db_path);
  if (!s.opts.workflow_db_path.empty()) s.cfg.Set("workflow.db", s.opts.workflow_db_path);
  if (!s.opts.log_level.empty()) s.cfg.Set("log.level", LowerTrim(s.opts.log_level));

  auto logger = log::NewLogger(s.cfg.GetString("log.level"), s.cfg.GetString("log.format"));
  if (!logger) return FailWrap("failed to create logger", logger.error());
  log::Install(std::move(*logger));
  s.opened.logger = true;
  s.lg = &log::L();
  return {};
}

// The HTTP listener is bound before any file is created or opened, so that the most common
// start-up failure, a port in use, leaves the databases and the key untouched. It serves only
// once everything it reaches is built; connections wait in the backlog until then.
Status BindListener(Startup& s) {
  s.port = s.cfg.GetString("server.port");
  if (s.port.empty()) s.port = "21820";
  http::ServerOptions sopts;
  sopts.host = s.cfg.GetString("server.host");
  sopts.port = s.port;
  sopts.inline_paths.insert(CheapPaths().begin(), CheapPaths().end());
  // The requests served from the backend's own data run on the worker pool; every other one
  // (the broker areas, the SQL console, the REST client, verifies) may wait on another server
  // and runs on the outbound pool, so that no number of hanging calls starves the local ones.
  sopts.local_prefixes = {
      "/core/templates",        "/core/parameters",   "/core/user",           "/core/notifications",
      "/core/favorites",        "/core/scenarios",    "/core/groups",         "/core/faq",
      "/core/features",         "/core/avatar",       "/core/resources",      "/core/actions",
      "/core/rest/collections", "/core/rest/folders", "/core/credentials/db", "/core/brokers"};
  sopts.outbound_prefixes = {"/core/credentials/db/verify", "/core/templates/queues",
                             "/core/brokers/management"};
  // Feedback carries attached files up to their total limit, with room for the rate, the comment
  // and the parts' headers; the files go to temporary files as the form is read.
  sopts.path_body_limits["/core/reviews"] =
      static_cast<uint64_t>(core::service::telegram::kTotalLimit) + (8u << 20);
  s.server = std::make_unique<http::Server>(s.app, sopts);
  if (auto st = s.server->Listen(); !st) {
    s.lg->Info("starting server", {log::F("port", s.port)});
    s.lg->Error("server error", {log::Err(st.error())});
    return st;
  }
  return {};
}

// The database files' folders, then the workflow database, opened beside the steps that follow
// until OpenWorkflowDatabase takes it (a start-up that fails before may have made its file).
Status PrepareDatabases(Startup& s) {
  s.driver = s.cfg.GetString("database.driver");
  s.dsn = s.cfg.GetString("database.dsn");
  s.workflow_dsn = s.cfg.GetString("workflow.db");
  if (common::IsSQLiteDriver(s.driver)) {
    if (auto st = common::EnsureSQLiteParentDir(s.dsn); !st) {
      return FailWrap("prepare sqlite data directory", st.error());
    }
  }
  if (auto st = common::EnsureSQLiteParentDir(s.workflow_dsn); !st) {
    return FailWrap("prepare workflow sqlite directory", st.error());
  }
  s.workflow_opening = std::async(std::launch::async, OpenWorkflowStore, s.workflow_dsn);
  return {};
}

// The main database and its schema.
Status OpenMainDatabase(Startup& s) {
  auto db = sql::Database::Open(s.driver, s.dsn);
  if (!db) return FailWrap("failed to open database", db.error());
  s.opened.main_db = *db;
  if (auto st = s.opened.main_db->Ping(); !st)
    return FailWrap("failed to ping database", st.error());
  if (common::IsSQLiteDriver(s.driver)) {
    if (auto st = common::ConfigureSQLite(*s.opened.main_db); !st) {
      return FailWrap("sqlite tuning", st.error());
    }
    s.lg->Info("sqlite configured (WAL, busy_timeout, single connection pool)");
  }
  s.lg->Info("database connected", {log::F("driver", s.driver), log::F("dsn", RedactDsn(s.dsn))});
  if (auto st = core::repository::Migrate(*s.opened.main_db); !st) {
    return FailWrap("failed to run migrations", st.error());
  }
  s.lg->Info("database migration completed");
  return {};
}

// Takes `step` to each broker kind's area (internal/core/brokers/kinds.cpp) in the kinds' order;
// the first failure ends it.
Status EachArea(Startup& s, const std::function<Status(core::brokers::KindArea&)>& step) {
  for (const auto& area : s.kind_areas) VORN_TRY(step(*area));
  return {};
}

// The context initializers, in the order core (notifications), then those of the kinds' areas
// (Redis, etcd): each is initialized and puts its handlers into the composite's slots before the
// next one starts. The other slots are filled as their areas are built.
Status InitializeContexts(Startup& s) {
  s.areas.cfg = &s.cfg;
  s.areas.logger = s.lg;
  s.areas.service_ctx = s.svc.Token();
  s.areas.composite = &s.composite;
  for (const core::brokers::KindDescriptor* kind : core::brokers::Kinds()) {
    if (kind->new_area) s.kind_areas.push_back(kind->new_area());
  }
  s.core_init = std::make_shared<core::CoreInitializer>(s.opened.main_db);
  s.initializers = {s.core_init};
  VORN_TRY(EachArea(s, [&s](core::brokers::KindArea& area) -> Status {
    if (auto init = area.NewInitializer(s.areas)) s.initializers.push_back(std::move(init));
    return {};
  }));
  common::RunContextInitializers(s.svc.Token(), *s.lg, s.initializers, s.composite);
  return {};
}

// The sealed-properties codec, before any repository is built.
Status InstallPropertiesCodec(Startup& s) {
  core::security::CodecInstallReport report;
  if (auto st = core::security::InstallCodec(s.dsn, *s.opened.main_db, &report); !st) {
    return FailWrap("failed to install the properties codec", st.error());
  }
  if (report.key_created) s.lg->Info("master key created", {log::F("path", report.key_path)});
  if (report.resealed > 0) {
    s.lg->Info("sealed properties re-sealed under the master key",
               {log::F("count", report.resealed)});
  }
  return {};
}

// The current user's login: made on a new data folder, its time recorded on every start.
void CheckoutUser(Startup& s) {
  if (auto st = s.user_service->CheckoutUser(s.service_ctx); !st) {
    s.lg->Warn("failed to checkout default user", {log::Err(st.error())});
  }
}

// The services of the current user's account: the user, favorites, the audit log and the
// parameters, and the user as the notifications ask for it.
Status InstallAccount(Startup& s) {
  const auto& db = s.opened.main_db;
  log::Logger& lg = *s.lg;
  s.user_service = std::make_shared<core::user::Service>(
      std::make_shared<core::repository::UserRepository>(db), lg);
  s.favorite_service = std::make_shared<core::favorite::Service>(
      std::make_shared<core::repository::FavoritesRepository>(db), lg);
  s.actions_service = std::make_shared<core::actions::Service>(
      std::make_shared<core::repository::ActionsRepository>(db), s.user_service, lg,
      s.cfg.GetBool("audit.enabled"));
  // The REST request client installs itself here as the runner of REST-valued parameters
  // (SetRestRunner) once it is built.
  s.params_service = std::make_shared<core::params::Service>(
      std::make_shared<core::repository::UserParametersRepository>(db), s.user_service, lg);
  s.composite.user_handler = std::make_shared<core::handler::UserHandler>(s.user_service, lg);
  s.composite.favorites_handler =
      std::make_shared<core::handler::FavoritesHandler>(s.favorite_service, lg);
  s.params_handler = std::make_shared<core::handler::ParamsHandler>(*s.params_service, lg);
  auto notification_users = std::make_shared<NotificationUsers>(s.user_service, s.service_ctx);
  s.core_init->NotificationService()->SetUserService(notification_users);
  s.areas.users = s.user_service;
  s.areas.notification_users = notification_users;
  s.areas.current_user = [user_service = s.user_service, service_ctx = s.service_ctx] {
    return user_service->GetUser(service_ctx);
  };
  s.areas.favorites = s.favorite_service;
  s.areas.params = s.params_service;
  s.areas.audit = s.actions_service;
  s.areas.notifications = s.core_init->NotificationService();
  VORN_TRY(EachArea(s, [&s](core::brokers::KindArea& area) { return area.OnAccount(s.areas); }));
  // A new data folder's user is made now, as every request needs it; a user already there has
  // the login recorded once the server answers (Run, after the start-up's steps): that write
  // waits for the disk, and nothing in start-up reads the time.
  s.login_after_start = s.user_service->GetUser(s.service_ctx).has_value();
  if (!s.login_after_start) CheckoutUser(s);
  return {};
}

// The broker registry: adapters, the catalogue with the start-up re-verification and hand-over,
// the statistics and their scheduler (its task owned by `brokers` and joined at shutdown, before
// the databases close). Then the kinds' areas build what stands over their adapters (the Kafka
// ecosystem over the Kafka store, which the Kafka adapter fills with the active Kafka brokers).
Status InstallBrokers(Startup& s) {
  s.brokers =
      BuildBrokerRegistry(s.opened.main_db, s.cfg, *s.lg, s.core_init->NotificationService(),
                          s.actions_service, s.svc.Token(), s.initializers);
  s.composite.brokers_handler = s.brokers.handler;
  s.areas.adapters = s.brokers.adapters.get();
  s.areas.statistics = s.brokers.statistics.get();
  return EachArea(s, [&s](core::brokers::KindArea& area) { return area.OnBrokers(s.areas); });
}

// The workspace services of templates, database credentials, the SQL console and feedback.
Status InstallWorkspace(Startup& s) {
  s.workspace = BuildWorkspaceServices(s.opened.main_db, s.cfg, *s.lg, s.user_service,
                                       s.brokers.service, s.actions_service);
  InstallWorkspaceOperations(s.workspace, s.actions_service, s.composite);
  return {};
}

// The REST request client: its repositories, the collections, folders and requests services,
// the requests service as the runner of REST-valued parameters, and its handlers.
Status InstallRestClient(Startup& s) {
  namespace rrepo = core::repository::rest;
  const auto& db = s.opened.main_db;
  log::Logger& lg = *s.lg;
  s.rest_users = CurrentUserByLogin(db);
  auto requests_repo = std::make_shared<rrepo::RestRequestRepository>(db);
  auto responses_repo = std::make_shared<rrepo::RestResponseRepository>(db);
  auto folders_repo = std::make_shared<rrepo::RestFoldersRepository>(db);
  auto all_users = std::make_shared<core::repository::UserRepository>(db);
  auto collections = std::make_shared<core::rest::CollectionsService>(
      core::rest::CollectionsRepositories{std::make_shared<rrepo::RestCollectionRepository>(db),
                                          std::make_shared<rrepo::UserRestCollectionRepository>(db),
                                          folders_repo, requests_repo, responses_repo, all_users,
                                          std::make_shared<core::repository::Transactions>(db)},
      s.rest_users,
      [favorite_service = s.favorite_service](const CallContext& ctx) {
        return favorite_service->GetFavorites(ctx, std::nullopt, std::string("COLLECTION"));
      },
      lg);
  auto folders = std::make_shared<core::rest::FoldersService>(
      collections, folders_repo, requests_repo, responses_repo, all_users);
  s.rest_request_service = std::make_shared<core::rest::RequestService>(
      requests_repo, responses_repo, collections, folders, s.rest_users, s.params_service.get(),
      lg);
  // Held without ownership: the parameter service and the requests service live side by side
  // for the whole run, and neither keeps the other alive.
  s.params_service->SetRestRunner(std::shared_ptr<core::params::RestParamRunner>(
      std::shared_ptr<void>(), s.rest_request_service.get()));
  // The exchange formats: the system's own, OpenAPI and Postman.
  collections->SetExchange(
      std::make_shared<core::rest::parser::RestParser>(
          std::make_shared<core::rest::parser::VornParser>(
              all_users, s.rest_users, std::make_shared<rrepo::UserRestCollectionRepository>(db)),
          std::make_shared<core::rest::parser::OpenApiParser>(all_users),
          std::make_shared<core::rest::parser::PostmanParser>()),
      folders.get(), s.rest_request_service.get());
  s.rest_collections_handler =
      std::make_shared<core::handler::rest::RestCollectionsHandler>(collections, folders, lg);
  s.composite.rest_collections_handler = s.rest_collections_handler;
  s.composite.rest_folders_handler =
      std::make_shared<core::handler::rest::RestFoldersHandler>(folders, lg);
  s.composite.rest_requests_handler =
      std::make_shared<core::handler::rest::RestRequestsHandler>(s.rest_request_service, lg);
  return {};
}

// The workflow database that PrepareDatabases began to open, once it is ready.
Status OpenWorkflowDatabase(Startup& s) {
  auto store = s.workflow_opening.get();
  if (!store) return Fail(store.error());
  s.opened.workflow_db = std::move(store->db);
  s.history_repo = std::move(store->history);
  return {};
}

// Scenario scripts: one runner (and its watchdog thread) for the process, outliving the engine's
// runs; a script's time limit is "workflow.script.timeout" (60 s when not above 0), what it may
// hold "workflow.script.memory-mb" and what all running scripts may hold
// "workflow.script.total-memory-mb" (the defaults when not a number above 0).
workflow::engine::ScriptOptions ScriptLimits(const config::Store& cfg) {
  auto script_limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      cfg.GetDuration("workflow.script.timeout"));
  if (script_limit <= std::chrono::milliseconds(0)) script_limit = std::chrono::seconds(60);
  workflow::engine::ScriptOptions options{.time_limit = script_limit};
  auto mebibytes = [&cfg](std::string_view key, size_t fallback) -> size_t {
    std::string text = cfg.GetString(key);
    size_t mb = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    if (ec != std::errc() || end != text.data() + text.size() || mb == 0 ||
        mb > (size_t{1} << 20)) {
      return fallback;
    }
    return mb << 20;
  };
  options.memory_limit_bytes = mebibytes("workflow.script.memory-mb", options.memory_limit_bytes);
  options.total_memory_limit_bytes =
      mebibytes("workflow.script.total-memory-mb", options.total_memory_limit_bytes);
  return options;
}

// The scenario engine over the workflow database, with the run variables every step and the
// scenario side share and the steps: the script step, then the steps that reach the other areas
// (messages, REST, SQL, sub-processes and sub-scenarios). Started once the scenario side is built.
Status BuildEngine(Startup& s) {
  s.run_store = std::make_shared<context::runtime::Store>();
  s.script_runner = std::make_unique<const workflow::engine::ScriptRunner>(ScriptLimits(s.cfg));
  workflow::StepExecutors steps;
  steps["SCRIPT"] = workflow::engine::ScriptStepExecutor(
      std::make_shared<workflow::engine::ScriptExecutor>(s.run_store.get(), s.script_runner.get()));
  auto scenario_rows = std::make_shared<core::repository::scenarios::Repository>(s.opened.main_db);
  const core::brokers::KindContext kinds{s.lg, s.svc.Token(), s.initializers};
  for (auto& [type, step] :
       BuildScenarioSteps({s.brokers.adapters.get(), kinds, s.workspace.templates, s.params_service,
                           s.rest_request_service, s.workspace.credentials_repo,
                           s.workspace.reserved, scenario_rows, s.run_store, s.lg})) {
    steps[type] = std::move(step);
  }
  // A failed run's reason reaches the users as a notification and a scenario-status push.
  auto on_failure = [notifications = s.core_init->NotificationService()](
                        int64_t scenario_id, const std::string& name, const std::string& reason) {
    notifications->SendScenarioStatusNotification(scenario_id, name, models::ScenarioStatus::kError,
                                                  models::ScenarioStatus::kRunning, reason);
  };
  auto engine = workflow::ScenarioEngine::New(
      s.opened.workflow_db,
      {scenario_rows, s.history_repo, s.lg, s.run_store, std::move(steps), std::move(on_failure)},
      *s.lg);
  if (!engine) return FailWrap("workflow engine", engine.error());
  s.engine_stop.e = *engine;
  return {};
}

// The scenario side: the engine, the scenario client, the scenario service, its routes and strict
// handler, and the run-context API. The engine starts here: what an earlier process left
// unfinished is completed first (never run again), then its worker runs until shutdown. The
// workflow database's versions, launch history and monitoring join the service through its
// setters.
Status InstallScenarios(Startup& s) {
  s.scenarios = BuildScenarioSide(s.opened.main_db, s.rest_users, s.favorite_service,
                                  s.engine_stop.e, *s.lg, s.run_store);
  if (auto st = s.engine_stop.e->Start(); !st) return FailWrap("workflow engine", st.error());
  s.composite.scenario_strict_handler = s.scenarios.strict_handler;
  s.composite.scenario_handler = s.scenarios.handler;
  InstallScenarioHistory(s.scenarios, s.history_repo, s.rest_users);
  return {};
}

// The HTTP frame's middleware, outermost first.
Status InstallMiddleware(Startup& s) {
  auto stdout_writer = http::StdoutWriter();
  s.app.Use(http::RequestLogger(stdout_writer, s.app.GetErrorHandler()));
  s.app.Use(http::HostCheck());
  // Only the account that started the backend (and was handed its secret) reaches anything.
  s.app.Use(http::SessionCheck(s.opts.session_secret));
  if (s.opts.session_secret.empty()) {
    s.lg->Warn(
        "serving without a session key (VORN_SESSION_SECRET unset): any local account can send "
        "requests");
  }
  s.app.Use(http::Recovery(stdout_writer, s.app.GetErrorHandler()));
  // One list of allowed origins for CORS and the WebSocket upgrade.
  s.allowed_origins = AllowedOrigins(s.cfg, s.port);
  s.app.Use(http::Cors(s.allowed_origins));
  // Innermost: what a route answers or logs as an error shows no stored broker's secret.
  s.app.Use(core::handler::MaskBrokerSecrets(
      [service = s.brokers.service] { return service->SecretMasks(); }));
  return {};
}

// The generated route table over the strict layer (the composite behind it, no strict
// middleware), then the run-context API. The hand-written route groups follow: a later route of
// the same method and path shape replaces the table's. An operation whose slot is empty answers
// "unimplemented". Each hand-written route names the operation it replaces; the check at the end
// proves that every operation of a built area is served by that area.
Status RegisterGeneratedRoutes(Startup& s) {
  s.strict = api::NewStrictHandler(s.composite, {});
  api::RegisterHandlersWithBaseURL(s.app.Routes(), *s.strict, "");
  contextapi::RegisterHandlersWithBaseURL(s.app, *s.scenarios.context_server, "");
  return {};
}

// The workspace's and the account's routes.
Status RegisterWorkspaceRoutes(Startup& s) {
  s.composite.templates_handler = s.workspace.templates_handler;
  s.workspace.templates_handler->RegisterRoutes(s.app, &s.served);
  s.composite.params_handler = s.params_handler;
  s.params_handler->RegisterRoutes(s.app, &s.served);
  return {};
}

// The broker areas' routes: the management routes, then each kind's.
Status RegisterBrokerRoutes(Startup& s) {
  s.brokers.handler->RegisterRoutes(s.app, &s.served);
  s.areas.app = &s.app;
  s.areas.served = &s.served;
  return EachArea(s, [&s](core::brokers::KindArea& area) { return area.RegisterRoutes(s.areas); });
}

// The REST client's routes.
Status RegisterRestRoutes(Startup& s) {
  s.rest_collections_handler->RegisterRoutes(s.app, &s.served);
  return {};
}

// The cheap answers, then the proof that every operation of a built area is served.
Status RegisterServiceRoutes(Startup& s) {
  s.health_handler = std::make_unique<health::Handler>(s.opened.main_db);
  s.app.GET("/health", [h = s.health_handler.get()](http::Context& c) { return h->Ready(c); });
  s.composite.info_handler = std::make_shared<InfoHandler>(VORN_RELEASE_TIME);
  if (auto st = s.served.Check([&s](std::string_view op) { return s.composite.Supplies(op); });
      !st) {
    return FailWrap("failed to register routes", st.error());
  }
  return {};
}

// The STOMP server and its routes: the kinds' destinations ("/app/live/kafka", the Kafka live
// tail's send callback), then the three notification destinations; the current user's id for
// every request, and the STOMP upgrade on "/streams".
Status InstallStomp(Startup& s) {
  s.stomp = std::make_unique<websocket::Server>(
      websocket::ServerOptions{.allowed_origins = s.allowed_origins});
  VORN_TRY(EachArea(s, [&s](core::brokers::KindArea& area) -> Status {
    VORN_ASSIGN_OR_RETURN(auto kept, area.InstallStomp(*s.stomp, s.areas));
    if (kept) s.kind_stomp.push_back(std::move(kept));
    return {};
  }));
  (void)s.core_init->NotificationWsHandler()->Register(*s.stomp);

  s.app.Use(http::UserId(
      [user_service = s.user_service, &service_ctx = s.service_ctx]() -> Result<int64_t> {
        VORN_ASSIGN_OR_RETURN(auto user, user_service->GetUser(service_ctx));
        return user.id;
      },
      CheapPaths()));
  s.app.GET("/streams", [stomp = s.stomp.get()](http::Context& c) { return stomp->HandleWS(c); });
  return {};
}

// Serving: the STOMP sessions end, and their tasks are joined, before the server's I/O threads
// stop.
Status Serve(Startup& s) {
  s.server->OnShutdown([&s] {
    for (const auto& kept : s.kind_stomp) kept->Shutdown();
    s.stomp->Shutdown();
  });
  s.lg->Info("starting server", {log::F("port", s.port)});
  s.server->Start();
  if (s.opts.on_listening) s.opts.on_listening(s.server->Port());
  return {};
}

using Installer = Status (*)(Startup&);

// Start-up, in order: each step builds on what the earlier ones left.
constexpr Installer kStartup[] = {
    LoadConfiguration,
    BindListener,
    PrepareDatabases,
    OpenMainDatabase,
    InitializeContexts,
    InstallPropertiesCodec,
    InstallAccount,
    InstallBrokers,
    InstallWorkspace,
    InstallRestClient,
    OpenWorkflowDatabase,
    BuildEngine,
    InstallScenarios,
    InstallMiddleware,
    RegisterGeneratedRoutes,
    RegisterWorkspaceRoutes,
    RegisterBrokerRoutes,
    RegisterRestRoutes,
    RegisterServiceRoutes,
    InstallStomp,
    Serve,
};

// Shutdown, in order: the statistics scheduler, the kinds' areas in the reverse of the kinds'
// order (the Redis area, then the repeated Kafka sends), the HTTP server (its STOMP sessions
// first), the executing scenario runs, the adapters' caches. The databases close and the log is
// flushed when `s` is destroyed.
void ShutDown(Startup& s) {
  s.brokers.scheduler->Stop();
  for (auto area = s.kind_areas.rbegin(); area != s.kind_areas.rend(); ++area) (*area)->Stop();
  s.lg->Info("shutting down server...");
  if (auto st = s.server->Shutdown(std::chrono::seconds(30)); !st) {
    s.lg->Error("server shutdown error", {log::Err(st.error())});
  }
  s.lg->Info("server stopped");
  // Executing runs are stopped and joined before the databases close.
  s.engine_stop.e->Stop();
  s.brokers.ClearCaches();
}

}  // namespace

Status Run(ServiceContext& svc, const RunOptions& opts) {
  Startup s(svc, opts);
  for (Installer install : kStartup) {
    if (auto st = install(s); !st) return st;
  }
  if (s.login_after_start) CheckoutUser(s);
  svc.Wait();
  ShutDown(s);
  return {};
}

int Main(int argc, char** argv) {
  KeepLargeBlocksOutOfTheHeap();
  // Signals are taken by a watcher thread only; block them before any thread starts.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  RunOptions opts;
  flags::FlagSet fs(argc > 0 ? argv[0] : "vorn");
  fs.String("db-path", &opts.db_path, "",
            "path to SQLite database file (overrides database.dsn from config and env)");
  fs.String("workflow-db-path", &opts.workflow_db_path, "",
            "path to workflow SQLite database file (overrides workflow.db from config and env)");
  fs.String(
      "log-level", &opts.log_level, "",
      "logging level: debug, info, warn, error, dpanic, panic, fatal (overrides log.level from "
      "config and env)");
  // The session secret, taken out of the environment before any thread starts, so that nothing
  // the backend starts inherits it.
  if (char* secret = std::getenv(http::kSessionSecretEnv)) {
    opts.session_secret = secret;
    // Overwritten where it was: the process's initial environment stays readable as
    // /proc/<pid>/environ.
    std::fill(secret, secret + opts.session_secret.size(), '\0');
    unsetenv(http::kSessionSecretEnv);
    if (!http::ValidSessionSecret(opts.session_secret)) {
      std::fprintf(stderr, "invalid %s: %zu to %zu letters, digits, '-' or '_'\n",
                   http::kSessionSecretEnv, http::kSessionSecretMin, http::kSessionSecretMax);
      return 2;
    }
  }
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  std::string err;
  switch (fs.Parse(args, err)) {
    case flags::FlagSet::Outcome::kHelp:
      std::fputs(err.c_str(), stderr);
      return 0;
    case flags::FlagSet::Outcome::kError:
      std::fputs(err.c_str(), stderr);
      return 2;
    case flags::FlagSet::Outcome::kOk:
      break;
  }
  if (!opts.log_level.empty()) {
    if (auto lv = log::ParseLevel(LowerTrim(opts.log_level)); !lv) {
      std::fprintf(stderr, "invalid -log-level: %s\n", lv.error().Text().c_str());
      return 2;
    }
  }

  ServiceContext svc;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    timespec tick{0, 200 * 1000 * 1000};
    while (!done.load()) {
      if (sigtimedwait(&set, nullptr, &tick) > 0) svc.Stop();  // a second signal changes nothing
    }
  });
  Status st = Run(svc, opts);
  done = true;
  watcher.join();
  if (!st) {
    std::fprintf(stderr, "error: %s\n", st.error().Text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace vorn::cmd
