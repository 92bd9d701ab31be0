/*
 * Tests the notification service against the database of the repository fixture, with three saved
 * users. The fixture wires the service to a repository that can fail for one receiver, a user
 * service whose current user a test can switch, and a log sink kept in memory. Pushes land in
 * inboxes during the send itself, so a test can look into an inbox right after the call returns.
 * Stored rows are checked with direct SQL.
 */
#include "internal/core/service/notification/service.hpp"

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::notification {
namespace {

using namespace std::chrono_literals;
using Types = std::vector<models::NotificationType>;

// Collects log output in one string. Lines are appended as they come, so tests search for a part
// of the text instead of comparing whole lines.
class Lines : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    text_.append(line);
  }
  std::string Text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// User service over the real user table. `current` picks who is logged in, which lets one test act
// as several users in turn.
class Users : public UserService {
 public:
  explicit Users(std::shared_ptr<sql::Database> db) : repo_(std::move(db)) {}
  Result<model::UserEntity> GetUser() override {
    auto r = repo_.FindByID(current);
    // Two separate failures: the query itself went wrong, or it worked and found no such user.
    if (!r) return Fail(r.error());
    if (!*r) return Fail("user not found");
    return **r;
  }
  Result<std::vector<model::UserEntity>> GetAllUsers(std::string_view search) override {
    return repo_.Search(search);
  }
  // Atomic because the service may ask for the current user in another thread than the one that
  // sets it.
  std::atomic<int64_t> current{1};

 private:
  repository::UserRepository repo_;
};

// Fails every save for one receiver.
class FlakyRepository : public repository::NotificationRepository {
 public:
  using NotificationRepository::NotificationRepository;
  // Refuses before calling the base class, so a failed save leaves no row behind.
  Status Save(model::NotificationEntity& n) override {
    if (n.user_id == failing_user) return Fail("disk full");
    return NotificationRepository::Save(n);
  }
  // The default of -1 matches none of the users the tests send to, so saves go through until a
  // test sets it.
  int64_t failing_user = -1;
};

// The events pushed to one subscriber, in order.
template <class P>
class Inbox {
 public:
  // The returned function holds a bare `this`, and the subscription does not own the inbox. The
  // inbox must therefore outlive the last push to it; the tests keep it in a shared_ptr.
  Push<P> Receiver() {
    return [this](const P& p) {
      std::lock_guard lk(mu_);
      items_.push_back(p);
    };
  }
  // Does not wait: an empty inbox gives nullopt at once. That is enough to show that no event
  // came, since a push happens before the send returns.
  std::optional<P> TryTake() {
    std::lock_guard lk(mu_);
    if (items_.empty()) return std::nullopt;
    P p = std::move(items_.front());
    items_.pop_front();
    return p;
  }

 private:
  std::mutex mu_;
  std::deque<P> items_;
};

class NotificationServiceTest : public repository::RepositoryTest {
 protected:
  // Saves the users first, then builds the service and sets its user service, without which
  // listing and global sends fail.
  void SetUp() override {
    RepositoryTest::SetUp();
    repository::UserRepository users(db_);
    // The tests rely on this order: alice, bob and carol are users 1, 2 and 3, and that is also
    // their login order, which a global send follows.
    for (const char* login : {"alice", "bob", "carol"}) {
      model::UserEntity u{0, login, Time::Now(), "{}"};
      ASSERT_TRUE(users.Save(u));
    }
    lines_ = std::make_shared<Lines>();
    logger_ = std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kConsole, lines_);
    repo_ = std::make_shared<FlakyRepository>(db_);
    users_ = std::make_shared<Users>(db_);
    service_ = std::make_unique<Service>(stop_.get_token(), repo_, logger_.get());
    service_->SetUserService(users_);
  }
  // Destroys the service while its repository, logger and user service still exist, and before the
  // base fixture cleans up.
  void TearDown() override {
    service_.reset();
    RepositoryTest::TearDown();
  }

  // A receiver with only its id filled in, as the id is all that a send reads from it.
  model::UserEntity User(int64_t id) { return {id, "", Time::Now(), "{}"}; }

  std::shared_ptr<Inbox<models::NotificationPushPayload>> OnNotifications(std::stop_token ctx,
                                                                          int64_t user) {
    auto in = std::make_shared<Inbox<models::NotificationPushPayload>>();
    service_->SubscribeOnNotifications(std::move(ctx), user, in->Receiver());
    return in;
  }
  std::shared_ptr<Inbox<models::BrokerStatusPayload>> OnBrokers(std::stop_token ctx, int64_t user) {
    auto in = std::make_shared<Inbox<models::BrokerStatusPayload>>();
    service_->SubscribeOnBrokers(std::move(ctx), user, in->Receiver());
    return in;
  }

  // Stores a notification of user 1 directly, with the given date.
  int64_t Store(std::string sender, model::StringMap args, int64_t unix_seconds, bool unread = true,
                std::string type = "BROKERS", int64_t user_id = 1) {
    model::NotificationEntity n;
    n.user_id = user_id;
    n.sender = std::move(sender);
    // Takes whole seconds and stores nanoseconds: 1000 becomes 1'000'000'000'000.
    n.sent_date = Time::FromUnixNanos(unix_seconds * 1'000'000'000);
    n.unread = unread;
    n.type = std::move(type);
    // Fixed whatever the type and arguments are. Saving directly skips the service's check of
    // arguments against the sub-type, so any combination can be stored.
    n.sub_type = "NEW_BROKER_CREATED";
    n.message_args = model::JSONMap(std::move(args));
    EXPECT_TRUE(repo_->Save(n));
    return *n.id;
  }

  // Returns the ids in the order the service gave them, so comparing with a list checks the
  // sorting along with the filters. A failed call is reported and gives an empty list.
  std::vector<int64_t> Ids(const GetNotificationsParams& p) {
    auto r = service_->GetNotifications(p);
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<int64_t> out;
    if (r) {
      for (const auto& n : *r) out.push_back(n.id.value_or(-1));
    }
    return out;
  }

  // The service context. No test here ends it, so pushes stay switched on throughout.
  std::stop_source stop_;
  std::shared_ptr<Lines> lines_;
  std::unique_ptr<log::Logger> logger_;
  std::shared_ptr<FlakyRepository> repo_;
  std::shared_ptr<Users> users_;
  std::unique_ptr<Service> service_;
};

// Runs each case through a send and compares either the stored row or the error text. A refused
// send must leave the table empty.
TEST_F(NotificationServiceTest, SendStoresTypeArgumentsAndSender) {
  struct Case {
    const char* sub_type;
    std::optional<std::string> sender;
    std::vector<std::string> values;
    std::string error;  // "" when stored
    std::string type;
    std::string args;
    std::string sender_stored;
  };
  // The second case shows the pairing: bob, c and hi go to login, collectionName and comment,
  // while the expected JSON lists the keys alphabetically. It also shows that an empty sender
  // stays empty, where an absent one becomes VoRN. The last two cases give one value for no keys
  // and two values for three keys.
  const Case cases[] = {
      {"ETCD_KEY_UPDATED", std::nullopt, {"etcd-1", "/a"}, "", "KEYS",
       R"({"brokerName":"etcd-1","keyName":"/a"})", "VoRN"},
      {"COLLECTION_SEND", "", {"bob", "c", "hi"}, "", "OTHER",
       R"({"collectionName":"c","comment":"hi","login":"bob"})", ""},
      {"SOMETHING_NEW", "me", {}, "", "OTHER", "{}", "me"},
      {"SOMETHING_NEW", "me", {"x"}, "Message args keys size not equal values size", "", "", ""},
      {"MESSAGES_SENT", "me", {"k", "3"}, "Message args keys size not equal values size", "", "",
       ""},
  };
  for (const auto& c : cases) {
    // Clears the rows of the previous case, so that the queries below see only the current one.
    ASSERT_TRUE(db_->Exec("DELETE FROM notifications"));
    auto st = service_->SendNotification(c.sender, User(2), c.sub_type, c.values);
    if (!c.error.empty()) {
      ASSERT_FALSE(st) << c.sub_type;
      EXPECT_EQ(st.error().Text(), c.error);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications"), 0) << c.sub_type;
      continue;
    }
    ASSERT_TRUE(st) << st.error().Text();
    // Folds the row into one string. The fixed end |1|2 means unread and receiver 2, as nobody is
    // subscribed in this test.
    EXPECT_EQ(One("SELECT type || '|' || message_args || '|' || sender || '|' || unread || '|' || "
                  "user_id FROM notifications"),
              c.type + "|" + c.args + "|" + c.sender_stored + "|1|2")
        << c.sub_type;
  }
  // COLLECTION_SEND has argument keys but no type, so it is stored, and the fallback to OTHER
  // leaves this warning.
  EXPECT_NE(lines_->Text().find("Unable correctly to define NotificationType for given "
                                "Notification Sub Type COLLECTION_SEND. OTHER will be used."),
            std::string::npos);
}

// Two subscriptions of one user must both get the event, and the row must then be stored as read.
TEST_F(NotificationServiceTest, LiveSubscribersGetTheNotificationStoredAsRead) {
  std::stop_source sub1, sub2;
  auto a = OnNotifications(sub1.get_token(), 2);
  auto b = OnNotifications(sub2.get_token(), 2);
  ASSERT_TRUE(service_->SendNotification(std::nullopt, User(2), "ETCD_KEY_DELETED", {"e", "/k"}));
  for (auto& ch : {a, b}) {
    auto p = ch->TryTake();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->notification_sub_type, "ETCD_KEY_DELETED");
    EXPECT_EQ(p->notification_type, "KEYS");
    EXPECT_EQ(p->sender, "VoRN");
    EXPECT_EQ(p->message_args.at("keyName"), "/k");
    // The payload is built after the save, so it already carries the id of the stored row.
    EXPECT_GT(p->notification_id, 0);
  }
  // Without a live subscription: stored unread, pushed nowhere.
  ASSERT_TRUE(service_->SendNotification(std::nullopt, User(3), "ETCD_KEY_DELETED", {"e", "/k"}));
  // Reads as user:unread. User 2 had live subscriptions and got 0; user 3 had none and got 1.
  EXPECT_EQ(One("SELECT group_concat(user_id || ':' || unread) FROM notifications"), "2:0,3:1");
  EXPECT_FALSE(a->TryTake());

  // Ending one subscription removes it only.
  sub1.request_stop();
  // No wait is needed: request_stop runs the end callback in this thread before it returns.
  EXPECT_EQ(service_->NotificationChannels(2), 1u);
  ASSERT_TRUE(service_->SendNotification(std::nullopt, User(2), "ETCD_KEY_DELETED", {"e", "/x"}));
  EXPECT_TRUE(b->TryTake());
  EXPECT_FALSE(a->TryTake());
  sub2.request_stop();
  EXPECT_EQ(service_->NotificationChannels(2), 0u);
}

TEST_F(NotificationServiceTest, APushHoldsNoLockOfTheService) {
  // A push may subscribe and end subscriptions itself: the delivery holds no lock while it
  // hands over, so neither waits for the other.
  std::stop_source sub, other;
  std::vector<std::string> got;
  auto later = std::make_shared<Inbox<models::NotificationPushPayload>>();
  service_->SubscribeOnNotifications(
      sub.get_token(), 2, [&](const models::NotificationPushPayload& p) {
        // Recorded first, so `got` shows which events reached this subscription before it ended
        // itself.
        got.push_back(p.message_args.at("scenarioName"));
        // Needs the map's lock exclusively, so it would block here if the delivery still held it,
        // even shared.
        service_->SubscribeOnNotifications(other.get_token(), 2, later->Receiver());
        // Ends the subscription whose push is running at this moment. The delivery's own copy of
        // the list keeps that subscriber alive until the push has returned.
        sub.request_stop();
      });
  auto sender = std::async(std::launch::async, [&] {
    EXPECT_TRUE(service_->SendNotification(std::nullopt, User(2), "SCENARIO_DONE", {"s1"}));
    EXPECT_TRUE(service_->SendNotification(std::nullopt, User(2), "SCENARIO_DONE", {"s2"}));
  });
  ASSERT_EQ(sender.wait_for(5s), std::future_status::ready);
  // The ended subscription got nothing after its end; the one it added got the second.
  EXPECT_EQ(got, std::vector<std::string>{"s1"});
  // The first send had copied its list before this inbox was subscribed, so s1 is not in it and s2
  // comes out first.
  EXPECT_EQ(later->TryTake()->message_args.at("scenarioName"), "s2");
  // The first push added one subscription and ended its own, so one is left for user 2.
  EXPECT_EQ(service_->NotificationChannels(2), 1u);
  other.request_stop();
  EXPECT_EQ(service_->NotificationChannels(2), 0u);
}

// Four rows of user 1, dated 1000, 1500, 2000 and 3000 seconds, are listed under different
// filters. They are not stored in date order, so the result shows real sorting.
TEST_F(NotificationServiceTest, ListFiltersAndSorts) {
  int64_t old = Store("Broker Watch", {{"brokerName", "Kafka-PROD"}}, 1000, true, "BROKERS");
  int64_t mid = Store("vorn", {{"keyName", "/app/config"}}, 2000, false, "KEYS");
  int64_t recent = Store("vorn", {{"scenarioName", "Nightly"}}, 3000, true, "SCENARIOS");
  Store("vorn", {}, 1500, true, "KEYS", 2);  // another user's
  // User 3 has no rows, so an unfiltered list must be empty although others have some.
  users_->current = 3;
  EXPECT_TRUE(Ids({}).empty());
  users_->current = 1;
  int64_t fourth = Store("x", {}, 1500, false, "OTHER");

  // The extra nanoseconds place a bound just beside a stored date.
  auto at = [](int64_t s, int64_t ns = 0) { return Time::FromUnixNanos(s * 1'000'000'000 + ns); };
  struct Case {
    const char* name;
    GetNotificationsParams p;
    std::vector<int64_t> ids;
  };
  // With no filter the order is 3000, 2000, 1500, 1000. In the date cases, the bounds 2000 and
  // 3000 keep both rows that lie exactly on them; moving each bound inwards by one nanosecond
  // drops both.
  const std::vector<Case> cases = {
      {"newest first by default", {}, {recent, mid, fourth, old}},
      {"oldest first", {.oldest_first = true}, {old, fourth, mid, recent}},
      {"search in sender, any case", {.search = "WATCH"}, {old}},
      {"search in argument values", {.search = "prod"}, {old}},
      {"argument keys are not searched", {.search = "brokername"}, {}},
      {"unread only", {.unread_only = true}, {recent, old}},
      {"types", {.types = Types{"KEYS", "SCENARIOS"}}, {recent, mid}},
      {"empty types do not filter", {.types = Types{}}, {recent, mid, fourth, old}},
      {"types match exactly", {.types = Types{"keys"}}, {}},
      {"dates are inclusive", {.from_date = at(2000), .to_date = at(3000)}, {recent, mid}},
      {"one nanosecond past", {.from_date = at(2000, 1), .to_date = at(3000, -1)}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Ids(c.p), c.ids) << c.name;

  auto dto = service_->GetNotifications({.search = "nightly"});
  ASSERT_TRUE(dto && dto->size() == 1);
  const auto& d = (*dto)[0];
  EXPECT_EQ(d.sent_date->UnixNanos(), at(3000).UnixNanos());
  // The sub-type is the fixed one from Store while the type is SCENARIOS, so this shows that each
  // is copied from its own column.
  EXPECT_EQ(d.sub_type, "NEW_BROKER_CREATED");
  EXPECT_EQ(d.type, "SCENARIOS");
  EXPECT_EQ(d.sender, "vorn");
  EXPECT_EQ(d.unread, true);
  EXPECT_EQ(d.message_args->at("scenarioName"), "Nightly");
}

// Walks one row through every state change and checks the refusals on the way.
TEST_F(NotificationServiceTest, ReadUnreadAndDeleteCheckFirst) {
  int64_t id = Store("s", {}, 1000, true);
  users_->current = 2;
  // The row is unread and belongs to user 1. Marking it unread as user 2 still gives Forbidden and
  // not "already unread", which shows that the owner is checked before the state.
  for (auto op : {&Service::MarkAsReadById, &Service::MarkAsUnreadById,
                  &Service::DeleteNotificationById}) {
    auto st = (service_.get()->*op)(id);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), "Forbidden");
  }
  users_->current = 1;
  EXPECT_EQ(service_->MarkAsUnreadById(id).error().Text(), "Notification already unread");
  ASSERT_TRUE(service_->MarkAsReadById(id));
  EXPECT_EQ(service_->MarkAsReadById(id).error().Text(), "Notification already read");
  ASSERT_TRUE(service_->MarkAsUnreadById(id));
  // There is only one row, so this reads its flag: back to 1 after being read and marked unread
  // again.
  EXPECT_EQ(Count("SELECT unread FROM notifications"), 1);
  EXPECT_TRUE(service_->MarkAsReadById(9999).error().Is(kErrNotificationNotFound));

  // Makes two unread rows, so that ReadAll has more than one to change.
  Store("t", {}, 1001, true);
  ASSERT_TRUE(service_->ReadAll());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE unread = 1"), 0);
  ASSERT_TRUE(service_->DeleteNotificationById(id));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications"), 1);

  // Nothing unread (all read, or no notifications at all): nothing to write, and a success.
  ASSERT_TRUE(service_->ReadAll());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE unread = 0"), 1);
  users_->current = 3;
  EXPECT_TRUE(service_->ReadAll());
}

// Bob's save fails: alice's row from before stays, and carol, who comes after him, is not reached.
TEST_F(NotificationServiceTest, GlobalSendStopsAtTheFirstFailure) {
  repo_->failing_user = 2;
  auto st = service_->SendGlobalNotification("ops", "SCENARIO_TIMEOUT", {"s"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "disk full");
  EXPECT_EQ(One("SELECT group_concat(user_id) FROM notifications"), "1");
}

TEST_F(NotificationServiceTest, BrokerAndScenarioStatusEvents) {
  std::stop_source s1, s2;
  auto b1 = OnBrokers(s1.get_token(), 1);
  auto b2 = OnBrokers(s2.get_token(), 2);
  // Stores one row for each of the three users, but pushes one event to each subscription. No
  // previous status and an empty error text must both be absent from the payload.
  service_->SendBrokerStatusNotification("kafka-1", "KAFKA", std::nullopt, "ERROR", true, "");
  EXPECT_EQ(One("SELECT group_concat(sub_type || ' ' || message_args, ';') FROM notifications"),
            "BROKER_AUTO_DISABLED {\"brokerName\":\"kafka-1\",\"brokerType\":\"KAFKA\"};"
            "BROKER_AUTO_DISABLED {\"brokerName\":\"kafka-1\",\"brokerType\":\"KAFKA\"};"
            "BROKER_AUTO_DISABLED {\"brokerName\":\"kafka-1\",\"brokerType\":\"KAFKA\"}");
  for (auto& ch : {b1, b2}) {
    auto p = ch->TryTake();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->auto_disabled, true);
    EXPECT_EQ(p->status, "ERROR");
    EXPECT_FALSE(p->error_message);
    EXPECT_FALSE(p->previous_status);
  }
  service_->SendBrokerStatusNotification("kafka-1", "KAFKA", "RUNNING", "ERROR", false, "down");
  // Only the first inbox is looked at here; both subscriptions were already covered above.
  auto p = b1->TryTake();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->auto_disabled, false);
  EXPECT_EQ(p->error_message, "down");
  EXPECT_EQ(p->previous_status, "RUNNING");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications WHERE sub_type = 'BROKER_STATUS_CHANGED'"), 3);

  std::stop_source s3;
  auto sc = std::make_shared<Inbox<models::ScenarioStatusPayload>>();
  service_->SubscribeOnScenarios(s3.get_token(), 1, sc->Receiver());
  // Empties the table so that the count below can show that the status CREATED stores no row.
  ASSERT_TRUE(db_->Exec("DELETE FROM notifications"));
  service_->SendScenarioStatusNotification(7, "nightly", "CREATED", "UNKNOWN", "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM notifications"), 0);
  // The event arrives all the same, as scenario pushes do not depend on whether a row was stored.
  auto e = sc->TryTake();
  ASSERT_TRUE(e);
  // Here the empty error text is present as an empty string, unlike in the broker event.
  EXPECT_EQ(e->error_message, "");
  EXPECT_EQ(e->previous_status, "UNKNOWN");
  EXPECT_EQ(e->scenario_id, 7);
  service_->SendScenarioStatusNotification(7, "nightly", "ERROR", "RUNNING", "boom");
  // One row is enough to look at, since the three users get the same arguments. The error message
  // is stored under `errors`.
  EXPECT_EQ(One("SELECT message_args FROM notifications LIMIT 1"),
            R"({"errors":"boom","scenarioName":"nightly"})");
  // Ends the subscriptions while the inboxes they push to still exist.
  s1.request_stop();
  s2.request_stop();
  s3.request_stop();
}

}  // namespace
}  // namespace vorn::core::notification
