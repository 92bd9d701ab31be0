#include "internal/core/service/actions/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/core/service/actions/handler/handler.hpp"
#include "internal/core/service/service_test_fixture.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::actions {
namespace {

// The page that a strict operation answered, or null.
template <class Page, class R>
const Page* PageOf(const api::Reply<R>& reply) {
  return dynamic_cast<const Page*>(reply.object().get());
}

api::GetActionsRequestObject Query(std::optional<int64_t> page, std::optional<int64_t> per_page) {
  api::GetActionsRequestObject r;
  r.params.page = page;
  r.params.per_page = per_page;
  return r;
}

api::GetAllActionsRequestObject AllOf(std::optional<std::vector<models::ShortUserDto>> users) {
  api::GetAllActionsRequestObject r;
  r.body = std::move(users);
  return r;
}

class ActionsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    me_ = AddUser("vorn-user");
    other_ = AddUser("other");
    repo_ = std::make_shared<repository::ActionsRepository>(db_);
    users_ = std::make_shared<FunctionUserProvider>([this]() -> Result<model::UserEntity> {
      auto u = users_repo_->FindByLogin("vorn-user");
      if (!u) return Fail(u.error());
      if (!*u) return Fail("user not found");
      return **u;
    });
    Build(true);
  }

  void Build(bool enabled) {
    service_ = std::make_unique<Service>(repo_, users_, *logger_, enabled, [this] { return now_; });
    handler_ = std::make_unique<handler::Handler>(*service_);
  }

  // An action stamped `seconds` after a fixed moment.
  void Add(int64_t user, const std::string& sub_type, int seconds, model::StringMap args = {}) {
    model::ActionEntity a;
    a.user_id = user;
    a.creation_date = At(seconds);
    a.sub_type = sub_type;
    a.type = *ActionTypeBySubType(sub_type);
    a.message_args = model::ActionArgs(std::move(args));
    ASSERT_TRUE(repo_->Create(a));
  }
  static Time At(int seconds) {
    return Time::FromUnixNanos((1700000000LL + seconds) * 1'000'000'000LL);
  }

  std::vector<std::string> SubTypes(const std::vector<models::ActionDto>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.sub_type->str());
    return out;
  }

  int64_t me_ = 0, other_ = 0;
  Time now_ = At(0);
  std::shared_ptr<repository::ActionsRepository> repo_;
  std::shared_ptr<service::UserProvider> users_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<handler::Handler> handler_;
};

TEST(ActionTypeTest, RulesInOrder) {
  struct Case {
    const char *sub_type, *type;
  } cases[] = {
      {"SEND_KAFKA_MESSAGE", "MESSAGES"},
      {"KAFKA_ANYTHING", "MESSAGES"},
      {"NATS_DELETE_STREAM", "MESSAGES"},
      {"SHARE_MESSAGES", "MESSAGES"},
      {"SEND_ARTEMIS_MESSAGE", "MESSAGES"},
      {"KAFKA_TEMPLATE", "MESSAGES"},
      {"SCENARIO_SHARED", "SCENARIOS"},
      {"SHARE_TEMPLATES_WITH_USER", "TEMPLATES"},
      {"COPY_BROKER", "BROKERS"},
      {"UPDATE_PROFILE", "PROFILES"},
      {"UPDATE_PARAMETERS", "PARAMETERS"},
      {"SHARE_CREDENTIALS", "CREDENTIALS"},
      {"EXPORT_COLLECTION", "REST"},
      {"SEND_FEEDBACK", "FEEDBACK"},
      {"TEMPLATE_OF_SCENARIO", "SCENARIOS"},
  };
  for (const auto& c : cases) {
    auto t = ActionTypeBySubType(c.sub_type);
    ASSERT_TRUE(t) << c.sub_type;
    EXPECT_EQ(*t, c.type) << c.sub_type;
  }
  for (const char* bad : {"SEND_FEEDBACK_LATER", "kafka_x", "", "SEND_EMAIL"}) {
    auto t = ActionTypeBySubType(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error().Text(), std::string("unknown action subtype: ") + bad);
  }
}

TEST_F(ActionsTest, DoAuditRecordsOrSkipsWithoutFailing) {
  service_->DoAudit(CallContext(), "SEND_FEEDBACK", {{"k", "v"}});
  service_->DoAudit(CallContext(), "KAFKA_WHATEVER", {});
  service_->DoAudit(CallContext(), "SEND_FEEDBACK_LATER", {});
  EXPECT_TRUE(lines_->Has("audit skipped: unknown action subtype",
                          {"\"subType\":\"SEND_FEEDBACK_LATER\""}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM actions"), 2);
  EXPECT_EQ(One("SELECT type || ' ' || message_args FROM actions WHERE sub_type = 'SEND_FEEDBACK'"),
            R"(FEEDBACK {"k":"v"})");
  EXPECT_EQ(
      One("SELECT type || ' ' || message_args FROM actions WHERE sub_type = 'KAFKA_WHATEVER'"),
      "MESSAGES {}");
  EXPECT_EQ(Count("SELECT user_id FROM actions LIMIT 1"), me_);

  Build(false);
  service_->DoAudit(CallContext(), "CREATE_BROKER", {{"brokerName", "b"}});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM actions"), 2);
  auto listed = service_->GetActions(CallContext(), {});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);  // the listings still answer

  Build(true);
  ASSERT_TRUE(db_->Exec("DELETE FROM users WHERE login = 'vorn-user'"));
  service_->DoAudit(CallContext(), "CREATE_BROKER", {});
  EXPECT_TRUE(lines_->Has("audit skipped: cannot resolve user"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM actions"), 2);
}

TEST_F(ActionsTest, DoAuditLogsAFailedInsert) {
  ASSERT_TRUE(db_->Exec("DROP TABLE actions"));
  service_->DoAudit(CallContext(), "CREATE_BROKER", {});
  EXPECT_TRUE(lines_->Has("failed to persist audit action",
                          {"create action", "\"subType\":\"CREATE_BROKER\""}));
}

TEST_F(ActionsTest, FiltersAndOrder) {
  Add(me_, "SEND_KAFKA_MESSAGE", 10, {{"topicName", "Orders"}});
  Add(me_, "CREATE_BROKER", 20, {{"brokerName", "b1"}});
  Add(me_, "UPDATE_TEMPLATE", 30, {{"id", "7"}});
  Add(other_, "DELETE_BROKER", 40, {{"brokerName", "b2"}});
  auto search = [](std::string s) {
    ActionFilter f;
    f.search = std::move(s);
    return f;
  };
  ActionFilter oldest, types, between, after;
  oldest.oldest_first = true;
  types.types = {"BROKERS", "TEMPLATES"};
  between.from = At(10);
  between.to = At(30);
  after.from = At(9);
  struct Case {
    ActionFilter f;
    std::vector<std::string> mine;
  } cases[] = {
      {{}, {"UPDATE_TEMPLATE", "CREATE_BROKER", "SEND_KAFKA_MESSAGE"}},
      {oldest, {"SEND_KAFKA_MESSAGE", "CREATE_BROKER", "UPDATE_TEMPLATE"}},
      {search("  kafka "), {"SEND_KAFKA_MESSAGE"}},
      {search("ORDERS"), {"SEND_KAFKA_MESSAGE"}},  // an argument's value
      {search("topicname"), {}},                   // keys are not searched
      {search("vorn-user"), {}},                   // nor the login
      {search("_message"), {"SEND_KAFKA_MESSAGE"}},
      {search("messages"), {}},  // nor the type
      {types, {"UPDATE_TEMPLATE", "CREATE_BROKER"}},
      {between, {"CREATE_BROKER"}},  // both bounds exclusive
      {after, {"UPDATE_TEMPLATE", "CREATE_BROKER", "SEND_KAFKA_MESSAGE"}},
  };
  for (const auto& c : cases) {
    auto got = service_->GetActions(CallContext(), c.f);
    ASSERT_TRUE(got);
    EXPECT_EQ(SubTypes(*got), c.mine) << c.f.search;
  }
  auto all = service_->GetAllActions(CallContext(), {}, {});
  ASSERT_TRUE(all);
  EXPECT_EQ(SubTypes(*all).front(), "DELETE_BROKER");
  EXPECT_EQ(all->size(), 4u);
  models::ShortUserDto other, nameless, nobody;
  other.login = "other";
  nameless.id = me_;
  nobody.login = "nobody";
  EXPECT_EQ(SubTypes(*service_->GetAllActions(CallContext(), {}, {other, nameless})),
            std::vector<std::string>{"DELETE_BROKER"});
  EXPECT_EQ(service_->GetAllActions(CallContext(), {}, {nameless})->size(), 4u);
  EXPECT_TRUE(service_->GetAllActions(CallContext(), {}, {nobody})->empty());

  const auto& dto = all->back();
  EXPECT_EQ(*dto.login, "vorn-user");
  EXPECT_EQ(dto.type->str(), "MESSAGES");
  EXPECT_EQ(dto.message_args->at("topicName"), "Orders");
  EXPECT_EQ(dto.creation_date->instant, At(10).instant);
}

TEST_F(ActionsTest, PagesThroughTheStrictOperations) {
  for (int i = 0; i < 25; ++i) Add(me_, "CREATE_BROKER", i);
  struct Case {
    std::optional<int64_t> page, per_page;
    size_t size;
    int64_t count;
  } cases[] = {
      {3, 10, 5, 3},
      {4, 10, 0, 3},
      {1, 0, 10, 3},
      {std::nullopt, std::nullopt, 10, 3},
      {-1, 7, 7, 4},
      {1, 100, 25, 1},
      {INT64_MAX, INT64_MAX, 0, 1},
  };
  for (const auto& c : cases) {
    auto reply = handler_->GetActions({}, Query(c.page, c.per_page));
    auto* page = PageOf<api::GetActions200JSONResponse>(reply);
    ASSERT_TRUE(page && page->actions);
    EXPECT_EQ(page->actions->size(), c.size) << c.page.value_or(0) << "/" << c.per_page.value_or(0);
    EXPECT_EQ(page->page_count, c.count) << c.page.value_or(0) << "/" << c.per_page.value_or(0);
  }
  auto newest = handler_->GetActions({}, Query(std::nullopt, 1));
  ASSERT_TRUE(PageOf<api::GetActions200JSONResponse>(newest));
  EXPECT_EQ(
      (*PageOf<api::GetActions200JSONResponse>(newest)->actions)[0].creation_date->instant,
      At(24).instant);

  api::GetActions200JSONResponse empty;
  empty.actions.emplace();
  empty.page_count = 0;
  auto encoded = json::Encode(empty);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, R"({"actions":[],"pageCount":0})");

  // A body with logins that match nobody lists nothing; no body lists everyone's.
  models::ShortUserDto nobody;
  nobody.login = "nobody";
  auto none = handler_->GetAllActions({}, AllOf(std::vector{nobody}));
  ASSERT_TRUE(PageOf<api::GetAllActions200JSONResponse>(none));
  EXPECT_EQ(PageOf<api::GetAllActions200JSONResponse>(none)->page_count, 0);
  auto all = handler_->GetAllActions({}, AllOf(std::nullopt));
  ASSERT_TRUE(PageOf<api::GetAllActions200JSONResponse>(all));
  EXPECT_EQ(PageOf<api::GetAllActions200JSONResponse>(all)->page_count, 3);
}

TEST_F(ActionsTest, ListingFailuresAreErrors) {
  ASSERT_TRUE(db_->Exec("UPDATE actions SET message_args = 'x'"));
  Add(me_, "CREATE_BROKER", 1);
  ASSERT_TRUE(db_->Exec("UPDATE actions SET message_args = '{oops'"));
  EXPECT_TRUE(handler_->GetActions({}, {}).error());
  EXPECT_TRUE(handler_->GetAllActions({}, {}).error());
  ASSERT_TRUE(db_->Exec("DELETE FROM users WHERE login = 'vorn-user'"));
  auto r = handler_->GetActions({}, {});
  ASSERT_TRUE(r.error());
  EXPECT_EQ(r.error()->Text(), "user not found");
}

}  // namespace
}  // namespace vorn::core::actions
