/*
 * Drives the user routes from request to database and back, with the real service, handler and
 * route table over the service test fixture. SetUp wires these together and checks out the current
 * user, so each test starts with one row holding default settings. The tests then send requests
 * through the app and compare the answers, the stored settings text and the log lines. Some change
 * the clock or write to the table directly to reach states that requests alone would not produce.
 */
#include "internal/core/handler/user_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/common/composite.gen.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/core/service/user/service.hpp"

namespace vorn::core::handler {
namespace {

// Compared byte for byte with both stored text and answers, so the sorted member order and the
// lack of spaces matter. The two raw strings join into one.
constexpr std::string_view kDefaults =
    R"({"brokersOrder":[],"lang":"SYSTEM","lock":false,"searchSettings":{},)"
    R"("tableSettings":[],"theme":"SYSTEM"})";

// 2024-03-05T14:07:09+03:00.
Time FixedNow() {
  // The count is nanoseconds since the Unix epoch, with the digit mark splitting off the seconds:
  // 1709636829 is 11:07:09 UTC, and the offset of 10800 seconds shows it as 14:07:09.
  Time t = Time::FromUnixNanos(1709636829'000000000LL);
  t.offset_seconds = 3 * 3600;
  t.zone = "MSK";
  return t;
}

// Holds the whole chain from service to app, built anew for each test.
class UserRoutesTest : public ServiceTest {
 protected:
  // The base fixture runs first because the repository and logger used below come from it. Next
  // come the service, the handler in its composite slot, the strict handler and the routes, each
  // needing the one before.
  void SetUp() override {
    ServiceTest::SetUp();
    // The lambda captures this and reads now_ at every call, so a test moves the service's clock
    // just by assigning now_.
    service_ = std::make_shared<user::Service>(users_repo_, *logger_, [this] { return now_; });
    // The generated route table over the composite, as the service serves it.
    composite_.user_handler = std::make_shared<UserHandler>(service_, *logger_);
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    // Creates the row that GetUser reads on the next line; without it there would be no user to
    // take the id from. A fatal failure here also keeps the test body from running.
    ASSERT_TRUE(service_->CheckoutUser(CallContext()));
    id_ = std::to_string(service_->GetUser(CallContext())->id);
  }

  // Reads the raw column, past the service, so that looking at the settings cannot repair or
  // change them.
  std::string Settings() { return One("SELECT settings FROM users WHERE login = 'vorn-user'"); }
  // Writes the column directly, which lets tests store text the service would not write. A failed
  // assertion leaves only this helper, not the calling test.
  void SetSettings(const std::string& text) {
    ASSERT_TRUE(
        db_->Exec("UPDATE users SET settings = ? WHERE login = 'vorn-user'", {sql::Param(text)}));
  }

  // Members are destroyed in reverse order, so app_ goes before strict_, and both before the
  // composite and the service they were built from.
  Time now_ = FixedNow();
  std::shared_ptr<user::Service> service_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  http::App app_;
  std::string id_;
};

// The first checkout already ran in SetUp, so its effects are checked before a second one is made.
TEST_F(UserRoutesTest, CheckoutCreatesTheUserOnceWithDefaults) {
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(Settings(), kDefaults);
  EXPECT_TRUE(lines_->Has("new user created", {"\"login\":\"vorn-user\""}));
  // Moving the clock by a day tells the two checkouts apart: last_login goes from 5 to 6 March at
  // the same hour, while the row count and settings stay as they were.
  now_ = *now_.Add(std::chrono::hours(24));
  ASSERT_TRUE(service_->CheckoutUser(CallContext()));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM users"), 1);
  EXPECT_EQ(One("SELECT last_login FROM users"), "2024-03-06T14:07:09+03:00");
  EXPECT_EQ(Settings(), kDefaults);
}

TEST_F(UserRoutesTest, ProfileAndUserList) {
  AddUser("alice");
  AddUser("zed-vorn");
  EXPECT_EQ(Call(app_, "GET", "/core/user").body, R"({"id":)" + id_ + R"(,"login":"vorn-user"})");
  auto all = Call(app_, "GET", "/core/user/all");
  EXPECT_EQ(all.status, 200);
  // The list is ordered by login, not by insertion. The current user has id 1 because SetUp adds
  // it first to an empty table; the other ids are matched loosely.
  EXPECT_THAT(
      all.body,
      ::testing::MatchesRegex(
          R"(\[\{"id":[0-9]+,"login":"alice"\},\{"id":1,"login":"vorn-user"\},)"
          R"(\{"id":[0-9]+,"login":"zed-vorn"\}\])"));
  // The search ignores case and matches anywhere in the login: VORN finds vorn-user and zed-vorn
  // but not alice.
  EXPECT_THAT(Call(app_, "GET", "/core/user/all?search=VORN").body,
              ::testing::MatchesRegex(
                  R"(\[\{"id":1,"login":"vorn-user"\},\{"id":[0-9]+,"login":"zed-vorn"\}\])"));
  EXPECT_EQ(Call(app_, "GET", "/core/user/all?search=nobody").body, "[]");

  EXPECT_EQ(Call(app_, "GET", "/core/user/profile/" + id_).body, R"({"login":"vorn-user"})");
  // An id that is not a number is refused with 400, whereas a well-formed id without a row, such
  // as 999 below, gives 404.
  auto bad = Call(app_, "GET", "/core/user/profile/abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"error":"invalid user id"})");
  auto missing = Call(app_, "GET", "/core/user/profile/999");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"user not found"})");

  // The answer joins the stored login with the name sent, and surname is left out. The GET that
  // follows shows the login alone, so the name is not kept.
  auto updated = Call(app_, "PUT", "/core/user/profile/" + id_, R"({"name":"Ann","surname":"X"})");
  EXPECT_EQ(updated.status, 200);
  EXPECT_EQ(updated.body, R"({"login":"vorn-user","name":"Ann"})");
  EXPECT_EQ(Call(app_, "GET", "/core/user/profile/" + id_).body, R"({"login":"vorn-user"})");
  // Id 2 is not the current user's, which is 1. The client sees just the general 500 text, and the
  // reason is found in the log.
  auto other = Call(app_, "PUT", "/core/user/profile/2", R"({"name":"Ann"})");
  EXPECT_EQ(other.status, 500);
  EXPECT_EQ(other.body, R"({"error":"internal error"})");
  EXPECT_TRUE(
      lines_->Has("failed to update profile", {"not allowed to update another user's profile"}));
  // The id is read before the body.
  EXPECT_EQ(Call(app_, "PUT", "/core/user/profile/x", "{oops").body,
            R"({"error":"invalid user id"})");
  // With a valid id the broken body is reached, and the error text changes accordingly.
  auto bad_body = Call(app_, "PUT", "/core/user/profile/" + id_, "{oops");
  EXPECT_EQ(bad_body.status, 400);
  EXPECT_EQ(bad_body.body, R"({"error":"invalid request body"})");
}

TEST_F(UserRoutesTest, SettingsMergeResetAndMembers) {
  // One request covers three rules of the merge: a given member replaces the stored one, a lang
  // outside the known defaults is accepted as text, and a null lock counts as not sent, so false
  // remains.
  auto r = Call(app_, "PUT", "/core/user/settings", R"({"theme":"DARK","lang":"XX","lock":null})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(
      r.body,
      R"({"brokersOrder":[],"lang":"XX","lock":false,"searchSettings":{},)"
      R"("tableSettings":[],"theme":"DARK"})");
  // The answer is the stored text itself, byte for byte, including the members that were not sent.
  EXPECT_EQ(Settings(), r.body);
  // Nested members are replaced whole.
  ASSERT_EQ(
      Call(
          app_, "PUT", "/core/user/settings",
          R"({"searchSettings":{"kafkaSearchSettings":{"seekType":"LATEST"}},)"
          R"("tableSettings":[{"type":"KAFKA_MESSAGE_TABLE",)"
          R"("columns":[{"name":"key","width":"10"}]}]})")
          .status,
      200);
  // Sends a different member of searchSettings: the earlier kafkaSearchSettings must vanish, while
  // tableSettings, not sent this time, must survive.
  ASSERT_EQ(Call(app_, "PUT", "/core/user/settings", R"({"searchSettings":{"onlyFavorites":true}})")
                .status,
            200);
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/search").body, R"({"onlyFavorites":true})");
  // The members come back sorted by name, columns before type, although they were sent the other
  // way round.
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/table").body,
            R"([{"columns":[{"name":"key","width":"10"}],"type":"KAFKA_MESSAGE_TABLE"}])");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/theme").body, R"({"theme":"DARK"})");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/lang").body, R"({"lang":"XX"})");
  // An empty body changes nothing.
  std::string before = Settings();
  EXPECT_EQ(Call(app_, "PUT", "/core/user/settings").body, before);
  // Three ways to fail decoding: a wrong top-level type, malformed JSON and a wrong member type.
  // The check after the loop shows that none of them touched the stored text.
  for (const char* body : {"[1]", "{oops", R"({"lock":"yes"})"}) {
    auto bad = Call(app_, "PUT", "/core/user/settings", body);
    EXPECT_EQ(bad.status, 400) << body;
    EXPECT_EQ(bad.body, R"({"error":"invalid request body"})") << body;
  }
  EXPECT_EQ(Settings(), before);

  // The reset answers with the defaults and also stores them, so both are compared.
  auto reset = Call(app_, "DELETE", "/core/user/settings");
  EXPECT_EQ(reset.body, kDefaults);
  EXPECT_EQ(Settings(), kDefaults);
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/lock").body, R"({"response":false})");
}

// Follows the order through its three states: a filled list, an empty list and an absent member.
TEST_F(UserRoutesTest, BrokersOrder) {
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/brokers").body, "[]");
  auto put = Call(app_, "PUT", "/core/user/settings/brokers", R"(["KAFKA","REDIS"])");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, "");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/brokers").body, R"(["KAFKA","REDIS"])");
  ASSERT_EQ(Call(app_, "PUT", "/core/user/settings/brokers", "[]").status, 200);
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/brokers").body, "[]");
  // An empty body stores an absent order.
  ASSERT_EQ(Call(app_, "PUT", "/core/user/settings/brokers").status, 200);
  // The stored text has to be searched here, because the GET below answers [] for an absent order
  // just as for an empty one.
  EXPECT_EQ(Settings().find("brokersOrder"), std::string::npos);
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/brokers").body, "[]");
  EXPECT_EQ(Call(app_, "PUT", "/core/user/settings/brokers", R"({"a":1})").body,
            R"({"error":"invalid request body"})");
}

// Separates text that cannot be decoded, which is replaced by the defaults, from valid JSON with
// members missing, which is used as it stands.
TEST_F(UserRoutesTest, StoredSettingsThatDoNotDecodeAreRepaired) {
  SetSettings("not json");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/theme").body, R"({"theme":"SYSTEM"})");
  // A plain read is enough to trigger the repair: the GET above has rewritten the column.
  EXPECT_EQ(Settings(), kDefaults);

  SetSettings("{}");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/lock").body, R"({"response":false})");
  SetSettings("");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/theme").body, R"({"theme":"SYSTEM"})");

  // Valid but partial settings are not filled up with defaults: lang gives {} and not SYSTEM,
  // while search, table and lock fall back to {}, [] and false.
  SetSettings(R"({"theme":"DARK"})");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/lang").body, "{}");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/search").body, "{}");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/table").body, "[]");
  EXPECT_EQ(Call(app_, "GET", "/core/user/settings/lock").body, R"({"response":false})");

  // A change over undecodable settings starts from the defaults.
  SetSettings("[broken");
  // No read comes first, so the update itself must handle the broken text; the result is the full
  // defaults with just brokersOrder changed.
  EXPECT_EQ(Call(app_, "PUT", "/core/user/settings/brokers", R"(["NATS"])").status, 200);
  EXPECT_EQ(
      Settings(),
      R"({"brokersOrder":["NATS"],"lang":"SYSTEM","lock":false,"searchSettings":{},)"
      R"("tableSettings":[],"theme":"SYSTEM"})");
}

TEST_F(UserRoutesTest, WithoutTheCurrentUserRow) {
  // Removes the row that SetUp made, leaving a working table without the current user.
  ASSERT_TRUE(db_->Exec("DELETE FROM users WHERE login = 'vorn-user'"));
  // The routes that depend on the current user, with a valid body where one is sent, so that the
  // missing row and not a decoding error decides the answer.
  struct Route {
    const char *method, *path, *body;
  } routes[] = {
      {"GET", "/core/user", ""},
      {"PUT", "/core/user/settings", "{}"},
      {"DELETE", "/core/user/settings", ""},
      {"GET", "/core/user/settings/brokers", ""},
      {"PUT", "/core/user/settings/brokers", "[]"},
      {"GET", "/core/user/settings/theme", ""},
      {"GET", "/core/user/settings/lang", ""},
      {"GET", "/core/user/settings/lock", ""},
      {"GET", "/core/user/settings/search", ""},
      {"GET", "/core/user/settings/table", ""},
      {"PUT", "/core/user/profile/1", "{}"},
  };
  for (const auto& r : routes) {
    auto a = Call(app_, r.method, r.path, r.body);
    EXPECT_EQ(a.status, 404) << r.method << " " << r.path;
    EXPECT_EQ(a.body, R"({"error":"user not found"})") << r.path;
  }
  // The list does not depend on the current user, so it stays a normal, empty answer.
  EXPECT_EQ(Call(app_, "GET", "/core/user/all").body, "[]");
  EXPECT_EQ(Call(app_, "GET", "/core/user/profile/1").status, 404);
  // Checks the source of those 404s: the service returns the very error that the handler compares
  // against.
  auto no_user = service_->GetUser(CallContext());
  ASSERT_FALSE(no_user);
  EXPECT_TRUE(no_user.error().Is(user::kErrUserNotFound));
}

TEST_F(UserRoutesTest, StorageFailuresAnswerInternalError) {
  // With the table gone the queries fail for a reason other than a missing user, which leads to
  // the 500 branch.
  ASSERT_TRUE(db_->Exec("DROP TABLE users"));
  auto a = Call(app_, "GET", "/core/user");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, R"({"error":"internal error"})");
  // The cause is expected in the log line, while the body above shows only the general text.
  EXPECT_TRUE(lines_->Has("failed to get profile", {"failed to find user by login"}));
  EXPECT_EQ(Call(app_, "GET", "/core/user/all").status, 500);
  EXPECT_TRUE(lines_->Has("failed to get users"));
  EXPECT_FALSE(service_->CheckoutUser(CallContext()));
}

// Requests read and answers written as the area's own routes always did: a body whatever its
// media type, the first of repeated query values, a "+" before an id, JSON indented on "pretty".
TEST_F(UserRoutesTest, RequestsReadAndAnswersWrittenAsBefore) {
  // An empty content_type means that no header is sent. The target is a std::string because one
  // case is built from id_.
  struct Case {
    const char* method;
    std::string target;
    const char* content_type;
    const char* body;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/core/user/settings/theme?pretty", "", "", 200, "{\n  \"theme\": \"SYSTEM\"\n}\n"},
      {"GET", "/core/user/profile/x?pretty", "", "", 400,
       "{\n  \"error\": \"invalid user id\"\n}\n"},
      {"GET", "/core/user/profile/+" + id_, "", "", 200, "{\"login\":\"vorn-user\"}\n"},
      {"GET", "/core/user/all?search=nobody&search=vorn", "", "", 200, "[]\n"},
      {"PUT", "/core/user/settings/brokers", "text/plain", R"(["NATS"])", 200, ""},
      {"PUT", "/core/user/settings/brokers", "", "null", 200, ""},
      {"PUT", "/core/user/settings", "application/xml", "<a/>", 400,
       "{\"error\":\"invalid request body\"}\n"},
      {"PUT", "/core/user/settings", "", "null", 200,
       R"({"lang":"SYSTEM","lock":false,"searchSettings":{},"tableSettings":[],"theme":"SYSTEM"})"
       "\n"},
  };
  // The cases share one user and run in order. Storing null as the brokers order removes the
  // member, which is why the last answer has no brokersOrder.
  for (const auto& k : cases) {
    // The request is built by hand to control the header and see the raw body, including the final
    // newline that the comparisons through Call do not show.
    http::Request r = RequestFor(k.method, k.target);
    if (*k.content_type != '\0') r.headers.Set("Content-Type", k.content_type);
    r.body = k.body;
    http::Context c(std::move(r));
    app_.Serve(c);
    EXPECT_EQ(c.Resp().status, k.status) << k.method << " " << k.target;
    EXPECT_EQ(c.Resp().body, k.answer) << k.method << " " << k.target;
    // An answer without a body is not checked for a content type.
    if (!k.answer.empty()) {
      EXPECT_EQ(c.Resp().headers.Get("Content-Type"), "application/json") << k.target;
    }
  }
}

}  // namespace
}  // namespace vorn::core::handler
