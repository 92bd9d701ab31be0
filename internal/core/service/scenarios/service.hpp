// The scenario service: the rules of scenario management for the current user (listing with
// favorites first and paging, reading, creating, saving with a version snapshot, renaming,
// moving, deleting, copying, launching, stopping, deploying), the scenario groups and the import.
// It keeps no state: each operation resolves the current user, works on the scenario storage and,
// for runs and deployment, on the scenario client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/scenarios/entities.hpp"
#include "internal/core/service/scenarios/collaborators.hpp"
#include "internal/core/service/scenarios/errors.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/models/common.gen.hpp"
#include "pkg/models/scenarios.gen.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::repository {
class UserRepository;
}
namespace vorn::core::repository::scenarios {
class Repository;
}

namespace vorn::core::scenarios {

// How scenario management reaches the engine: each call records the step in the run context and
// tells the engine.
class ContextScenarioClient {
 public:
  virtual ~ContextScenarioClient() = default;
  virtual Status DeployScenario(const CallContext& ctx, const models::ScenarioDto& scenario) = 0;
  virtual Status StartScenario(const CallContext& ctx, int64_t scenario_id, bool scheduled,
                               const std::string& token) = 0;
  virtual Status StopScenario(const CallContext& ctx, int64_t scenario_id) = 0;
  // Whether the engine holds a run of the scenario that has not ended (waiting or executing).
  virtual Result<bool> HasUnfinishedRun(const CallContext& ctx, int64_t scenario_id) = 0;
};

// The favorites of type "SCENARIO".
using ScenarioFavorites =
    std::function<Result<std::vector<models::Favorite>>(const CallContext& ctx)>;

struct ServiceDeps {
  std::shared_ptr<repository::scenarios::Repository> repo;
  // Authors' logins.
  std::shared_ptr<repository::UserRepository> user_repo;
  std::shared_ptr<service::UserProvider> users;
  ScenarioFavorites favorites;
  std::shared_ptr<ContextScenarioClient> client;
  // Absent until the workflow database's side is wired in.
  std::shared_ptr<LaunchHistory> launch_history;
  std::shared_ptr<VersionService> versions;
  std::shared_ptr<Monitoring> monitoring;
};

class Service {
 public:
  Service(ServiceDeps deps, log::Logger& logger);

  // The collaborators of the workflow database's side, when they are built after the service.
  void SetLaunchHistory(std::shared_ptr<LaunchHistory> h) { d_.launch_history = std::move(h); }
  void SetVersionService(std::shared_ptr<VersionService> v) { d_.versions = std::move(v); }
  void SetMonitoring(std::shared_ptr<Monitoring> m) { d_.monitoring = std::move(m); }

  Result<models::ScenarioResponseDto> GetScenarios(const CallContext& ctx,
                                                   std::optional<int64_t> group_id,
                                                   std::optional<std::string> search,
                                                   std::optional<int64_t> page,
                                                   std::optional<int64_t> per_page,
                                                   std::optional<bool> only_favorites);
  Result<models::ScenarioDto> GetScenario(const CallContext& ctx, int64_t id);
  Result<models::ScenarioDto> AddScenario(const CallContext& ctx, std::string_view name,
                                          std::optional<int64_t> group_id,
                                          std::optional<std::string> timeout);
  Result<models::ScenarioDto> UpdateScenario(const CallContext& ctx,
                                             const std::optional<models::ScenarioDto>& dto,
                                             bool force);
  Result<models::ScenarioDto> RenameScenario(const CallContext& ctx, int64_t id,
                                             std::string_view name,
                                             std::optional<std::string> timeout,
                                             std::optional<int64_t> group_id);
  Result<models::ScenarioDto> MoveScenario(const CallContext& ctx, int64_t id, int64_t group_id);
  Status DeleteScenario(const CallContext& ctx, int64_t id);
  Result<models::ScenarioDto> CopyScenario(const CallContext& ctx, int64_t id);
  Status LaunchScenario(const CallContext& ctx, int64_t id);
  Status StopScenario(const CallContext& ctx, int64_t id);
  // Deploys the record when it is validated.
  Status DeployIfValidated(const CallContext& ctx, const models::ScenarioDto& dto);
  Status ShareScenario(const CallContext& ctx, int64_t id);

  // Groups.
  Result<std::vector<models::ScenarioGroupDto>> GetScenarioGroups(const CallContext& ctx);
  Result<models::ScenarioGroupDto> CreateScenarioGroup(const CallContext& ctx,
                                                       std::string_view name);
  Result<models::ScenarioGroupDto> RenameScenarioGroup(const CallContext& ctx, int64_t id,
                                                       std::string_view name);
  Status DeleteScenarioGroup(const CallContext& ctx, int64_t id, std::optional<bool> force);

  // Import under a name chosen now; a validated import is deployed (a failure there answers an
  // error that Is kErrDeploy and reads "deploy: " and the deploy error's text; the scenario
  // stays stored).
  Result<models::ScenarioDto> ImportScenario(
      const CallContext& ctx, std::string_view name,
      const std::optional<models::ScenarioImportRequest>& req);

  // Launch history, versions, monitoring: forwarded to the collaborators (kErrNotImplemented
  // without one).
  Result<models::ScenarioHistoryResponseDto> GetScenarioHistory(
      const CallContext& ctx, int64_t scenario_id, const api::GetScenarioHistoryParams& query);
  Status CreateVersion(const CallContext& ctx, int64_t scenario_id, const std::string& name);
  Result<models::ScenarioVersionsResponseDto> GetScenarioVersions(const CallContext& ctx,
                                                                  int64_t scenario_id,
                                                                  std::optional<int64_t> page,
                                                                  std::optional<int64_t> per_page);
  Result<models::ScenarioVersionFullDto> GetScenarioVersion(const CallContext& ctx,
                                                            int64_t scenario_id,
                                                            int64_t version_id);
  Status ChangeVersion(const CallContext& ctx, int64_t scenario_id, int64_t version_id);
  Result<models::ScenariosMonitoringResponseDto> GetScenariosMonitoring(
      const CallContext& ctx, std::optional<int64_t> page, std::optional<int64_t> per_page,
      std::optional<std::string> sort_by, std::optional<std::string> sort_order);
  models::ScenarioFullMonitoringDto GetScenarioMonitoring(int64_t scenario_id);
  Result<models::ScenariosChart1ResponseDto> GetScenariosChart1(
      const CallContext& ctx, const std::optional<models::ScenariosChart1RequestDto>& body);
  Result<models::ScenariosChart2ResponseDto> GetScenariosChart2(
      const CallContext& ctx, const std::optional<models::ScenariosChart2RequestDto>& body);
  Result<models::ScenariosChart3ResponseDto> GetScenariosChart3(const CallContext& ctx);

 private:
  Result<models::ScenarioDto> EntityToDTO(const model::scenarios::ScenarioEntity& e);
  Result<model::scenarios::ScenarioEntity> OwnScenario(int64_t id, int64_t user_id);
  Status CheckOwnGroup(int64_t group_id, int64_t user_id);
  Status DeleteOwnScenario(const CallContext& ctx, int64_t id, int64_t user_id);
  // The answered status: "RUNNING" while the engine holds an unfinished run of the scenario (runs
  // never write the stored status), else the stored one.
  Status MarkRunning(const CallContext& ctx, models::ScenarioDto& dto);
  Result<models::ScenarioDto> ReadBack(int64_t id, int64_t user_id);

  ServiceDeps d_;
  log::Logger& log_;
};

// What the failed deployment after an import wraps: the error reads "deploy: " and the deploy
// error's text (DeployErrorText gives the latter back).
inline const Error kErrDeploy = Error::Sentinel("deploy");
std::string DeployErrorText(const Error& e);

// The task prefix of a scenario id: "task-<id>-".
std::string TaskPrefix(int64_t scenario_id);
// Moves the document's node ids and every reference to them from the source scenario's task
// prefix to the target's (the first occurrence in each text).
void RenameBpmnNodeIDs(models::BpmnProcessDto* doc, int64_t source_id, int64_t target_id);

}  // namespace vorn::core::scenarios
