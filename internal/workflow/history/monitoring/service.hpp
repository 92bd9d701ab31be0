// The monitoring views over the launch history of the current user's scenarios: the list of
// launched scenarios with their latest launch, launches per day with the failed ones, launches per
// month, and overall totals.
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

namespace vorn::workflow::history::monitoring {

inline const Error kErrForbidden = Error::Sentinel("forbidden");
inline const Error kErrValidation = Error::Sentinel("validation error");

// A chart bound: blanks around it removed, empty meaning none; RFC 3339 (with or without a
// fraction), a date and time without zone (UTC) or a date alone (midnight UTC; as the end bound
// the last nanosecond of that day). Any other text fails with "validation error: chart time".
Result<std::optional<Time>> ParseChartBound(const std::optional<std::string>& text, bool end);

class Service final : public core::scenarios::Monitoring {
 public:
  // A repository without a database handle gives empty views.
  Service(std::shared_ptr<core::repository::scenarios::Repository> scenarios,
          std::shared_ptr<core::service::UserProvider> users,
          std::shared_ptr<history::Repository> history);

  // Sorted by "NAME", "STATE", "DURATION", "END_TIME" or "START_TIME" (the default), descending
  // unless the order is a text other than "DESC"; ties by name. Paged only when both page and
  // size are given and the size is above 0.
  Result<models::ScenariosMonitoringResponseDto> GetScenariosMonitoring(
      const CallContext& ctx, std::optional<int64_t> page, std::optional<int64_t> per_page,
      std::optional<std::string> sort_by, std::optional<std::string> sort_order) override;
  Result<models::ScenariosChart1ResponseDto> GetScenariosChart1(
      const CallContext& ctx,
      const std::optional<models::ScenariosChart1RequestDto>& body) override;
  Result<models::ScenariosChart2ResponseDto> GetScenariosChart2(
      const CallContext& ctx,
      const std::optional<models::ScenariosChart2RequestDto>& body) override;
  Result<models::ScenariosChart3ResponseDto> GetScenariosChart3(const CallContext& ctx) override;

 private:
  struct ChartScope;
  template <class Body>
  Result<ChartScope> Scope(const std::optional<Body>& body);

  std::shared_ptr<core::repository::scenarios::Repository> scenarios_;
  std::shared_ptr<core::service::UserProvider> users_;
  std::shared_ptr<history::Repository> history_;
};

}  // namespace vorn::workflow::history::monitoring
