// The stored records of scenario management, one field per column of the scenarios and
// scenario_groups tables. The scenario document stays JSON text here; only the services decode it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model::scenarios {

struct ScenarioEntity {
  int64_t ID = 0;
  std::string Name;
  int64_t UserID = 0;
  int64_t AuthorID = 0;
  std::optional<int64_t> GroupID;
  std::optional<std::string> Timeout;
  std::string Status;
  bool Validated = false;
  Time CreationDate;
  std::optional<std::string> BpmnProcess;
  std::optional<int64_t> VersionID;
  // The start variables as JSON text (a list), when the scenario has any.
  std::optional<std::string> StartVariables;
};

struct GroupEntity {
  int64_t ID = 0;
  int64_t UserID = 0;
  std::string Name;
  Time CreatedAt;
  Time UpdatedAt;
};

}  // namespace vorn::core::model::scenarios
