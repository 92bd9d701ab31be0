// Stored database credentials and their shares. A user may use a credential that the user owns or
// that is shared with the user; only the owner changes or deletes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/core/model/credentials/connection_credentials.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository::credentials {

using model::credentials::ConnectionCredentialsEntity;

class Repository {
 public:
  explicit Repository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~Repository() = default;

  // Sets both times to now (UTC) and the record's id.
  virtual Status Insert(ConnectionCredentialsEntity& c);
  // sql::kErrNoRows when no credential with that id is owned by `owner_id`.
  virtual Status Update(int64_t id, int64_t owner_id, std::string_view name,
                        const model::EncryptedProperties& properties);
  virtual Status Delete(int64_t id, int64_t owner_id);
  // The lookups never fail for a row that cannot be read: they give it with `unreadable` set.
  // Whoever owns it; nothing when there is no such id.
  virtual Result<std::optional<ConnectionCredentialsEntity>> GetByID(int64_t id);
  // Owned or shared with the user, filtered by name when `search` is not blank, newest update
  // first; one page when `limit` is above 0.
  virtual Result<std::vector<ConnectionCredentialsEntity>> ListAccessible(
      int64_t user_id, std::optional<std::string_view> search, int64_t limit, int64_t offset);
  virtual Result<int64_t> CountAccessible(int64_t user_id, std::optional<std::string_view> search);
  virtual Result<bool> IsSharedWith(int64_t credentials_id, int64_t user_id);
  // All shares replaced by one per listed user, in one transaction.
  virtual Status ReplaceShares(int64_t credentials_id, const std::vector<int64_t>& user_ids);
  // Ascending.
  virtual Result<std::vector<int64_t>> ListShareUserIDs(int64_t credentials_id);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository::credentials
