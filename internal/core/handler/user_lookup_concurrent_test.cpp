// The current user as the HTTP server finds it for each request (the user id of every request and
// the user routes): any change of the user, by a route, the repository or any other statement, is
// what the next request sees, also while several connections ask at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <thread>
#include <vector>

#include "internal/common/composite.gen.hpp"
#include "internal/common/one_request_test_support.hpp"
#include "internal/core/handler/user_handler.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/core/service/user/service.hpp"
#include "internal/platform/http/middleware.hpp"
#include "internal/platform/sql/database.hpp"
#include "pkg/api/server.gen.hpp"
#include "pkg/api/strict.gen.hpp"

namespace vorn::core::handler {
namespace {

using Answer = vorn::testing::OneAnswer;

// Asks the server to close the connection after the answer, so no call can reuse the connection of
// an earlier one.
Answer Get(uint16_t port, const std::string& target) {
  return vorn::testing::SendOneRequest(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// Serves the user over a real loopback server while the tests keep hold of the same database and
// repository, so a test can change the user's row without the server taking part.
class UserLookupTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    service_ = std::make_shared<user::Service>(users_repo_, *logger_, [] { return Time::Now(); });
    // Comes before the server starts, because the cases below expect the user "vorn-user" to be in
    // the repository already.
    ASSERT_TRUE(service_->CheckoutUser(CallContext()));
    // As the service serves them: the user id of every request, then the route table.
    app_.Use(http::UserId(
        [service = service_]() -> Result<int64_t> {
          // Runs for each request and asks the service again; an error of GetUser becomes the
          // result of the lookup, so no id is made up for a user that is not found. The captured
          // shared pointer keeps the service alive as long as the middleware.
          VORN_ASSIGN_OR_RETURN(auto user, service->GetUser(CallContext()));
          return user.id;
        },
        {}));
    // Echoes the id the middleware stored, or an empty text if there is none, so a test can see
    // which user a request was given.
    app_.GET("/user-id", [](http::Context& c) { return c.String(200, c.Get("userId").value_or("")); });
    composite_.user_handler = std::make_shared<UserHandler>(service_, *logger_);
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    http::ServerOptions opts;
    opts.host = "127.0.0.1";
    // Port "0" lets the system choose a free port. The tests read the real one from Port(), which
    // is why Listen has to succeed first.
    opts.port = "0";
    server_ = std::make_unique<http::Server>(app_, opts);
    ASSERT_TRUE(server_->Listen());
    server_->Start();
  }
  // The server goes before the base fixture, since its routes still use the service and the
  // repository. The null check covers a SetUp that stopped before the server was made, as gtest
  // runs TearDown then too.
  void TearDown() override {
    if (server_) {
      EXPECT_TRUE(server_->Shutdown(std::chrono::seconds(10)));
    }
    server_.reset();
    ServiceTest::TearDown();
  }

  std::shared_ptr<user::Service> service_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(UserLookupTest, EveryChangeOfTheUserIsSeenByTheNextRequest) {
  const uint16_t port = server_->Port();
  struct Case {
    const char* change;
    std::function<void()> make;
    std::string target;
    int status;
    std::string answer_has;
  };
  // The cases run in this order on one database and build on each other: the login renamed to
  // "gone" gives 404, the next statement renames it back with id 41, and the row is then deleted
  // and added anew. The UPDATE statements have no WHERE, so they rely on there being a single
  // user.
  const std::vector<Case> cases = {
      {"settings through the repository",
       [&] {
         auto found = users_repo_->FindByLogin("vorn-user");
         ASSERT_TRUE(found && found->has_value());
         auto u = **found;
         u.settings = R"({"lang":"ONE"})";
         ASSERT_TRUE(users_repo_->Save(u));
       },
       "/core/user/settings/lang", 200, R"("lang":"ONE")"},
      {"settings by a statement of its own",
       [&] {
         ASSERT_TRUE(db_->Exec(R"(UPDATE users SET settings = '{"lang":"TWO"}')"));
       },
       "/core/user/settings/lang", 200, R"("lang":"TWO")"},
      {"settings through another repository",
       [&] {
         repository::UserRepository other(db_);
         auto found = other.FindByLogin("vorn-user");
         ASSERT_TRUE(found && found->has_value());
         auto u = **found;
         u.settings = R"({"lang":"THREE"})";
         ASSERT_TRUE(other.Save(u));
       },
       "/core/user/settings/lang", 200, R"("lang":"THREE")"},
      {"the login renamed", [&] { ASSERT_TRUE(db_->Exec("UPDATE users SET login = 'gone'")); },
       "/core/user", 404, "user not found"},
      {"the user back under a new id",
       [&] { ASSERT_TRUE(db_->Exec("UPDATE users SET login = 'vorn-user', id = 41")); },
       "/user-id", 200, "41"},
      {"the user removed", [&] { ASSERT_TRUE(db_->Exec("DELETE FROM users")); }, "/core/user",
       404, "user not found"},
      {"a new user", [&] { AddUser("vorn-user"); }, "/core/user", 200, R"("login":"vorn-user")"},
  };
  for (const Case& c : cases) {
    // Asked first, so that whatever the server keeps of the user is there before the change.
    (void)Get(port, c.target);
    (void)Get(port, "/user-id");
    // A failed ASSERT inside the change leaves only that lambda; the request below is still made
    // and the loop goes on.
    c.make();
    Answer a = Get(port, c.target);
    EXPECT_EQ(a.status, c.status) << c.change << ": " << a.body;
    EXPECT_NE(a.body.find(c.answer_has), std::string::npos) << c.change << ": " << a.body;
  }
}

// Readers on several connections while a writer changes the user: no answer shows a version older
// than the last one written before its request began.
TEST_F(UserLookupTest, ConcurrentRequestsNeverSeeAChangeUndone) {
  const uint16_t port = server_->Port();
  constexpr int kVersions = 60;
  // The highest version whose UPDATE has returned, not the one being written.
  std::atomic<int> written{0};
  std::atomic<bool> stop{false};
  std::atomic<int> stale{0}, failed{0}, answers{0};
  const std::regex version(R"re(\["(\d+)"\])re");
  auto write = [&](int v) {
    ASSERT_TRUE(db_->Exec("UPDATE users SET settings = ?",
                          {sql::Param(R"({"brokersOrder":[")" + std::to_string(v) + R"("]})")}));
    // Stored only after the statement has succeeded, as a failed ASSERT returns first. Stored
    // earlier, a reader could load 5 while the database still holds 4 and count a correct answer
    // as stale.
    written.store(v);
  };
  // Version 0 is there before any reader starts; without it the first answers might not match the
  // pattern and would count as failed.
  write(0);
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Has to be read before the request is sent. With 12 loaded here, an answer of 12 or 13 is
        // fine, since a write may land in between, but 11 is stale.
        const int before = written.load();
        Answer a = Get(port, "/core/user/settings/brokers");
        std::smatch m;
        if (a.status != 200 || !std::regex_search(a.body, m, version)) {
          ++failed;
          continue;
        }
        ++answers;
        if (std::stoi(m[1]) < before) ++stale;
      }
    });
  }
  for (int v = 1; v <= kVersions; ++v) {
    write(v);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop.store(true);
  // The readers use the counters and flags of this scope by reference, so they are joined before
  // the counts are checked and before the scope ends.
  for (auto& t : readers) t.join();
  EXPECT_EQ(stale.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  // Without this, the two checks above would also hold if no reader had received an answer.
  EXPECT_GT(answers.load(), 0);
}

}  // namespace
}  // namespace vorn::core::handler
