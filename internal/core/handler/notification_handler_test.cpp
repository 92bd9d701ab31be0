/*
 * Tests the notification handler with a real service and repository over the test database,
 * replacing only the user service. Some tests call the handler directly and look into the typed
 * response; others send requests through the generated routes and compare status and exact body.
 * Fill saves notifications with rising sent dates, which makes the expected order easy to work
 * out. The tests act as user 1, and user 2 is there to own a notification that user 1 must not
 * delete.
 */
#include "internal/core/handler/notification_handler.hpp"

#include <limits>

#include "internal/common/composite.gen.hpp"
#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/workspace_operations.gen.hpp"

namespace vorn::core::handler {
namespace {

// Stands in for the login: the current user is whichever id is set here, read from the database on
// each call.
class CurrentUser : public notification::UserService {
 public:
  explicit CurrentUser(std::shared_ptr<sql::Database> db) : repo_(std::move(db)) {}
  Result<model::UserEntity> GetUser() override {
    auto r = repo_.FindByID(current);
    if (!r) return Fail(r.error());
    // The lookup can succeed and still find nobody, so the inner value is checked apart from the
    // error.
    if (!*r) return Fail("user not found");
    return **r;
  }
  Result<std::vector<model::UserEntity>> GetAllUsers(std::string_view s) override {
    return repo_.Search(s);
  }
  int64_t current = 1;

 private:
  repository::UserRepository repo_;
};

class NotificationHandlerTest : public repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repository::UserRepository users(db_);
    // The order matters: alice is saved first and is user 1, the default of both the current user
    // and Fill.
    for (const char* login : {"alice", "bob"}) {
      model::UserEntity u{0, login, Time::Now(), "{}"};
      ASSERT_TRUE(users.Save(u));
    }
    repo_ = std::make_shared<repository::NotificationRepository>(db_);
    users_ = std::make_shared<CurrentUser>(db_);
    service_ = std::make_shared<notification::Service>(std::stop_token(), repo_, nullptr);
    service_->SetUserService(users_);
    handler_ = std::make_shared<NotificationHandler>(service_);
    // The generated route table over the composite, as the service serves it.
    composite_.notification_handler = handler_;
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
  }

  // `count` notifications of user 1, the i-th sent at second 1000 + i, unread when `unread`.
  void Fill(int count, bool unread = true, int64_t user_id = 1) {
    for (int i = 0; i < count; ++i) {
      model::NotificationEntity n;
      n.user_id = user_id;
      n.sender = "s<&>";
      // The extra 500 nanoseconds show that fractions survive storage: entry 0 is sent at second
      // 1000 and is written as 00:16:40.0000005Z.
      n.sent_date = Time::FromUnixNanos((1000 + i) * 1'000'000'000LL + 500);
      n.unread = unread;
      n.type = "KEYS";
      n.sub_type = "ETCD_KEY_UPDATED";
      n.message_args = model::JSONMap({{"keyName", "/k" + std::to_string(i)}, {"brokerName", "e"}});
      ASSERT_TRUE(repo_->Save(n));
    }
  }

  // Unlike the shared test helper it keeps the line feed that ends a JSON body, so expected bodies
  // here include it.
  http::Response Call(const std::string& method, const std::string& target) {
    http::Request r;
    r.method = method;
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    http::Context c(std::move(r));
    app_.Serve(c);
    return c.Resp();
  }

  std::shared_ptr<repository::NotificationRepository> repo_;
  std::shared_ptr<CurrentUser> users_;
  std::shared_ptr<notification::Service> service_;
  std::shared_ptr<NotificationHandler> handler_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  http::App app_;
};

TEST_F(NotificationHandlerTest, PagesOfTheList) {
  Fill(25);
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t size;
    int64_t page_count;
    int first_key;  // the i of the first entry's key "/k<i>" (newest first)
  };
  // The 25 entries run from i = 24 down to 0. With 7 per page the first page takes 24 to 18, so
  // page 2 starts at 17, and 25 entries need 4 pages. The largest 64-bit values check that working
  // out the start of a page does not overflow. A first key of -1 marks an empty page.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 10, 3, 24},
      {3, 10, 5, 3, 4},
      {4, 10, 0, 3, -1},
      {0, 10, 10, 3, 24},
      {-2, 10, 10, 3, 24},
      {1, 0, 10, 3, 24},  // a perPage below 1 counts as the default
      {2, 7, 7, 4, 17},
      {std::numeric_limits<int64_t>::max(), 10, 0, 3, -1},
      {1, std::numeric_limits<int64_t>::max(), 25, 1, 24},
      {2, std::numeric_limits<int64_t>::max(), 0, 1, -1},
  };
  for (const auto& c : cases) {
    api::GetNotificationsRequestObject request;
    request.params.page = c.page;
    request.params.per_page = c.per_page;
    auto reply = handler_->GetNotifications({}, request);
    ASSERT_FALSE(reply.error()) << reply.error()->Text();
    // The reply holds the response through its base type, so the cast also checks that the 200
    // variant was chosen.
    auto* r = dynamic_cast<const api::GetNotifications200JSONResponse*>(reply.object().get());
    ASSERT_TRUE(r && r->notifications);
    EXPECT_EQ(r->notifications->size(), c.size) << c.page.value_or(-99);
    EXPECT_EQ(r->page_count, c.page_count);
    if (c.first_key >= 0 && !r->notifications->empty()) {
      EXPECT_EQ((*r->notifications)[0].message_args->at("keyName"),
                "/k" + std::to_string(c.first_key));
    }
  }
}

TEST_F(NotificationHandlerTest, UnreadGivesTheTenNewest) {
  auto none = Call("GET", "/core/notifications/unread");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "[]\n");
  // Both calls number from 0, so the three read entries share their dates with the three oldest
  // unread ones. The ten newest unread are /k11 down to /k2, and the read /k2 has the same date as
  // the last of them, hence the check that the last entry is unread.
  Fill(3, false);
  Fill(12, true);
  auto reply = handler_->GetUnreadNotifications({}, {});
  ASSERT_FALSE(reply.error());
  auto* unread = dynamic_cast<const api::GetUnreadNotifications200JSONResponse*>(reply.object().get());
  ASSERT_TRUE(unread && unread->value);
  const auto& r = *unread->value;
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r.front().message_args->at("keyName"), "/k11");
  EXPECT_EQ(r.back().unread, true);
}

TEST_F(NotificationHandlerTest, RoutesAnswerAsTheApiWrites) {
  auto empty = Call("GET", "/core/notifications");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"notifications\":[],\"pageCount\":0}\n");
  EXPECT_EQ(empty.headers.Get("Content-Type"), "application/json");

  Fill(1);
  // Types may be repeated, and the search text is percent-decoded to /k0 before it is matched.
  auto one = Call("GET", "/core/notifications?types=KEYS&types=REST&search=%2Fk0&oldestFirst=true");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body,
            "{\"notifications\":[{\"id\":1,\"messageArgs\":{\"brokerName\":\"e\",\"keyName\":\"/k0\"},"
            "\"sender\":\"s\\u003c\\u0026\\u003e\",\"sentDate\":\"1970-01-01T00:16:40.0000005Z\","
            "\"subType\":\"ETCD_KEY_UPDATED\",\"type\":\"KEYS\",\"unread\":true}],\"pageCount\":1}\n");

  struct Case {
    const char* method;
    const char* target;
    int status;
    std::string body;
  };
  // The cases run in order on the same notification, which starts out unread: marking it unread
  // fails, marking it read works once and fails the second time, and deleting it works once.
  // Reordering them changes the expected answers.
  const Case cases[] = {
      {"GET", "/core/notifications?page=x", 400,
       "{\"message\":\"Invalid format for parameter page: error binding string parameter: "
       "strconv.ParseInt: parsing \\\"x\\\": invalid syntax\"}\n"},
      {"GET", "/core/notifications?unreadOnly=yes", 400,
       "{\"message\":\"Invalid format for parameter unreadOnly: error binding string parameter: "
       "strconv.ParseBool: parsing \\\"yes\\\": invalid syntax\"}\n"},
      {"PUT", "/core/notifications/read/abc", 400,
       "{\"message\":\"Invalid format for parameter id: error binding string parameter: "
       "strconv.ParseInt: parsing \\\"abc\\\": invalid syntax\"}\n"},
      {"PUT", "/core/notifications/unread/1", 400,
       "{\"message\":\"Notification already unread\"}\n"},
      {"PUT", "/core/notifications/read/1", 200, ""},
      {"PUT", "/core/notifications/read/1", 400, "{\"message\":\"Notification already read\"}\n"},
      {"PUT", "/core/notifications/unread/1", 200, ""},
      {"PUT", "/core/notifications/read", 200, ""},
      {"DELETE", "/core/notifications/1", 200, ""},
      {"DELETE", "/core/notifications/1", 400, "{\"message\":\"notification not found\"}\n"},
      {"PUT", "/core/notifications/read", 200, ""},  // nothing left to mark: still a success
  };
  for (const auto& c : cases) {
    auto r = Call(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
  }

  Fill(1, true, 2);  // another user's notification
  // The new notification has id 2, since the id of the deleted one is not used again. It belongs
  // to bob, so alice is refused, with status 400 like the other errors.
  auto forbidden = Call("DELETE", "/core/notifications/2");
  EXPECT_EQ(forbidden.status, 400);
  EXPECT_EQ(forbidden.body, "{\"message\":\"Forbidden\"}\n");
}

// Date-time filters and sent dates of any year from 0000 to 9999, through the route.
TEST_F(NotificationHandlerTest, DateFiltersOfEveryYear) {
  // The years 1500 and 3000 lie outside what a signed 64-bit count of nanoseconds since 1970 can
  // hold, roughly 1677 to 2262, so dates kept in that form would fail here.
  for (const char* sent : {"1500-01-01T00:00:00Z", "2026-04-20T11:03:07Z",
                           "3000-01-01T00:00:00.5+01:00"}) {
    model::NotificationEntity n;
    n.user_id = 1;
    n.sender = "s";
    n.sent_date = *ParseRFC3339(sent);
    n.type = "KEYS";
    n.sub_type = "ETCD_KEY_UPDATED";
    ASSERT_TRUE(repo_->Save(n));
  }
  auto sent_dates = [&](const std::string& query) {
    auto r = Call("GET", "/core/notifications?oldestFirst=true&" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.body;
    std::string dates;
    for (size_t at = r.body.find("\"sentDate\":\""); at != std::string::npos;
         at = r.body.find("\"sentDate\":\"", at + 1)) {
      // The search text "sentDate":" is 12 characters long, so the date starts right behind it and
      // runs to the next quote.
      size_t from = at + 12;
      dates += (dates.empty() ? "" : " ") + r.body.substr(from, r.body.find('"', from) - from);
    }
    return dates;
  };
  const std::string all = "1500-01-01T00:00:00Z 2026-04-20T11:03:07Z 3000-01-01T00:00:00.5+01:00";
  EXPECT_EQ(sent_dates("fromDate=0001-01-01T00:00:00Z&toDate=9999-12-31T23:59:59Z"), all);
  EXPECT_EQ(sent_dates("fromDate=0000-01-01&toDate=9999-12-31"), all);
  // The lower bound is inclusive: midnight of that day still matches, while the next case starts a
  // day later and loses the entry.
  EXPECT_EQ(sent_dates("fromDate=1500-01-01"), all);
  EXPECT_EQ(sent_dates("fromDate=1500-01-02&toDate=2262-04-12"), "2026-04-20T11:03:07Z");
  // Instants are compared, not their text: 3000-01-01T00:00:00.5+01:00 is 2999-12-31T23:00:00.5Z,
  // half a second after the bound. The answer still shows the offset it was sent with.
  EXPECT_EQ(sent_dates("fromDate=2999-12-31T23:00:00Z"), "3000-01-01T00:00:00.5+01:00");
  EXPECT_EQ(sent_dates("toDate=1677-09-21"), "1500-01-01T00:00:00Z");
}

}  // namespace
}  // namespace vorn::core::handler
