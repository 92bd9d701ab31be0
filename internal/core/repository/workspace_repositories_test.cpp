/*
 * Runs the workspace repositories against the SQLite database that the base fixture holds in db_,
 * and checks both the records they return and the rows they leave. Rows are read with raw SQL
 * through One and Count, so a mistake shared by a repository's writing and reading side still
 * shows. Several tests expect the first id to be 1 and therefore need empty tables at their start.
 * Error texts are compared word for word, so a changed message in a repository fails here.
 */
#include "internal/core/repository/workspace_repositories.hpp"

#include <future>
#include <thread>

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository {
namespace {

class WorkspaceTest : public RepositoryTest {
 protected:
  // Saves through a repository of its own, so the one under test learns of the new user only
  // through the database's write count. The id in the returned record is the one Save set. The
  // check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  model::UserEntity AddUser(std::string login) {
    UserRepository users(db_);
    model::UserEntity u{0, std::move(login), Time::Now(), R"({"theme":"SYSTEM"})"};
    EXPECT_TRUE(users.Save(u));
    return u;
  }
};

// Keeps the order of the records, so comparing the result also checks how the query sorts.
std::vector<std::string> Logins(const std::vector<model::UserEntity>& users) {
  std::vector<std::string> out;
  for (const auto& u : users) out.push_back(u.login);
  return out;
}

TEST_F(WorkspaceTest, UsersAreFoundByLoginIdAndSearch) {
  UserRepository repo(db_);
  // This lookup leaves a copy saying that there is no such user. The lookup after AddUser must not
  // be answered from it.
  EXPECT_FALSE(repo.FindByLogin("vorn-user")->has_value());
  EXPECT_FALSE(repo.FindByID(1)->has_value());

  model::UserEntity me = AddUser("vorn-user");
  EXPECT_EQ(me.id, 1);
  AddUser("Alice");
  AddUser("bob_2");
  AddUser("Ülla");

  auto found = repo.FindByLogin("vorn-user");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->settings, R"({"theme":"SYSTEM"})");
  EXPECT_EQ((*found)->last_login, me.last_login);
  // Lookup by login is exact in letter case, unlike Search below.
  EXPECT_FALSE(repo.FindByLogin("VORN-USER")->has_value());

  // The order is by bytes: capitals come before small letters, and the UTF-8 form of "Ü" starts
  // with a byte above all ASCII, which puts "Ülla" last.
  EXPECT_EQ(Logins(*repo.FindAll()),
            (std::vector<std::string>{"Alice", "bob_2", "vorn-user", "Ülla"}));
  EXPECT_EQ(Logins(*repo.Search("")), Logins(*repo.FindAll()));
  EXPECT_EQ(Logins(*repo.Search("ALI")), (std::vector<std::string>{"Alice"}));
  // A literal underscore would match "bob_2" alone and give 1.
  EXPECT_EQ(Logins(*repo.Search("_")).size(), 4u);  // "_" is a wildcard, not a literal
  // The database lowers ASCII letters only: a non-ASCII capital in the stored login stays apart.
  EXPECT_TRUE(repo.Search("ülla")->empty());
  EXPECT_EQ(Logins(*repo.Search("LLA")), (std::vector<std::string>{"Ülla"}));

  // Id 0 makes this an insert, so the taken login meets the UNIQUE constraint.
  model::UserEntity dup{0, "Alice", Time::Now(), "{}"};
  auto st = repo.Save(dup);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "failed to insert user: UNIQUE constraint failed: users.login");
}

// A lookup repeated with no write since is answered without the connection: it does not wait
// while another thread holds it. The first write after it makes the next lookup read again.
TEST_F(WorkspaceTest, ARepeatedLookupByLoginWaitsForNoStatement) {
  UserRepository repo(db_);
  model::UserEntity me = AddUser("vorn-user");
  // These two lookups make the copies, one with a record and one without. They come after AddUser
  // because its write would make earlier copies stale.
  ASSERT_TRUE(repo.FindByLogin("vorn-user"));
  ASSERT_TRUE(repo.FindByLogin("nobody"));
  // The holder sets the first promise once it has the connection and then keeps it until the
  // second is set.
  std::promise<void> held, release;
  std::thread holder([&] {
    (void)db_->WithConn([&](sql::Conn&) -> Status {
      held.set_value();
      release.get_future().wait();
      return {};
    });
  });
  // Without this wait the lookups could run before the connection is taken, and the test would
  // prove nothing.
  held.get_future().wait();
  // The async policy matters: a deferred task would not start until get, and wait_for would never
  // report it ready.
  auto found = std::async(std::launch::async, [&] { return repo.FindByLogin("vorn-user"); });
  auto missing = std::async(std::launch::async, [&] { return repo.FindByLogin("nobody"); });
  // The time limit turns a blocked lookup into a failed check instead of a test that hangs.
  const bool answered = found.wait_for(std::chrono::seconds(3)) == std::future_status::ready &&
                        missing.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  // Released and joined before any check: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable ends the process.
  release.set_value();
  holder.join();
  EXPECT_TRUE(answered) << "the lookup waited for the held connection";
  auto user = found.get();
  ASSERT_TRUE(user && user->has_value());
  EXPECT_EQ((*user)->id, me.id);
  EXPECT_FALSE(*missing.get());

  ASSERT_TRUE(repo.UpdateLastLogin(me.id, "2026-04-20T14:03:07+03:00"));
  EXPECT_NE((**repo.FindByLogin("vorn-user")).last_login, me.last_login);
  // Plain SQL past the repository turns both kept answers wrong at once: "vorn-user" is gone and
  // "nobody" now exists.
  ASSERT_TRUE(db_->Exec("UPDATE users SET login = 'nobody'"));
  EXPECT_FALSE(*repo.FindByLogin("vorn-user"));
  EXPECT_EQ((**repo.FindByLogin("nobody")).id, me.id);
}

// Copies of a bounded number of logins: more of them than that are all still found right.
TEST_F(WorkspaceTest, LookupsOfManyLoginsStayRight) {
  UserRepository repo(db_);
  std::vector<int64_t> ids;
  // 3 * 16 = 48 logins.
  for (size_t i = 0; i < 3 * UserRepository::kCachedLogins; ++i) {
    ids.push_back(AddUser("user" + std::to_string(i)).id);
  }
  // At most 16 copies can be left when the second round starts, so at least 32 of its 48 lookups
  // have to read the database again.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < ids.size(); ++i) {
      auto u = repo.FindByLogin("user" + std::to_string(i));
      ASSERT_TRUE(u && u->has_value());
      EXPECT_EQ((*u)->id, ids[i]);
    }
  }
}

TEST_F(WorkspaceTest, LastLoginIsStoredAsGiven) {
  UserRepository repo(db_);
  model::UserEntity me = AddUser("vorn-user");
  ASSERT_TRUE(repo.UpdateLastLogin(me.id, "2026-04-20T14:03:07+03:00"));
  EXPECT_EQ(One("SELECT last_login FROM users"), "2026-04-20T14:03:07+03:00");
  auto back = repo.FindByID(me.id);
  ASSERT_TRUE(back && back->has_value());
  // 14:03:07 at +03:00 is 11:03:07 UTC, which is 1776682987 seconds after the epoch.
  EXPECT_EQ((*back)->last_login.UnixNanos(), 1776682987LL * 1'000'000'000);

  me.settings = "{}";
  me.login = "renamed";
  // The id is set, so this updates the row, login included.
  ASSERT_TRUE(repo.Save(me));
  EXPECT_EQ(One("SELECT login || settings FROM users"), "renamed{}");
  model::UserEntity ghost{42, "ghost", Time::Now(), "{}"};
  EXPECT_TRUE(repo.Save(ghost));  // an update of a missing id changes nothing
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);

  ASSERT_TRUE(db_->Exec("UPDATE users SET last_login = 'yesterday'"));
  auto bad = repo.FindAll();
  ASSERT_FALSE(bad);
  // Only the start of the text is compared: rfind from position 0 gives 0 exactly when the text
  // begins with it.
  EXPECT_EQ(
      bad.error().Text().rfind(
          "failed to find all users: sql: Scan error on column index 2, name \"last_login\": ", 0),
      0u);
}

TEST_F(WorkspaceTest, FavoritesAndParametersOneRowPerUser) {
  FavoritesRepository favs(db_);
  EXPECT_FALSE(favs.FindByUserID(1)->has_value());
  model::FavoritesEntity f{0, 1, "[]"};
  ASSERT_TRUE(favs.Save(f));
  EXPECT_EQ(f.id, 1);
  f.favorites = R"([{"type":"TOPIC"}])";
  // Save set the id to 1 above, so this call updates where the first one inserted.
  ASSERT_TRUE(favs.Save(f));
  EXPECT_EQ((*favs.FindByUserID(1))->favorites, R"([{"type":"TOPIC"}])");
  // A new record for the same user is an insert again and is refused, since user_id is unique.
  model::FavoritesEntity second{0, 1, "[]"};
  auto st = favs.Save(second);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "failed to insert favorites: UNIQUE constraint failed: favorites.user_id");
  EXPECT_EQ(favs.FindAll()->size(), 1u);

  UserParametersRepository params(db_);
  EXPECT_FALSE(params.FindByUserID(1)->has_value());
  model::UserParametersEntity p{0, 1, "[]"};
  ASSERT_TRUE(params.Save(p));
  p.parameters = R"([{"key":"k"}])";
  ASSERT_TRUE(params.Save(p));
  EXPECT_EQ((*params.FindByUserID(1))->parameters, R"([{"key":"k"}])");
  model::UserParametersEntity again{0, 1, "[]"};
  EXPECT_EQ(params.Save(again).error().Text(),
            "failed to insert user parameters: UNIQUE constraint failed: user_parameters.user_id");
}

// Leaves the id absent, so Save inserts the record unless the test sets one.
model::NotificationEntity Note(int64_t user, std::string sub_type, bool unread = true) {
  model::NotificationEntity n;
  n.user_id = user;
  n.sender = "VoRN";
  n.sent_date = Time::Now();
  n.unread = unread;
  n.type = "BROKER";
  n.sub_type = std::move(sub_type);
  n.message_args = model::StringMap{{"brokerName", "k"}};
  return n;
}

TEST_F(WorkspaceTest, NotificationsInsertOrReplace) {
  NotificationRepository repo(db_);
  EXPECT_FALSE(repo.FindByID(1)->has_value());
  model::NotificationEntity n = Note(1, "MESSAGES_SENT");
  ASSERT_TRUE(repo.Save(n));
  ASSERT_EQ(n.id, 1);
  n.unread = false;
  ASSERT_TRUE(repo.Save(n));
  EXPECT_EQ(n.id, 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications"), 1);
  auto stored = repo.FindByID(1);
  ASSERT_TRUE(stored && stored->has_value());
  EXPECT_FALSE((*stored)->unread);
  EXPECT_EQ((*stored)->message_args.Get("brokerName"), "k");
  EXPECT_EQ((*stored)->sent_date, n.sent_date);

  model::NotificationEntity other = Note(2, "MESSAGES_FAILED");
  ASSERT_TRUE(repo.Save(other));
  EXPECT_EQ(repo.FindAllUserNotifications(1)->size(), 1u);
  // The id exists but belongs to user 2; both values have to match.
  EXPECT_EQ(repo.FindUserNotificationById(1, other.id.value())->size(), 0u);
  EXPECT_EQ(repo.FindUserNotificationById(2, other.id.value())->size(), 1u);

  // Without arguments the row takes the column default: the replace conflict rule fills a NULL in
  // a NOT NULL column that has a default.
  model::NotificationEntity bare = Note(1, "MESSAGES_SENT");
  bare.message_args = model::JSONMap();
  ASSERT_TRUE(repo.Save(bare));
  EXPECT_EQ(One("SELECT message_args FROM notifications WHERE id = ?", {*bare.id}), "{}");

  ASSERT_TRUE(repo.Delete(*other.id));
  ASSERT_TRUE(repo.Delete(*other.id));  // no check whether a row existed
  EXPECT_FALSE(repo.FindByID(*other.id)->has_value());
}

TEST_F(WorkspaceTest, UpdateAllWritesEveryRowOrNone) {
  NotificationRepository repo(db_);
  auto empty = repo.UpdateAll({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Text(), "failed to update notifications: no notifications to update");

  // More rows than one statement may carry.
  std::vector<model::NotificationEntity> many;
  for (int i = 0; i < 5000; ++i) {
    model::NotificationEntity n = Note(1, "MESSAGES_SENT");
    // None of these ids is stored yet, so the first UpdateAll creates the rows and the later ones
    // replace them.
    n.id = i + 1;
    many.push_back(std::move(n));
  }
  ASSERT_TRUE(repo.UpdateAll(many));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE unread = 1"), 5000);
  for (auto& n : many) n.unread = false;
  // Only the last row gets another user, which shows that the final chunk is written with its own
  // values.
  many.back().user_id = 7;
  ASSERT_TRUE(repo.UpdateAll(many));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE unread = 0"), 5000);
  EXPECT_EQ(Count("SELECT user_id FROM notifications WHERE id = 5000"), 7);

  // A failing row in a later chunk leaves the earlier chunks unwritten too.
  for (auto& n : many) n.unread = true;
  // In SQLite, ABORT undoes only the statement that failed. The statements before it can vanish
  // only because the whole call is one transaction.
  ASSERT_TRUE(
      db_->Exec("CREATE TRIGGER refuse BEFORE INSERT ON notifications "
                "WHEN NEW.id = 4999 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto st = repo.UpdateAll(many);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "failed to update notifications: refused");
  // The rows were all read before the call, so a single unread one would come from a chunk that
  // was kept.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE unread = 1"), 0);
}

TEST_F(WorkspaceTest, ActionsCarryTheirUsersLogin) {
  model::UserEntity me = AddUser("vorn-user");
  ActionsRepository repo(db_);
  model::ActionEntity a;
  a.user_id = me.id;
  a.creation_date = Time::Now();
  a.sub_type = "CREATE_BROKER";
  a.type = "BROKER";
  a.message_args = model::StringMap{{"name", "k"}};
  ASSERT_TRUE(repo.Create(a));
  model::ActionEntity orphan = a;
  orphan.user_id = 99;
  orphan.message_args = model::ActionArgs();
  // Storing an action does not require its user to exist; the reads below leave it out.
  ASSERT_TRUE(repo.Create(orphan));
  EXPECT_EQ(One("SELECT message_args FROM actions WHERE user_id = 99"), "{}");

  auto all = repo.FindAll();
  ASSERT_TRUE(all);
  // The table holds two actions by now, and the one of user 99 has no login to carry.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ(all->front().login, "vorn-user");
  EXPECT_EQ(all->front().message_args.Get("name"), "k");
  EXPECT_EQ(all->front().creation_date, a.creation_date);
  EXPECT_EQ(repo.FindAllUserActions(me.id)->size(), 1u);
  EXPECT_TRUE(repo.FindAllUserActions(99)->empty());
}

TEST_F(WorkspaceTest, ReviewsFillTheirCreationDate) {
  ReviewsRepository repo(db_);
  EXPECT_EQ(repo.Create(nullptr).error().Text(), "review is nil");
  model::ReviewEntity r{0, "", "me", Time{}, "5", "nice"};
  Time before = Time::Now();
  ASSERT_TRUE(repo.Create(&r));
  EXPECT_EQ(r.id, 1);
  // The time is taken inside Create, so it can only be compared with one read just before.
  EXPECT_GE(r.creation_date.UnixNanos(), before.UnixNanos());
  EXPECT_EQ(One("SELECT creation_date FROM reviews"), FormatStoredTime(r.creation_date));
  // The filled-in date carries the local offset, not UTC.
  EXPECT_EQ(r.creation_date.offset_seconds, Time::Now().offset_seconds);

  // 1'000'000'000 ns is one second after the epoch: a date that is set is stored unchanged.
  model::ReviewEntity given{0, "c", "a", Time::FromUnixNanos(1'000'000'000), "1", "x"};
  ASSERT_TRUE(repo.Create(&given));
  EXPECT_EQ(One("SELECT creation_date FROM reviews WHERE id = 2"), "1970-01-01 00:00:01 +0000 UTC");
}

}  // namespace
}  // namespace vorn::core::repository
