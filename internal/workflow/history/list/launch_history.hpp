// The launch history of one scenario as the API answers it: the rows of the history query mapped
// to their records, times shown in UTC to the second without a zone designator.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/core/service/scenarios/collaborators.hpp"

namespace vorn::workflow::history {

class Repository;
struct Row;

// A stored time as the history list shows it: "2026-03-01T06:15:00" (UTC, no fraction, no zone);
// an empty text stays empty and one that does not read is passed on unchanged.
std::string HistoryDisplayText(std::string_view stored);
// One launch row as its record: "name", "endTime" and "duration" only when stored, "initiator"
// the launch type ("USER" when none).
models::ScenarioHistoryDto ToHistoryDto(const Row& row);

class LaunchHistoryList final : public core::scenarios::LaunchHistory {
 public:
  explicit LaunchHistoryList(std::shared_ptr<Repository> repo) : repo_(std::move(repo)) {}

  // Without a workflow database: an empty list with page count 1.
  Result<models::ScenarioHistoryResponseDto> List(
      const CallContext& ctx, int64_t scenario_id,
      const api::GetScenarioHistoryParams& query) override;

 private:
  std::shared_ptr<Repository> repo_;
};

}  // namespace vorn::workflow::history
