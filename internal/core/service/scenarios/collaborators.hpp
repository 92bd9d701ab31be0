// What the scenario service uses of the workflow database's side: versions, launch history and
// monitoring. Each is a small interface; the service holds none of them (a null pointer) until
// start-up hands one in, and then answers the operations that need it with kErrNotImplemented
// (and skips the version snapshot of a save).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/core/model/scenarios/entities.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "pkg/api/scenarios_operations.gen.hpp"
#include "pkg/models/scenarios.gen.hpp"

namespace vorn::core::scenarios {

// Versions of scenarios. Errors the scenario service recognises (by identity, or by the same
// text): kErrScenarioNotFound, kErrScenarioVersionNotFound, kErrValidation and
// kErrVersionStorageNotConfigured (errors.hpp); anything else passes through unchanged.
class VersionService {
 public:
  virtual ~VersionService() = default;
  // Records a version of the scenario as it was read back after a save and names it in the
  // scenario row's version_id; kErrVersionStorageNotConfigured without version storage.
  virtual Status InsertSnapshotAfterScenarioSave(const CallContext& ctx,
                                                 const model::scenarios::ScenarioEntity& saved) = 0;
  virtual Status CreateVersion(const CallContext& ctx, int64_t scenario_id,
                               const std::string& version_name) = 0;
  virtual Result<models::ScenarioVersionsResponseDto> GetScenarioVersions(
      const CallContext& ctx, int64_t scenario_id, std::optional<int64_t> page,
      std::optional<int64_t> per_page) = 0;
  virtual Result<models::ScenarioVersionFullDto> GetScenarioVersion(const CallContext& ctx,
                                                                    int64_t scenario_id,
                                                                    int64_t version_id) = 0;
  virtual Status ChangeVersion(const CallContext& ctx, int64_t scenario_id, int64_t version_id) = 0;
};

// The launch history of one scenario. The scenario service has checked that the scenario is the
// current user's before it asks.
class LaunchHistory {
 public:
  virtual ~LaunchHistory() = default;
  virtual Result<models::ScenarioHistoryResponseDto> List(
      const CallContext& ctx, int64_t scenario_id, const api::GetScenarioHistoryParams& query) = 0;
};

// The monitoring list and the charts over the current user's scenarios.
class Monitoring {
 public:
  virtual ~Monitoring() = default;
  // Sort field and order as texts, present only when not empty.
  virtual Result<models::ScenariosMonitoringResponseDto> GetScenariosMonitoring(
      const CallContext& ctx, std::optional<int64_t> page, std::optional<int64_t> per_page,
      std::optional<std::string> sort_by, std::optional<std::string> sort_order) = 0;
  virtual Result<models::ScenariosChart1ResponseDto> GetScenariosChart1(
      const CallContext& ctx, const std::optional<models::ScenariosChart1RequestDto>& body) = 0;
  virtual Result<models::ScenariosChart2ResponseDto> GetScenariosChart2(
      const CallContext& ctx, const std::optional<models::ScenariosChart2RequestDto>& body) = 0;
  virtual Result<models::ScenariosChart3ResponseDto> GetScenariosChart3(const CallContext& ctx) = 0;
};

}  // namespace vorn::core::scenarios
