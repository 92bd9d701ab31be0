#include "cmd/vorn/run.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

#include "cmd/vorn/brokers.hpp"
#include "cmd/vorn/info.hpp"
#include "cmd/vorn/scenario_history.hpp"
#include "cmd/vorn/scenario_steps.hpp"
#include "cmd/vorn/scenarios.hpp"
#include "cmd/vorn/workspace.hpp"
#include "internal/common/context_initializer.hpp"
#include "internal/common/sqlite_db.hpp"
#include "internal/common/composite.gen.hpp"
#include "internal/common/websocket/server.hpp"
#include "internal/core/brokers/etcd/initializer.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/tarantool/handler/routes.hpp"
#include "internal/core/brokers/artemis/handler/routes.hpp"
#include "internal/core/brokers/nats/area.hpp"
#include "internal/core/brokers/kafka/area.hpp"
#include "internal/core/brokers/kafka/ecosystem.hpp"
#include "internal/core/brokers/kafka/groups/install.hpp"
#include "internal/core/brokers/kafka/messages/handler.hpp"
#include "internal/core/brokers/kafka/messages/install.hpp"
#include "internal/core/brokers/kafka/messages/live.hpp"
#include "internal/core/core_initializer.hpp"
#include "internal/core/brokers/rabbitmq/handler/area.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/handler/broker_secrets.hpp"
#include "internal/core/handler/favorites_handler.hpp"
#include "internal/core/handler/rest/collections_handler.hpp"
#include "internal/core/handler/scenarios/monitoring_routes.hpp"
#include "internal/core/handler/rest/requests_handler.hpp"
#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/telegram/service.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/rest/parser/openapi/openapi_parser.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/core/service/rest/parser/postman/postman_parser.hpp"
#include "internal/core/service/rest/parser/vorn/vorn_parser.hpp"
#include "internal/core/repository/transactions.hpp"
#include "internal/core/handler/notification_handler.hpp"
#include "internal/core/handler/params_handler.hpp"
#include "internal/core/handler/user_handler.hpp"
#include "internal/core/handler/websocket/notification_ws_handler.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/user/service.hpp"
#include "internal/core/repository/migrate.hpp"
#include "internal/core/security/master_key.hpp"
#include "internal/health/health.hpp"
#include "internal/platform/config/config.hpp"
#include "internal/platform/flags/flags.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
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
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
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

}  // namespace

Status Run(ServiceContext& svc, const RunOptions& opts) {
  Opened opened;

  // Configuration, then the flag overrides.
  config::Store cfg;
  config::LoadConfig(cfg, opts.config_dir);
  if (!opts.db_path.empty()) cfg.Set("database.dsn", opts.db_path);
  if (!opts.workflow_db_path.empty()) cfg.Set("workflow.db", opts.workflow_db_path);
  if (!opts.log_level.empty()) cfg.Set("log.level", LowerTrim(opts.log_level));

  auto logger = log::NewLogger(cfg.GetString("log.level"), cfg.GetString("log.format"));
  if (!logger) return FailWrap("failed to create logger", logger.error());
  log::Install(std::move(*logger));
  opened.logger = true;
  log::Logger& lg = log::L();

  // The HTTP listener is bound before any file is created or opened, so that the most common
  // start-up failure, a port in use, leaves the databases and the key untouched. It serves only
  // once everything it reaches is built; connections wait in the backlog until then.
  http::App app;
  std::string port = cfg.GetString("server.port");
  if (port.empty()) port = "21820";
  // The cheap answers: served on the I/O thread that read them, without the user lookup.
  const std::vector<std::string> cheap_paths = {"/health", "/core/info"};
  http::ServerOptions sopts;
  sopts.host = cfg.GetString("server.host");
  sopts.port = port;
  sopts.inline_paths.insert(cheap_paths.begin(), cheap_paths.end());
  // The requests served from the backend's own data run on the worker pool; every other one
  // (the broker areas, the SQL console, the REST client, verifies) may wait on another server
  // and runs on the outbound pool, so that no number of hanging calls starves the local ones.
  sopts.local_prefixes = {"/core/templates",  "/core/parameters",       "/core/user",
                          "/core/notifications", "/core/favorites",     "/core/scenarios",
                          "/core/groups",     "/core/faq",              "/core/features",
                          "/core/avatar",     "/core/resources",        "/core/actions",
                          "/core/rest/collections", "/core/rest/folders", "/core/credentials/db",
                          "/core/brokers"};
  sopts.outbound_prefixes = {"/core/credentials/db/verify", "/core/templates/queues",
                             "/core/brokers/management"};
  // Feedback carries attached files up to their total limit, with room for the rate, the comment
  // and the parts' headers; the files go to temporary files as the form is read.
  sopts.path_body_limits["/core/reviews"] =
      static_cast<uint64_t>(core::service::telegram::kTotalLimit) + (8u << 20);
  http::Server server(app, sopts);
  if (auto st = server.Listen(); !st) {
    lg.Info("starting server", {log::F("port", port)});
    lg.Error("server error", {log::Err(st.error())});
    return st;
  }

  // The database files' folders, then the main database.
  const std::string driver = cfg.GetString("database.driver");
  const std::string dsn = cfg.GetString("database.dsn");
  const std::string workflow_dsn = cfg.GetString("workflow.db");
  if (common::IsSQLiteDriver(driver)) {
    if (auto st = common::EnsureSQLiteParentDir(dsn); !st) {
      return FailWrap("prepare sqlite data directory", st.error());
    }
  }
  if (auto st = common::EnsureSQLiteParentDir(workflow_dsn); !st) {
    return FailWrap("prepare workflow sqlite directory", st.error());
  }
  auto db = sql::Database::Open(driver, dsn);
  if (!db) return FailWrap("failed to open database", db.error());
  opened.main_db = *db;
  if (auto st = opened.main_db->Ping(); !st) return FailWrap("failed to ping database", st.error());
  if (common::IsSQLiteDriver(driver)) {
    if (auto st = common::ConfigureSQLite(*opened.main_db); !st) return FailWrap("sqlite tuning", st.error());
    lg.Info("sqlite configured (WAL, busy_timeout, single connection pool)");
  }
  lg.Info("database connected", {log::F("driver", driver), log::F("dsn", RedactDsn(dsn))});
  if (auto st = core::repository::Migrate(*opened.main_db); !st) {
    return FailWrap("failed to run migrations", st.error());
  }
  lg.Info("database migration completed");

  // The composite strict handler and the context initializers, in the order core
  // (notifications), Redis, etcd: each is initialized and puts its handlers into the composite's
  // slots before the next one starts. The Redis and etcd initializers join the list with their
  // areas; start-up fills the other slots as their areas are built.
  common::VornStrictHandler composite;
  auto core_init = std::make_shared<core::CoreInitializer>(opened.main_db);
  auto redis_init = std::make_shared<redis::RedisInitializer>(
      [&cfg] { return cfg.GetBool("redis.clientCacheEnabled"); });
  auto etcd_init = std::make_shared<etcd::EtcdInitializer>();
  const common::ContextInitializers initializers = {core_init, redis_init, etcd_init};
  common::RunContextInitializers(svc.Token(), lg, initializers, composite);

  // The sealed-properties codec, before any repository is built.
  core::security::CodecInstallReport codec_report;
  if (auto st = core::security::InstallCodec(dsn, *opened.main_db, &codec_report); !st) {
    return FailWrap("failed to install the properties codec", st.error());
  }
  if (codec_report.key_created) lg.Info("master key created", {log::F("path", codec_report.key_path)});
  if (codec_report.resealed > 0) {
    lg.Info("sealed properties re-sealed under the master key", {log::F("count", codec_report.resealed)});
  }

  // The workspace services and the current user's account.
  const CallContext service_ctx(svc.Token());
  auto user_service = std::make_shared<core::user::Service>(
      std::make_shared<core::repository::UserRepository>(opened.main_db), lg);
  auto favorite_service = std::make_shared<core::favorite::Service>(
      std::make_shared<core::repository::FavoritesRepository>(opened.main_db), lg);
  auto actions_service = std::make_shared<core::actions::Service>(
      std::make_shared<core::repository::ActionsRepository>(opened.main_db), user_service, lg,
      cfg.GetBool("audit.enabled"));
  // The REST request client installs itself here as the runner of REST-valued parameters
  // (SetRestRunner) once it is built.
  auto params_service = std::make_shared<core::params::Service>(
      std::make_shared<core::repository::UserParametersRepository>(opened.main_db), user_service,
      lg);
  composite.user_handler = std::make_shared<core::handler::UserHandler>(user_service, lg);
  composite.favorites_handler =
      std::make_shared<core::handler::FavoritesHandler>(favorite_service, lg);
  core::handler::ParamsHandler params_handler(*params_service, lg);
  auto notification_users = std::make_shared<NotificationUsers>(user_service, service_ctx);
  core_init->NotificationService()->SetUserService(notification_users);
  redis_init->SetUserService(notification_users);
  etcd_init->SetUserService(notification_users);
  if (auto st = user_service->CheckoutUser(service_ctx); !st) {
    lg.Warn("failed to checkout default user", {log::Err(st.error())});
  }

  // The broker registry: adapters, the catalogue with the start-up re-verification and hand-over,
  // the statistics and their scheduler (its task owned by `brokers` and joined at shutdown,
  // before the databases close).
  BrokerRegistry brokers = BuildBrokerRegistry(opened.main_db, cfg, lg,
                                               core_init->NotificationService(), actions_service,
                                               svc.Token(), initializers);
  redis_init->SetFavoriteService(favorite_service);
  redis_init->SetParamsService(params_service);
  redis_init->SetActionsService(actions_service);

  composite.brokers_handler = brokers.handler;

  // The Kafka ecosystem areas (Schema Registry, Kafka Connect, ksqlDB) over the Kafka store,
  // which the Kafka adapter fills with the active Kafka brokers.
  const auto kafka_adapter = kafka::FindAdapter(*brokers.adapters);
  const kafka::Ecosystem ecosystem =
      kafka::BuildEcosystem(kafka::AdapterStore(kafka_adapter), lg);
  ecosystem.FillSlots(composite);
  kafka::FillSlots(kafka_adapter, composite);

  // The workspace services of templates, database credentials, the SQL console and feedback.
  WorkspaceServices workspace = BuildWorkspaceServices(opened.main_db, cfg, lg, user_service,
                                                       brokers.service, actions_service);
  InstallWorkspaceOperations(workspace, actions_service, composite);

  // Then, in order: the REST client, the broker areas, and the scenario side.

  // The REST request client: its repositories, the collections, folders and requests services,
  // the requests service as the runner of REST-valued parameters, and its routes.
  namespace rrepo = core::repository::rest;
  auto rest_users = CurrentUserByLogin(opened.main_db);
  auto rest_requests_repo = std::make_shared<rrepo::RestRequestRepository>(opened.main_db);
  auto rest_responses_repo = std::make_shared<rrepo::RestResponseRepository>(opened.main_db);
  auto rest_folders_repo = std::make_shared<rrepo::RestFoldersRepository>(opened.main_db);
  auto all_users = std::make_shared<core::repository::UserRepository>(opened.main_db);
  auto rest_collections = std::make_shared<core::rest::CollectionsService>(
      core::rest::CollectionsRepositories{
          std::make_shared<rrepo::RestCollectionRepository>(opened.main_db),
          std::make_shared<rrepo::UserRestCollectionRepository>(opened.main_db), rest_folders_repo,
          rest_requests_repo, rest_responses_repo, all_users,
          std::make_shared<core::repository::Transactions>(opened.main_db)},
      rest_users,
      [favorite_service](const CallContext& ctx) {
        return favorite_service->GetFavorites(ctx, std::nullopt, std::string("COLLECTION"));
      },
      lg);
  auto rest_folders = std::make_shared<core::rest::FoldersService>(
      rest_collections, rest_folders_repo, rest_requests_repo, rest_responses_repo, all_users);
  auto rest_request_service = std::make_shared<core::rest::RequestService>(
      rest_requests_repo, rest_responses_repo, rest_collections, rest_folders, rest_users, params_service.get(), lg);
  // Held without ownership: the parameter service and the requests service live side by side
  // for the whole run, and neither keeps the other alive.
  params_service->SetRestRunner(std::shared_ptr<core::params::RestParamRunner>(
      std::shared_ptr<void>(), rest_request_service.get()));
  // The exchange formats: the system's own, OpenAPI and Postman.
  rest_collections->SetExchange(
      std::make_shared<core::rest::parser::RestParser>(
          std::make_shared<core::rest::parser::VornParser>(
              all_users, rest_users,
              std::make_shared<rrepo::UserRestCollectionRepository>(opened.main_db)),
          std::make_shared<core::rest::parser::OpenApiParser>(all_users),
          std::make_shared<core::rest::parser::PostmanParser>()),
      rest_folders.get(), rest_request_service.get());
  core::handler::rest::RestCollectionsHandler rest_collections_handler(rest_collections,
                                                                       rest_folders, lg);
  core::handler::rest::RestFoldersHandler rest_folders_handler(rest_folders, lg);
  core::handler::rest::RestRequestsHandler rest_requests_handler(rest_request_service, lg);

  // The workflow database, used by the launch history and the scenario engine.
  auto wdb = sql::Database::Open("sqlite", workflow_dsn);
  if (!wdb) return FailWrap("workflow database", wdb.error());
  opened.workflow_db = *wdb;
  if (auto st = opened.workflow_db->Ping(); !st) return FailWrap("workflow database ping", st.error());
  if (auto st = common::ConfigureSQLite(*opened.workflow_db); !st) return FailWrap("workflow sqlite", st.error());
  if (auto st = workflow::history::Migrate(*opened.workflow_db); !st) {
    return FailWrap("workflow history migrate", st.error());
  }
  // The one handle on the launch history and the versions, shared by the scenario side.
  auto history_repo = std::make_shared<workflow::history::Repository>(opened.workflow_db);

  // The run variables every step and the scenario side share.
  auto run_store = std::make_shared<context::runtime::Store>();
  // Scenario scripts: one runner (and its watchdog thread) for the process, outliving the
  // engine's runs; a script's time limit is "workflow.script.timeout" (60 s when not above 0),
  // what it may hold "workflow.script.memory-mb" and what all running scripts may hold
  // "workflow.script.total-memory-mb" (the defaults when not a number above 0).
  auto script_limit = std::chrono::duration_cast<std::chrono::milliseconds>(
      cfg.GetDuration("workflow.script.timeout"));
  if (script_limit <= std::chrono::milliseconds(0)) script_limit = std::chrono::seconds(60);
  workflow::engine::ScriptOptions script_options{.time_limit = script_limit};
  auto mebibytes = [&cfg](std::string_view key, size_t fallback) -> size_t {
    std::string text = cfg.GetString(key);
    size_t mb = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
    if (ec != std::errc() || end != text.data() + text.size() || mb == 0 || mb > (size_t{1} << 20)) {
      return fallback;
    }
    return mb << 20;
  };
  script_options.memory_limit_bytes =
      mebibytes("workflow.script.memory-mb", script_options.memory_limit_bytes);
  script_options.total_memory_limit_bytes =
      mebibytes("workflow.script.total-memory-mb", script_options.total_memory_limit_bytes);
  const workflow::engine::ScriptRunner script_runner(script_options);
  workflow::StepExecutors steps;
  steps["SCRIPT"] = workflow::engine::ScriptStepExecutor(
      std::make_shared<workflow::engine::ScriptExecutor>(run_store.get(), &script_runner));
  // The scenario engine over the workflow database, started once the scenario side is built:
  // what an earlier process left unfinished is completed first (never run again), then its
  // worker runs until shutdown.
  // The steps that reach the other areas (messages, REST, SQL, sub-processes and sub-scenarios)
  // join the script step.
  auto scenario_rows = std::make_shared<core::repository::scenarios::Repository>(opened.main_db);
  for (auto& [type, step] : BuildScenarioSteps(
           {brokers.adapters.get(), redis_init->Messages(), workspace.templates, params_service,
            rest_request_service, workspace.credentials_repo, workspace.reserved, scenario_rows,
            run_store, &lg})) {
    steps[type] = std::move(step);
  }
  // A failed run's reason reaches the users as a notification and a scenario-status push.
  auto on_failure = [notifications = core_init->NotificationService()](
                        int64_t scenario_id, const std::string& name, const std::string& reason) {
    notifications->SendScenarioStatusNotification(scenario_id, name, models::ScenarioStatus::kError,
                                                  models::ScenarioStatus::kRunning, reason);
  };
  auto engine = workflow::ScenarioEngine::New(
      opened.workflow_db,
      {scenario_rows, history_repo, &lg, run_store, std::move(steps), std::move(on_failure)}, lg);
  if (!engine) return FailWrap("workflow engine", engine.error());
  struct EngineStop {
    std::shared_ptr<workflow::ScenarioEngine> e;
    ~EngineStop() { e->Stop(); }
  } engine_stop{*engine};

  // The scenario side: one run-context store, the engine, the scenario client, the scenario
  // service, its routes and strict handler, and the run-context API. The workflow database's
  // versions, launch history and monitoring join the service through its setters.
  const ScenarioSide scenarios =
      BuildScenarioSide(opened.main_db, rest_users, favorite_service, *engine, lg, run_store);
  if (auto st = (*engine)->Start(); !st) return FailWrap("workflow engine", st.error());
  composite.scenario_strict_handler = scenarios.strict_handler;
  InstallScenarioHistory(scenarios, history_repo, rest_users);

  // The HTTP frame.
  auto stdout_writer = http::StdoutWriter();
  app.Use(http::RequestLogger(stdout_writer, app.GetErrorHandler()));
  app.Use(http::HostCheck());
  app.Use(http::Recovery(stdout_writer, app.GetErrorHandler()));
  // One list of allowed origins for CORS and the WebSocket upgrade.
  const std::vector<std::string> allowed_origins = AllowedOrigins(cfg, port);
  app.Use(http::Cors(allowed_origins));
  // Innermost: what a route answers or logs as an error shows no stored broker's secret.
  app.Use(core::handler::MaskBrokerSecrets(
      [service = brokers.service] { return service->SecretMasks(); }));

  // The generated route table over the strict layer (the composite behind it, no strict
  // middleware), then the hand-written route groups: a later route of the same method and path
  // shape replaces the table's. An operation whose slot is empty answers "unimplemented".
  // Each hand-written route names the operation it replaces; the check below proves that every
  // operation of a built area is served by that area.
  const auto strict = api::NewStrictHandler(composite, {});
  api::RegisterHandlersWithBaseURL(app.Routes(), *strict, "");
  contextapi::RegisterHandlersWithBaseURL(app, *scenarios.context_server, "");
  api::ServedOperations served;
  workspace.templates_handler->RegisterRoutes(app, &served);
  params_handler.RegisterRoutes(app, &served);
  brokers.handler->RegisterRoutes(app, &served);
  auto tarantool_area = std::make_shared<tarantool::Services>(tarantool::SharedBrokerService(&lg));
  composite.tarantool_handler = std::make_shared<tarantool::Handler>(tarantool_area);
  tarantool::RegisterRoutes(app, &served, tarantool_area);
  rabbitmq::RegisterArea(
      app, &served, *brokers.adapters, favorite_service,
      {params_service, core_init->NotificationService(),
       core::utils::UserGetterOf(
           [user_service, service_ctx] { return user_service->GetUser(service_ctx); }),
       actions_service},
      {cfg.GetString("rabbitmq.stream.username"), cfg.GetString("rabbitmq.stream.password")});
  if (auto st = nats::InstallArea(
          composite, *brokers.adapters,
          {favorite_service, params_service, core_init->NotificationService(),
           [user_service, service_ctx] { return user_service->GetUser(service_ctx); },
           actions_service},
          lg);
      !st) {
    return FailWrap("nats area", st.error());
  }
  if (auto st = artemis::InstallArea(app, &served, *brokers.adapters,
                                     {favorite_service, params_service,
                                      core_init->NotificationService(), user_service},
                                     lg);
      !st) {
    return FailWrap("artemis area", st.error());
  }
  ecosystem.RegisterRoutes(app, &served);
  auto kafka_topics = kafka::InstallArea(
      app, &served, kafka_adapter, ecosystem,
      {[favorite_service](const CallContext& ctx) {
        return favorite_service->GetFavorites(ctx, std::string("KAFKA"), std::string("TOPIC"));
      },
       [stats = brokers.statistics.get()] { return stats->Cache().GetAll(); }},
      lg);
  if (!kafka_topics) return FailWrap("kafka area", kafka_topics.error());
  auto kafka_groups = kafka::groups::InstallConsumerGroups(app, &served, kafka_adapter, lg);
  if (!kafka_groups) return FailWrap("kafka consumer groups", kafka_groups.error());
  auto kafka_messages = kafka::messages::InstallMessages(
      app, &served, kafka_adapter,
      {ecosystem.schema_registry, params_service, core_init->NotificationService(),
       [user_service, service_ctx] { return user_service->GetUser(service_ctx); },
       actions_service, svc.Token()},
      lg);
  if (!kafka_messages) return FailWrap("kafka messages", kafka_messages.error());
  rest_collections_handler.RegisterRoutes(app, &served);
  rest_folders_handler.RegisterRoutes(app, &served);
  rest_requests_handler.RegisterRoutes(app, &served);
  scenarios.handler->RegisterRoutes(app, &served);
  core::handler::scenarios::RegisterMonitoringRoutes(app, &served, scenarios.service);

  health::Handler health_handler(opened.main_db);
  InfoHandler info_handler(VORN_RELEASE_TIME);
  app.GET("/health", [&](http::Context& c) { return health_handler.Ready(c); });
  api::AreaRoutes(app, "service information", &served)
      .GET("GetApplicationInfo", "/core/info", [&](http::Context& c) { return info_handler.Get(c); });
  if (auto st = served.Check([&](std::string_view op) { return composite.Supplies(op); }); !st) {
    return FailWrap("failed to register routes", st.error());
  }

  // The STOMP server and its routes: "/app/live/kafka" (the Kafka live tail's send callback, added
  // with the Kafka area), then the three notification destinations.
  websocket::Server stomp(websocket::ServerOptions{.allowed_origins = allowed_origins});
  auto live_tail = kafka::messages::InstallLiveTail(stomp, kafka_adapter, svc.Token());
  if (!live_tail) return FailWrap("kafka live tail", live_tail.error());
  (void)core_init->NotificationWsHandler()->Register(stomp);

  // The current user's id for every request.
  app.Use(http::UserId(
      [user_service, &service_ctx]() -> Result<int64_t> {
        VORN_ASSIGN_OR_RETURN(auto user, user_service->GetUser(service_ctx));
        return user.id;
      },
      cheap_paths));
  app.GET("/streams", [&](http::Context& c) { return stomp.HandleWS(c); });

  // The STOMP sessions end, and their tasks are joined, before the server's I/O threads stop.
  server.OnShutdown([&] {
    (*live_tail)->Shutdown();
    stomp.Shutdown();
  });
  lg.Info("starting server", {log::F("port", port)});
  server.Start();
  if (opts.on_listening) opts.on_listening(server.Port());

  svc.Wait();

  brokers.scheduler->Stop();
  redis_init->Shutdown();
  (*kafka_messages)->Shutdown();
  lg.Info("shutting down server...");
  if (auto st = server.Shutdown(std::chrono::seconds(30)); !st) {
    lg.Error("server shutdown error", {log::Err(st.error())});
  }
  lg.Info("server stopped");
  // Executing runs are stopped and joined before the databases close.
  engine_stop.e->Stop();
  brokers.ClearCaches();
  return {};
}

int Main(int argc, char** argv) {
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
  fs.String("log-level", &opts.log_level, "",
            "logging level: debug, info, warn, error, dpanic, panic, fatal (overrides log.level from "
            "config and env)");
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
