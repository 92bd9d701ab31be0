// Versions of scenarios in the workflow database: a snapshot after every save, versions taken
// under a name, the list with the current one marked, one version whole, and the change of a
// scenario back to a version. The scenario row's version_id names its current version: the one
// recorded or restored last.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/core/service/scenarios/collaborators.hpp"

namespace vorn::core::service {
class UserProvider;
}
namespace vorn::core::repository::scenarios {
class Repository;
}
namespace vorn::workflow::history {
class Repository;
}

namespace vorn::workflow::history::version {

// Errors (the scenario service's, tested by identity): kErrVersionStorageNotConfigured without a
// workflow database, kErrScenarioNotFound, kErrScenarioVersionNotFound, kErrValidation.
class Service final : public core::scenarios::VersionService {
 public:
  // A history repository without a database handle keeps no versions.
  Service(std::shared_ptr<core::repository::scenarios::Repository> scenarios,
          std::shared_ptr<history::Repository> history,
          std::shared_ptr<core::service::UserProvider> users);

  // A version named after the scenario ("snapshot" for a blank name), made current.
  Status InsertSnapshotAfterScenarioSave(
      const CallContext& ctx, const core::model::scenarios::ScenarioEntity& saved) override;
  // A version under the trimmed name (a blank one: kErrValidation, before anything else), made
  // current.
  Status CreateVersion(const CallContext& ctx, int64_t scenario_id,
                       const std::string& version_name) override;
  // Newest first, 20 a page by default.
  Result<models::ScenarioVersionsResponseDto> GetScenarioVersions(
      const CallContext& ctx, int64_t scenario_id, std::optional<int64_t> page,
      std::optional<int64_t> per_page) override;
  Result<models::ScenarioVersionFullDto> GetScenarioVersion(const CallContext& ctx,
                                                            int64_t scenario_id,
                                                            int64_t version_id) override;
  // Writes the version's name, author, timeout, document and creation date back into the
  // scenario, in status "CREATED", not validated, the version current; owner and group stay.
  Status ChangeVersion(const CallContext& ctx, int64_t scenario_id, int64_t version_id) override;

 private:
  Result<core::model::scenarios::ScenarioEntity> OwnScenario(int64_t scenario_id);
  Status Record(const CallContext& ctx, core::model::scenarios::ScenarioEntity scenario,
                std::string version_name);

  std::shared_ptr<core::repository::scenarios::Repository> scenarios_;
  std::shared_ptr<history::Repository> history_;
  std::shared_ptr<core::service::UserProvider> users_;
};

}  // namespace vorn::workflow::history::version
