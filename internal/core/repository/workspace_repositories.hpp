// The repositories of the local workspace: users, favorites, user parameters, notifications, the
// audit log and feedback reviews. None keeps state but the users' copies of the records last found
// by login; a lookup of one record gives no record (and no error) when nothing matches.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::repository {

class UserRepository {
 public:
  explicit UserRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~UserRepository() = default;

  // Answered from a copy of what the last lookup of the login found while no statement that may
  // write has run on the database since (sql::Database::Writes), so any change of any user, by
  // this repository or any other statement, is seen by the next lookup. Safe to call from many
  // threads at once; copies of at most kCachedLogins logins are kept.
  virtual Result<std::optional<model::UserEntity>> FindByLogin(std::string_view login);
  virtual Result<std::optional<model::UserEntity>> FindByID(int64_t id);
  // Ordered by login.
  virtual Result<std::vector<model::UserEntity>> FindAll();
  // Logins that contain the text, letter case aside; "%" and "_" act as wildcards.
  virtual Result<std::vector<model::UserEntity>> Search(std::string_view text);
  // Id 0 inserts (and sets the id), any other id updates that row.
  virtual Status Save(model::UserEntity& user);
  // Stores the text as it is (RFC 3339 from the user service).
  virtual Status UpdateLastLogin(int64_t id, std::string_view last_login);

  static constexpr size_t kCachedLogins = 16;

 private:
  // What a lookup by login found (no record included) and the write count it was read at.
  struct Found {
    uint64_t writes = 0;
    std::optional<model::UserEntity> user;
  };

  std::shared_ptr<sql::Database> db_;
  std::mutex found_mu_;
  std::map<std::string, Found, std::less<>> found_;  // under `found_mu_`
};

class FavoritesRepository {
 public:
  explicit FavoritesRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~FavoritesRepository() = default;

  virtual Result<std::optional<model::FavoritesEntity>> FindByUserID(int64_t user_id);
  virtual Status Save(model::FavoritesEntity& favorites);
  virtual Result<std::vector<model::FavoritesEntity>> FindAll();

 private:
  std::shared_ptr<sql::Database> db_;
};

class UserParametersRepository {
 public:
  explicit UserParametersRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~UserParametersRepository() = default;

  virtual Result<std::optional<model::UserParametersEntity>> FindByUserID(int64_t user_id);
  virtual Status Save(model::UserParametersEntity& parameters);

 private:
  std::shared_ptr<sql::Database> db_;
};

class NotificationRepository {
 public:
  explicit NotificationRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~NotificationRepository() = default;

  virtual Result<std::vector<model::NotificationEntity>> FindAllUserNotifications(int64_t user_id);
  // Empty or one record.
  virtual Result<std::vector<model::NotificationEntity>> FindUserNotificationById(int64_t user_id,
                                                                                  int64_t id);
  virtual Result<std::optional<model::NotificationEntity>> FindByID(int64_t id);
  // Insert or replace: an absent id inserts a new row, a present one replaces that row. Sets the
  // record's id.
  virtual Status Save(model::NotificationEntity& notification);
  // Replaces all given rows at once (one transaction); the records' ids are not changed.
  virtual Status UpdateAll(const std::vector<model::NotificationEntity>& notifications);
  virtual Status Delete(int64_t id);

 private:
  std::shared_ptr<sql::Database> db_;
};

class ActionsRepository {
 public:
  explicit ActionsRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~ActionsRepository() = default;

  // Each with the login of its user; actions whose user row is gone are left out.
  virtual Result<std::vector<model::ActionEntity>> FindAllUserActions(int64_t user_id);
  virtual Result<std::vector<model::ActionEntity>> FindAll();
  virtual Status Create(const model::ActionEntity& action);

 private:
  std::shared_ptr<sql::Database> db_;
};

class ReviewsRepository {
 public:
  explicit ReviewsRepository(std::shared_ptr<sql::Database> db) : db_(std::move(db)) {}
  virtual ~ReviewsRepository() = default;

  // A zero creation date becomes the current local time (also in the record); sets the id.
  // A null review fails with "review is nil".
  virtual Status Create(model::ReviewEntity* review);

 private:
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository
