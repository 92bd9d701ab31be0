// The one reader and writer of the scenario tables of the main database: scenarios, the users'
// scenario groups, and the deletion of a scenario's schedules. It holds the database handle only;
// every operation is one statement with positional parameters. A lookup of one row gives no row
// (and no error) when nothing matches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/scenarios/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository::scenarios {

using model::scenarios::GroupEntity;
using model::scenarios::ScenarioEntity;

// The current time in UTC, as the services stamp stored rows.
Time NowUTC();

class Repository {
 public:
  explicit Repository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}

  // Any owner.
  Result<std::optional<ScenarioEntity>> FindScenarioByID(int64_t id);
  // None when the row belongs to another user.
  Result<std::optional<ScenarioEntity>> FindScenarioByIDAndUserID(int64_t id, int64_t user_id);
  // Newest first; the search keeps the rows whose lower-cased name holds the lower-cased text.
  Result<std::vector<ScenarioEntity>> ListByUserID(
      int64_t user_id, std::optional<int64_t> group_id = std::nullopt,
      std::optional<std::string> search = std::nullopt);
  Result<std::vector<int64_t>> ListScenarioIDsByUserID(int64_t user_id);
  Result<bool> ExistsByNameAndUserID(std::string_view name, int64_t user_id);
  // Sets the entity's ID from the new row.
  Status InsertScenario(ScenarioEntity& entity);
  // Writes everything but id, user_id and creation_date of the user's row; no row is no error.
  Status UpdateScenario(const ScenarioEntity& entity);
  // As UpdateScenario, and the creation date too.
  Status UpdateScenarioFromVersionSnapshot(const ScenarioEntity& entity);
  Status DeleteSchedulesByScenarioID(int64_t scenario_id);
  Status DeleteScenario(int64_t id);
  Result<int64_t> CountScenariosInGroup(int64_t group_id);
  Result<std::vector<int64_t>> ListScenarioIDsByGroupID(int64_t group_id);

  // Ordered by name.
  Result<std::vector<GroupEntity>> ListGroupsByUserID(int64_t user_id);
  Result<std::optional<GroupEntity>> FindGroupByIDAndUserID(int64_t group_id, int64_t user_id);
  Result<bool> ExistsGroupNameForUser(int64_t user_id, std::string_view name,
                                      std::optional<int64_t> exclude_group_id = std::nullopt);
  // Sets the group's ID from the new row.
  Status InsertGroup(GroupEntity& group);
  // sql::kErrNoRows, unwrapped, when no row changed.
  Status UpdateGroupName(int64_t id, int64_t user_id, std::string_view name,
                         const Time& updated_at);
  // sql::kErrNoRows, unwrapped, when no row was deleted.
  Status DeleteGroup(int64_t id, int64_t user_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository::scenarios
