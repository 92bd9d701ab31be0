/*
 * Reads and writes the per-user data: users, favorites, parameters, notifications and actions, and
 * also stores reviews. Reads share one path: a SELECT goes to `List` with a reader function that
 * builds an entity from each row by column position, and `First` narrows the list to an optional
 * where one row is wanted. Saves of users, favorites and parameters insert when the id is 0 and
 * update otherwise, while notifications use a single upsert. Lookups by login go through an
 * in-memory cache guarded by a mutex and checked against the database's write counter.
 */
#include "internal/core/repository/workspace_repositories.hpp"

#include <fmt/format.h>

#include "internal/core/repository/row_scan.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {
namespace {

// At most this many rows in one statement (8 bound values each stay far below SQLite's limit).
constexpr size_t kNotificationsPerStatement = 1000;

// users ------------------------------------------------------------------------------------------

constexpr std::string_view kUserColumns = "id, login, last_login, settings";

// The indexes follow the order of `kUserColumns`. A `last_login` that cannot be read makes the
// whole read fail, and with it any list containing that user.
Result<model::UserEntity> ReadUser(const sql::Rows& rows, const sql::Row& row) {
  model::UserEntity u;
  u.id = row.Int(0);
  u.login = row.Text(1);
  VORN_TRY(ScanTime(rows, row, 2, &u.last_login));
  u.settings = row.Text(3);
  return u;
}

// favorites and parameters -----------------------------------------------------------------------

Result<model::FavoritesEntity> ReadFavorites(const sql::Rows&, const sql::Row& row) {
  // This table has no column needing a conversion that can fail, so the result set is unused; the
  // parameter is there to fit the reader signature `List` is given.
  return model::FavoritesEntity{row.Int(0), row.Int(1), row.Text(2)};
}

Result<model::UserParametersEntity> ReadParameters(const sql::Rows&, const sql::Row& row) {
  return model::UserParametersEntity{row.Int(0), row.Int(1), row.Text(2)};
}

// notifications ----------------------------------------------------------------------------------

constexpr std::string_view kNotificationColumns =
    "id, user_id, sender, sent_date, unread, type, sub_type, message_args";

// The indexes follow `kNotificationColumns`. Both the sent date and the message arguments can fail
// to convert, and either failure ends the read.
Result<model::NotificationEntity> ReadNotification(const sql::Rows& rows, const sql::Row& row) {
  model::NotificationEntity n;
  n.id = row.Int(0);
  n.user_id = row.Int(1);
  n.sender = row.Text(2);
  VORN_TRY(ScanTime(rows, row, 3, &n.sent_date));
  n.unread = row.Bool(4);
  n.type = row.Text(5);
  n.sub_type = row.Text(6);
  VORN_TRY(ScanInto(rows, row, 7, &n.message_args));
  return n;
}

// Appends exactly eight values, in the column order of `kNotificationUpsert`. A new column means
// changing that list, `kNotificationColumns`, the placeholders in `kNotificationRow`, the reader,
// this function and the factor 8 in `UpdateAll`.
void AppendNotificationValues(const model::NotificationEntity& n, std::vector<sql::Param>* out) {
  // Binding NULL lets SQLite choose the id of a new notification; a given id addresses the row to
  // be replaced.
  out->push_back(n.id ? sql::Param(*n.id) : sql::Param(sql::Null{}));
  out->push_back(n.user_id);
  out->push_back(n.sender);
  out->push_back(n.sent_date);
  out->push_back(n.unread);
  out->push_back(n.type);
  out->push_back(n.sub_type);
  out->push_back(n.message_args.Value());
}

// Ends at VALUES so that one or many copies of `kNotificationRow` can follow. REPLACE removes a
// row with the same id and inserts the new one, so all columns must be supplied, not only the
// changed ones.
constexpr std::string_view kNotificationUpsert =
    "INSERT OR REPLACE INTO notifications (id, user_id, sender, sent_date, unread, type, sub_type, "
    "message_args) VALUES ";
constexpr std::string_view kNotificationRow = "(?, ?, ?, ?, ?, ?, ?, ?)";

// actions ----------------------------------------------------------------------------------------

constexpr std::string_view kActionSelect =
    "SELECT a.id, a.user_id, u.login, a.creation_date, a.sub_type, a.type, a.message_args "
    "FROM actions a JOIN users u ON u.id = a.user_id";

// The login is not stored with the action but comes from the join in `kActionSelect`; an action
// whose user row is gone therefore does not appear.
Result<model::ActionEntity> ReadAction(const sql::Rows& rows, const sql::Row& row) {
  model::ActionEntity a;
  a.id = row.Int(0);
  a.user_id = row.Int(1);
  a.login = row.Text(2);
  VORN_TRY(ScanTime(rows, row, 3, &a.creation_date));
  a.sub_type = row.Text(4);
  a.type = row.Text(5);
  VORN_TRY(ScanInto(rows, row, 6, &a.message_args));
  return a;
}

}  // namespace

// UserRepository ----------------------------------------------------------------------------------

Result<std::optional<model::UserEntity>> UserRepository::FindByLogin(std::string_view login) {
  // Read before the query: a write that comes between makes the copy stale at once.
  const uint64_t writes = db_->Writes();
  {
    // The lock covers only the map access, never the query. Two threads may thus both miss and
    // query for the same login; the second locked section below settles whose answer stays.
    std::lock_guard lk(found_mu_);
    // An entry counts only while the write counter is unchanged. One stored at count 7 is ignored
    // once the counter reads 8, even if the write had nothing to do with this user.
    if (auto it = found_.find(login); it != found_.end() && it->second.writes == writes) {
      return it->second.user;
    }
  }
  auto r = First(List<model::UserEntity>(
      *db_, fmt::format("SELECT {} FROM users WHERE login = ?", kUserColumns), {std::string(login)},
      ReadUser));
  // Leaves before the cache is touched, so a failed query is never remembered.
  if (!r) return FailWrap("failed to find user by login", r.error());
  std::lock_guard lk(found_mu_);
  // Searched again because other threads may have changed the map while the lock was released. For
  // example, if this lookup began at count 5 and another has since stored its answer at count 6,
  // the entry is left alone.
  auto it = found_.find(login);
  if (it == found_.end()) {
    // A full cache is emptied as a whole, which bounds its size without tracking use. This happens
    // only for a login not yet held; known logins are overwritten in place.
    if (found_.size() >= kCachedLogins) found_.clear();
    // An unknown login is stored as well, as an empty optional, so repeated lookups of it skip the
    // query until the counter moves.
    found_.emplace(std::string(login), Found{writes, *r});
  } else if (it->second.writes <= writes) {
    it->second = Found{writes, *r};  // a lookup that read earlier never replaces a later one
  }
  return r;
}

// Always asks the database; the cache is keyed by login and plays no part here.
Result<std::optional<model::UserEntity>> UserRepository::FindByID(int64_t id) {
  auto r = First(List<model::UserEntity>(
      *db_, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns), {id}, ReadUser));
  if (!r) return FailWrap("failed to find user by id", r.error());
  return r;
}

Result<std::vector<model::UserEntity>> UserRepository::FindAll() {
  auto r = List<model::UserEntity>(
      *db_, fmt::format("SELECT {} FROM users ORDER BY login ASC", kUserColumns), {}, ReadUser);
  if (!r) return FailWrap("failed to find all users", r.error());
  return r;
}

Result<std::vector<model::UserEntity>> UserRepository::Search(std::string_view text) {
  auto r = List<model::UserEntity>(
      *db_,
      fmt::format("SELECT {} FROM users WHERE LOWER(login) LIKE ? ORDER BY login ASC",
                  kUserColumns),
      {LikePattern(text)}, ReadUser);
  if (!r) return FailWrap("failed to search users", r.error());
  return r;
}

// An update writes login, last login and settings together, so saving an old copy of a user also
// puts its old values back.
Status UserRepository::Save(model::UserEntity& user) {
  if (user.id != 0) {
    auto r = db_->Exec("UPDATE users SET login = ?, last_login = ?, settings = ? WHERE id = ?",
                       {user.login, user.last_login, user.settings, user.id});
    if (!r) return FailWrap("failed to update user", r.error());
    return {};
  }
  auto r = db_->Exec("INSERT INTO users (login, last_login, settings) VALUES (?, ?, ?)",
                     {user.login, user.last_login, user.settings});
  if (!r) return FailWrap("failed to insert user", r.error());
  user.id = r->last_insert_id;
  return {};
}

// Changes one column, so it cannot overwrite settings or login with old values as a full `Save`
// might. The text is stored as given and must be in a form `ScanTime` accepts, or later reads of
// this user fail.
Status UserRepository::UpdateLastLogin(int64_t id, std::string_view last_login) {
  auto r = db_->Exec("UPDATE users SET last_login = ? WHERE id = ?", {std::string(last_login), id});
  if (!r) return FailWrap("failed to update last login", r.error());
  return {};
}

// FavoritesRepository -----------------------------------------------------------------------------

Result<std::optional<model::FavoritesEntity>> FavoritesRepository::FindByUserID(int64_t user_id) {
  auto r = First(List<model::FavoritesEntity>(
      *db_, "SELECT id, user_id, favorites FROM favorites WHERE user_id = ?", {user_id},
      ReadFavorites));
  if (!r) return FailWrap("failed to find favorites", r.error());
  return r;
}

// An update changes only the favorites text and finds its row by id; a different `user_id` in the
// entity is not written.
Status FavoritesRepository::Save(model::FavoritesEntity& favorites) {
  if (favorites.id != 0) {
    auto r = db_->Exec("UPDATE favorites SET favorites = ? WHERE id = ?",
                       {favorites.favorites, favorites.id});
    if (!r) return FailWrap("failed to update favorites", r.error());
    return {};
  }
  auto r = db_->Exec("INSERT INTO favorites (user_id, favorites) VALUES (?, ?)",
                     {favorites.user_id, favorites.favorites});
  if (!r) return FailWrap("failed to insert favorites", r.error());
  favorites.id = r->last_insert_id;
  return {};
}

Result<std::vector<model::FavoritesEntity>> FavoritesRepository::FindAll() {
  auto r = List<model::FavoritesEntity>(*db_, "SELECT id, user_id, favorites FROM favorites", {},
                                        ReadFavorites);
  if (!r) return FailWrap("failed to find all favorites", r.error());
  return r;
}

// UserParametersRepository ------------------------------------------------------------------------

Result<std::optional<model::UserParametersEntity>> UserParametersRepository::FindByUserID(
    int64_t user_id) {
  auto r = First(List<model::UserParametersEntity>(
      *db_, "SELECT id, user_id, parameters FROM user_parameters WHERE user_id = ?", {user_id},
      ReadParameters));
  if (!r) return FailWrap("failed to find user parameters", r.error());
  return r;
}

// Works like the favorites save: the owner is fixed at insert, and later saves replace just the
// parameters text.
Status UserParametersRepository::Save(model::UserParametersEntity& parameters) {
  if (parameters.id != 0) {
    VORN_TRY(db_->Exec("UPDATE user_parameters SET parameters = ? WHERE id = ?",
                       {parameters.parameters, parameters.id}));
    return {};
  }
  auto r = db_->Exec("INSERT INTO user_parameters (user_id, parameters) VALUES (?, ?)",
                     {parameters.user_id, parameters.parameters});
  if (!r) return FailWrap("failed to insert user parameters", r.error());
  parameters.id = r->last_insert_id;
  return {};
}

// NotificationRepository --------------------------------------------------------------------------

Result<std::vector<model::NotificationEntity>> NotificationRepository::FindAllUserNotifications(
    int64_t user_id) {
  auto r = List<model::NotificationEntity>(
      *db_, fmt::format("SELECT {} FROM notifications WHERE user_id = ?", kNotificationColumns),
      {user_id}, ReadNotification);
  if (!r) return FailWrap("failed to find user notifications", r.error());
  return r;
}

Result<std::vector<model::NotificationEntity>> NotificationRepository::FindUserNotificationById(
    int64_t user_id, int64_t id) {
  // The user id is part of the condition, so another user's notification gives an empty list, the
  // same as an unknown id.
  auto r = List<model::NotificationEntity>(
      *db_,
      fmt::format("SELECT {} FROM notifications WHERE id = ? AND user_id = ?",
                  kNotificationColumns),
      {id, user_id}, ReadNotification);
  if (!r) return FailWrap("failed to find user notifications by id", r.error());
  return r;
}

// Does not look at the owner; a caller acting for a user compares `user_id` itself or uses
// `FindUserNotificationById`.
Result<std::optional<model::NotificationEntity>> NotificationRepository::FindByID(int64_t id) {
  auto r = First(List<model::NotificationEntity>(
      *db_, fmt::format("SELECT {} FROM notifications WHERE id = ?", kNotificationColumns), {id},
      ReadNotification));
  if (!r) return FailWrap("failed to find notification", r.error());
  return r;
}

// Without an id this adds a notification, and with the id of an existing row it replaces that row.
// Either way the id of the written row ends up in the entity.
Status NotificationRepository::Save(model::NotificationEntity& notification) {
  std::vector<sql::Param> params;
  AppendNotificationValues(notification, &params);
  auto r = db_->Exec(fmt::format("{}{}", kNotificationUpsert, kNotificationRow), params);
  if (!r) return FailWrap("failed to insert notification", r.error());
  notification.id = r->last_insert_id;
  return {};
}

// Despite its name this also inserts: entities without an id become new rows. The input is const,
// so their new ids are not handed back. If an id occurs twice in the list, the later entry wins.
Status NotificationRepository::UpdateAll(
    const std::vector<model::NotificationEntity>& notifications) {
  // An empty list is an error, not a silent success, so callers must check for it beforehand.
  if (notifications.empty()) {
    return FailWrap("failed to update notifications", Error("no notifications to update"));
  }
  // Several statements of bounded size inside one transaction: all rows are written or none.
  Status st = db_->Transaction([&](sql::Conn& conn) -> Status {
    // With 2500 notifications the ranges are 0 to 1000, 1000 to 2000 and 2000 to 2500, the end
    // excluded; a full statement binds 8000 values and the last one 4000.
    for (size_t start = 0; start < notifications.size(); start += kNotificationsPerStatement) {
      size_t end = std::min(notifications.size(), start + kNotificationsPerStatement);
      std::string query(kNotificationUpsert);
      std::vector<sql::Param> params;
      params.reserve((end - start) * 8);
      for (size_t i = start; i < end; ++i) {
        // The separator goes before every row but the first of its statement, so the text never
        // ends in a comma.
        if (i > start) query += ", ";
        query += kNotificationRow;
        AppendNotificationValues(notifications[i], &params);
      }
      // Runs on the connection passed to the callback, which ties it to the open transaction.
      // Returning a failure from here also undoes the batches already written.
      VORN_TRY(conn.Exec(query, params));
    }
    return {};
  });
  if (!st) return FailWrap("failed to update notifications", st.error());
  return {};
}

Status NotificationRepository::Delete(int64_t id) {
  VORN_TRY(db_->Exec("DELETE FROM notifications WHERE id = ?", {id}));
  return {};
}

// ActionsRepository -------------------------------------------------------------------------------

Result<std::vector<model::ActionEntity>> ActionsRepository::FindAllUserActions(int64_t user_id) {
  // `kActionSelect` carries no WHERE of its own, which lets the condition be appended here and
  // lets `FindAll` use it as it stands.
  auto r = List<model::ActionEntity>(*db_, fmt::format("{} WHERE a.user_id = ?", kActionSelect),
                                     {user_id}, ReadAction);
  if (!r) return FailWrap("get user actions", r.error());
  return r;
}

Result<std::vector<model::ActionEntity>> ActionsRepository::FindAll() {
  auto r = List<model::ActionEntity>(*db_, kActionSelect, {}, ReadAction);
  if (!r) return FailWrap("get all actions", r.error());
  return r;
}

// The login in the entity is ignored, since reads take it from the users table. The action is
// const, so the caller does not learn the new id.
Status ActionsRepository::Create(const model::ActionEntity& action) {
  auto r = db_->Exec(
      "INSERT INTO actions (user_id, creation_date, sub_type, type, message_args) "
      "VALUES (?, ?, ?, ?, ?)",
      {action.user_id, action.creation_date, action.sub_type, action.type,
       action.message_args.Value()});
  if (!r) return FailWrap("create action", r.error());
  return {};
}

// ReviewsRepository -------------------------------------------------------------------------------

Status ReviewsRepository::Create(model::ReviewEntity* review) {
  if (review == nullptr) return Fail("review is nil");
  // Fills in the caller's object before the insert, so the date stays set even if the insert
  // fails, and a retry keeps that first time.
  if (review->creation_date.IsZero()) review->creation_date = Time::Now();
  auto r = db_->Exec(
      "INSERT INTO reviews (company, author, creation_date, rate, comment) VALUES (?, ?, ?, ?, ?)",
      {review->company, review->author, review->creation_date, review->rate, review->comment});
  if (!r) return FailWrap("failed to create review", r.error());
  review->id = r->last_insert_id;
  return {};
}

}  // namespace vorn::core::repository
