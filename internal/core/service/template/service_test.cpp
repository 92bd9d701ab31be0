/*
 * Drives the template service through its public calls and checks both the answers and the rows
 * behind them. A helper adds templates and remembers the last id, and the tests rename, move,
 * share, copy or delete by that id. Who acts depends on the login set on the user provider, so the
 * order of login switches, adds and shares matters: a template belongs to whoever is current when
 * it is added. User id 1 is "vorn-user" and 2 is "alice". States that the service would not
 * produce itself are set up with SQL or triggers.
 */
#include "internal/core/service/template/service.hpp"

#include <algorithm>

#include "internal/core/service/service_test_support.hpp"

namespace vorn::core::service::templates {
namespace {

class TemplateServiceTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    // The repository pointers are copied out before the stores are moved into the service; after
    // the move they would be null. Tests and service thus work on the same repositories.
    Stores stores = StoresOver(db_);
    headers_ = stores.headers;
    bodies_ = stores.bodies;
    links_ = stores.links;
    brokers_ = std::make_shared<FakeBrokers>();
    svc_ = std::make_unique<Service>(std::move(stores), brokers_, user_);
  }

  // Adds as the current user; the stored name.
  std::string Add(std::string name, std::string queue = "orders", std::string parent = "",
                  std::string broker = "local", std::string kind = "KAFKA", bool internal = false,
                  std::string body = "") {
    // The service takes broker, queue and kind before the name, while this helper takes the name
    // first. All are strings, so a swapped pair still compiles.
    auto r = svc_->AddTemplate(broker, queue, kind, name, parent, internal, body);
    EXPECT_TRUE(r) << (r ? "" : r.error().Text());
    // Each call overwrites the id, and a failed add sets it to 0. A test that needs an id after
    // another add has to copy it first.
    last_id_ = r ? r->id : 0;
    return r && r->name ? *r->name : "";
  }
  std::vector<std::string> Names(const std::vector<models::TemplateHeaderDto>& list) {
    std::vector<std::string> out;
    for (const auto& h : list) out.push_back(*h.name);
    return out;
  }
  std::vector<std::string> SearchNames(std::string_view text) {
    auto r = svc_->SearchTemplateHeaders(text);
    EXPECT_TRUE(r);
    std::vector<std::string> out;
    for (const auto& h : *r) out.push_back(*h.name);
    // Sorted so that search expectations do not depend on the order of the results; Names keeps
    // the order, because the lists of a target are checked for newest first.
    std::sort(out.begin(), out.end());
    return out;
  }
  static models::ShareWithUsersDto Users(std::initializer_list<int64_t> ids) {
    models::ShareWithUsersDto to;
    // The list becomes present even when no ids are given, which differs from a default request,
    // where it is absent.
    to.user_dtos.emplace();
    for (int64_t id : ids) {
      models::ShortUserDto u;
      u.id = id;
      to.user_dtos->push_back(u);
    }
    return to;
  }
  // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs on.
  void ShareWith(int64_t id, int64_t user) { ASSERT_TRUE(svc_->ShareTemplate(id, Users({user}))); }

  std::shared_ptr<repository::TemplateHeaderRepository> headers_;
  std::shared_ptr<repository::TemplateRepository> bodies_;
  std::shared_ptr<repository::UserTemplateRepository> links_;
  std::shared_ptr<FakeBrokers> brokers_;
  std::unique_ptr<Service> svc_;
  int64_t last_id_ = 0;
};

TEST_F(TemplateServiceTest, NamesAreUniquePerUserAndTarget) {
  EXPECT_EQ(Add("test"), "test");
  EXPECT_EQ(Add("TEST (1)"), "TEST (1)");
  // "test" and "TEST (1)" both match without regard to case, so the first free suffix is 2. It is
  // appended to the spelling that was asked for.
  EXPECT_EQ(Add("Test"), "Test (2)");
  // Another kind, broker or queue reserves nothing.
  EXPECT_EQ(Add("test", "orders", "", "local", "RABBITMQ"), "test");
  EXPECT_EQ(Add("test", "orders", "", "remote"), "test");
  EXPECT_EQ(Add("test", "payments"), "test");

  // With a parent only that parent's names count; without one, every parent's.
  EXPECT_EQ(Add("grouped", "stream", "g1", "r", "REDIS"), "grouped");
  EXPECT_EQ(Add("grouped", "stream", "g2", "r", "REDIS"), "grouped");
  // Without a parent the names under g1 and g2 both count, so "grouped" is taken and becomes
  // "grouped (1)".
  EXPECT_EQ(Add("grouped", "stream", "", "r", "REDIS"), "grouped (1)");
  // Under g1 there is just "grouped". The "grouped (1)" stored a line earlier has no parent and
  // does not count here, so the same suffix is given again.
  EXPECT_EQ(Add("grouped", "stream", "g1", "r", "REDIS"), "grouped (1)");

  // A name shared with the user by someone else is reserved too.
  user_->SetLogin("alice");
  Add("theirs", "orders");
  // Must run before the login is switched back, so that alice shares her own template. The link to
  // user 1 is what reserves the name for "vorn-user", who is not its author.
  ShareWith(last_id_, 1);
  user_->SetLogin("vorn-user");
  EXPECT_EQ(Add("THEIRS"), "THEIRS (1)");
}

TEST_F(TemplateServiceTest, UpdateRenamesMovesAndReplacesTheBody) {
  Add("first");
  const int64_t first = last_id_;
  Add("second");
  const int64_t second = last_id_;

  UpdateTemplateRequest rename;
  rename.name = "FIRST";
  auto r = svc_->UpdateTemplate(first, rename);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->name, "FIRST");  // its own name in other letters, no suffix
  rename.name = "first";
  // The other template now holds "FIRST", which equals "first" apart from case, so this one gets a
  // suffix. Above, the renamed template's own name was left out of the comparison.
  EXPECT_EQ(svc_->UpdateTemplate(second, rename)->name, "first (1)");

  // A move without a new name keeps the name even where it is taken.
  Add("first", "payments");
  UpdateTemplateRequest move;
  move.queue.emplace();
  move.queue->broker_name = "local";
  move.queue->broker_type = models::BrokerType("KAFKA");
  move.queue->name = "payments";
  move.queue->is_active = true;  // stored, but never read back
  r = svc_->UpdateTemplate(first, move);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "FIRST");
  // The row is read past the service to see the exact text: members in declared order, with the
  // parent and type that the request left absent missing from it.
  EXPECT_EQ((*headers_->FindByID(first))->queue,
            "{\"brokerName\":\"local\",\"brokerType\":\"KAFKA\",\"isActive\":true,\"name\":\"payments\"}");
  EXPECT_FALSE(*r->queue->is_active);

  UpdateTemplateRequest body;
  body.body = "{\"type\":\"KAFKA\",\"content\":\"x\"}";
  EXPECT_EQ(svc_->UpdateTemplate(first, body)->body, "{\"type\":\"KAFKA\",\"content\":\"x\"}");
  // An empty body in an update keeps the stored one, whereas an empty body in an add stores the
  // default of the kind.
  body.body = "";
  EXPECT_EQ(svc_->UpdateTemplate(first, body)->body, "{\"type\":\"KAFKA\",\"content\":\"x\"}");

  EXPECT_TRUE(svc_->UpdateTemplate(999, body).error().Is(kErrTemplateNotFound));
}

TEST_F(TemplateServiceTest, DefaultBodiesAndTheRawTemplate) {
  Add("k");
  EXPECT_EQ(svc_->GetTemplate(last_id_)->body, "{\"type\":\"KAFKA\"}");
  Add("e", "orders", "", "local", "");
  EXPECT_EQ(svc_->GetTemplate(last_id_)->body, "{\"type\":\"\"}");
  Add("q", "orders", "", "local", "BAD\"KIND");
  // The quote in the kind is escaped, so the default body stays valid JSON.
  EXPECT_EQ(svc_->GetTemplate(last_id_)->body, "{\"type\":\"BAD\\\"KIND\"}");
  Add("given", "orders", "", "local", "KAFKA", false, "{ \"type\": \"KAFKA\", \"key\": \"k\" }");
  const int64_t given = last_id_;
  auto raw = svc_->GetTemplate(given);
  ASSERT_TRUE(raw);
  // The blanks inside the braces survive, which shows that the body is not decoded and encoded
  // again on its way in or out.
  EXPECT_EQ(raw->body, "{ \"type\": \"KAFKA\", \"key\": \"k\" }");
  EXPECT_EQ(raw->name, "given");
  ASSERT_TRUE(raw->queue);
  // The add passed no type: "TOPIC" comes from the service. The target is inactive because no
  // broker has been added to the fake.
  EXPECT_EQ(QueueText(*raw->queue),
            "{\"brokerName\":\"local\",\"brokerType\":\"KAFKA\",\"isActive\":false,"
            "\"name\":\"orders\",\"type\":\"TOPIC\"}");

  // Any user finds any template by id; a target that is not JSON gives none.
  user_->SetFail(true);
  // The user lookup fails from here on, so the successful read below proves that GetTemplate does
  // not depend on it.
  ASSERT_TRUE(db_->Exec("UPDATE template_headers SET queue = 'not json' WHERE id = ?", {given}));
  raw = svc_->GetTemplate(given);
  ASSERT_TRUE(raw) << raw.error().Text();
  EXPECT_FALSE(raw->queue);
  EXPECT_EQ(svc_->GetTemplate(999).error().Text(), "template not found");
  // The header row stays and just its body goes; a template missing either half is reported as not
  // found.
  ASSERT_TRUE(bodies_->DeleteByHeaderID(given));
  EXPECT_TRUE(svc_->GetTemplate(given).error().Is(kErrTemplateNotFound));
}

TEST_F(TemplateServiceTest, ListsOfATargetAndSearch) {
  Add("a");
  Add("b", "orders", "p1");
  Add("hidden", "orders", "", "local", "KAFKA", /*internal=*/true);
  Add("5_0", "other");
  Add("500", "other");
  user_->SetLogin("alice");
  Add("shared one");
  ShareWith(last_id_, 1);
  user_->SetLogin("vorn-user");

  auto all = svc_->GetTemplateHeaders("local", "KAFKA", "orders", "", false);
  ASSERT_TRUE(all);
  // Newest first. "b" is listed although it has parent p1, because an empty parent matches all of
  // them, and "hidden" is left out as internal.
  EXPECT_EQ(Names(*all), (std::vector<std::string>{"shared one", "b", "a"}));
  // The flag is relative to the reader: alice's template is shared for "vorn-user", while "b" is
  // their own.
  EXPECT_TRUE(*(*all)[0].is_shared);
  EXPECT_FALSE(*(*all)[1].is_shared);
  EXPECT_EQ(Names(*svc_->GetTemplateHeaders("local", "KAFKA", "orders", "p1", false)),
            (std::vector<std::string>{"b"}));
  EXPECT_EQ(Names(*svc_->GetTemplateHeaders("local", "KAFKA", "orders", "", true)).size(), 4u);
  // The kind is compared with its letter case, unlike template names.
  EXPECT_TRUE(svc_->GetTemplateHeaders("local", "kafka", "orders", "", true)->empty());

  // In a LIKE pattern an unescaped "_" stands for one character, so "5_0" would find "500" too;
  // likewise "50%" below would find "500".
  EXPECT_EQ(SearchNames("5_0"), (std::vector<std::string>{"5_0"}));
  EXPECT_EQ(SearchNames("50%"), (std::vector<std::string>{}));
  EXPECT_EQ(SearchNames("HIDD"), (std::vector<std::string>{"hidden"}));
  // The six are a, b, hidden, 5_0, 500 and "shared one": a search covers all targets and includes
  // internal templates.
  EXPECT_EQ(SearchNames("").size(), 6u);
  auto found = svc_->SearchTemplateHeaders("SHARED");
  ASSERT_EQ(found->size(), 1u);
  EXPECT_TRUE(*(*found)[0].is_shared);
  EXPECT_EQ(*(*found)[0].queue->name, "orders");

  user_->SetFail(true);
  EXPECT_EQ(svc_->SearchTemplateHeaders("").error().Text(), "user not found");
}

TEST_F(TemplateServiceTest, TemplatedQueuesCountTemplatesPerActiveTarget) {
  Add("1");
  Add("2");
  Add("3", "orders", "p");
  Add("r", "q", "", "rabbit", "RABBITMQ");
  user_->SetLogin("alice");
  Add("x");
  ShareWith(last_id_, 1);
  user_->SetLogin("vorn-user");

  auto none = svc_->GetAllTemplatedQueues();
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->active->empty());
  // Two targets, orders and q: template "3" with parent p is counted under orders and does not
  // open a target of its own.
  EXPECT_EQ(none->inactive->size(), 2u);
  // Templates 1, 2, 3, r and x. The public count of 1 is x, which alice shared.
  EXPECT_EQ(none->inactive_count, 5);
  EXPECT_EQ(none->inactive_public_count, 1);
  EXPECT_EQ(none->count, 0);

  brokers_->Add("local", "KAFKA");
  auto some = svc_->GetAllTemplatedQueues();
  ASSERT_EQ(some->active->size(), 1u);
  EXPECT_TRUE(*(*some->active)[0].is_active);
  // Once the "local" KAFKA broker exists, its four templates 1, 2, 3 and x move to the active side
  // together with the public one, and r alone stays inactive.
  EXPECT_EQ(some->count, 4);
  EXPECT_EQ(some->public_count, 1);
  EXPECT_EQ(some->inactive_count, 1);
  EXPECT_EQ(some->inactive_public_count, 0);
  auto encoded = json::Encode(*some);
  ASSERT_TRUE(encoded);
  EXPECT_NE(encoded->find("\"inactive\":[{"), std::string::npos);

  // A failing broker lookup leaves every target inactive.
  brokers_->fail = true;
  EXPECT_TRUE(svc_->GetAllTemplatedQueues()->active->empty());
}

TEST_F(TemplateServiceTest, DeleteShareAndCopy) {
  Add("mine", "orders", "", "local", "KAFKA", /*internal=*/true, "{\"type\":\"KAFKA\",\"key\":1}");
  const int64_t id = last_id_;

  // Sharing skips the author, entries without an id and users already linked.
  models::ShareWithUsersDto to;
  to.user_dtos.emplace();
  for (std::optional<int64_t> u : {std::optional<int64_t>(1), std::optional<int64_t>(),
                                    std::optional<int64_t>(2), std::optional<int64_t>(2)}) {
    models::ShortUserDto d;
    d.id = u;
    to.user_dtos->push_back(d);
  }
  auto shared = svc_->ShareTemplate(id, to);
  ASSERT_TRUE(shared);
  EXPECT_FALSE(*shared->is_shared);
  // Of the four entries, 1 is the author, one has no id and 2 comes twice, so one link is added to
  // the author's own.
  EXPECT_EQ(links_->FindByHeaderID(id)->size(), 2u);
  EXPECT_TRUE(svc_->ShareTemplate(id, {}));
  // The id is checked even when there is nobody to share with.
  EXPECT_TRUE(svc_->ShareTemplate(999, {}).error().Is(kErrTemplateNotFound));

  // The copy belongs to whoever copies, keeps the flag and the body, and is newer.
  user_->SetLogin("alice");
  auto copy = svc_->CopyTemplate(id, "mine", "local", "orders", "KAFKA", "");
  ASSERT_TRUE(copy) << copy.error().Text();
  // Alice already sees "mine" through the shared link, so her copy needs a suffix although she had
  // written no template before.
  EXPECT_EQ(copy->name, "mine (1)");
  EXPECT_TRUE(*copy->internal);
  EXPECT_GT(copy->creation_date->instant, (*headers_->FindByID(id))->creation_date.instant);
  EXPECT_EQ((*headers_->FindByID(copy->id))->author_id, 2);
  EXPECT_EQ(svc_->GetTemplate(copy->id)->body, "{\"type\":\"KAFKA\",\"key\":1}");

  // Alice is not the author: her delete takes only her link.
  ASSERT_TRUE(svc_->DeleteTemplate(id));
  EXPECT_FALSE(*links_->Exists(2, id));
  ASSERT_TRUE(svc_->DeleteTemplate(id));  // no link left: still fine
  user_->SetLogin("vorn-user");
  // The original is still there for its author after alice's two deletes, and her copy does not
  // show up because it is linked to her alone.
  EXPECT_EQ(svc_->GetTemplateHeaders("local", "KAFKA", "orders", "", true)->size(), 1u);

  ASSERT_TRUE(svc_->DeleteTemplate(id));
  EXPECT_TRUE(svc_->GetTemplate(id).error().Is(kErrTemplateNotFound));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE header_id = ?", {id}), 0);
  EXPECT_TRUE(svc_->DeleteTemplate(id).error().Is(kErrTemplateNotFound));
  EXPECT_TRUE(svc_->CopyTemplate(id, "x", "b", "q", "KAFKA", "").error().Is(kErrTemplateNotFound));
}

// Each change of several rows is one transaction: a failure at its last write leaves nothing of
// it behind. The failures come from triggers of the real database.
TEST_F(TemplateServiceTest, EveryChangeIsStoredWholeOrNotAtAll) {
  auto trigger = [&](const std::string& name, const std::string& when) {
    // In SQLite, ABORT undoes just the failing statement and keeps earlier ones of the same
    // transaction. The earlier writes therefore vanish only if the service rolls its transaction
    // back.
    ASSERT_TRUE(db_->Exec("CREATE TRIGGER " + name + " " + when +
                          " BEGIN SELECT RAISE(ABORT, 'refused by " + name + "'); END"));
  };
  auto drop = [&](const std::string& name) { ASSERT_TRUE(db_->Exec("DROP TRIGGER " + name)); };
  auto rows = [&] {
    return std::vector<int64_t>{Count("SELECT COUNT(*) FROM template_headers"),
                                Count("SELECT COUNT(*) FROM templates"),
                                Count("SELECT COUNT(*) FROM user_templates")};
  };

  // Add and copy: the link is the last write.
  trigger("no_links", "BEFORE INSERT ON user_templates");
  // Called directly because the Add helper would report the wanted refusal as a test failure.
  auto added = svc_->AddTemplate("local", "orders", "KAFKA", "t", "", false, "{\"a\":1}");
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().Text().find("refused by no_links"), std::string::npos);
  EXPECT_EQ(rows(), (std::vector<int64_t>{0, 0, 0}));
  drop("no_links");
  Add("t", "orders", "", "local", "KAFKA", false, "{\"a\":1}");
  const int64_t id = last_id_;
  trigger("no_links", "BEFORE INSERT ON user_templates");
  EXPECT_FALSE(svc_->CopyTemplate(id, "t", "local", "orders", "KAFKA", ""));
  EXPECT_EQ(rows(), (std::vector<int64_t>{1, 1, 1}));
  drop("no_links");

  // Update: the renamed header is undone with the refused body.
  trigger("no_bodies", "BEFORE UPDATE ON templates");
  UpdateTemplateRequest req;
  req.name = "renamed";
  req.body = "{\"b\":2}";
  EXPECT_FALSE(svc_->UpdateTemplate(id, req));
  EXPECT_EQ(One("SELECT name FROM template_headers WHERE id = ?", {id}), "t");
  EXPECT_EQ(svc_->GetTemplate(id)->body, "{\"a\":1}");
  drop("no_bodies");

  // Delete by the author: links and body stay with the header that could not go.
  trigger("no_header_delete", "BEFORE DELETE ON template_headers");
  EXPECT_FALSE(svc_->DeleteTemplate(id));
  EXPECT_EQ(rows(), (std::vector<int64_t>{1, 1, 1}));
  drop("no_header_delete");

  // Share: all the links or none.
  const models::ShareWithUsersDto to = Users({2, 3});
  // The condition lets the link of user 2 through and refuses that of user 3, so the share fails
  // halfway. The count of 1 afterwards is the author's link.
  trigger("no_bob", "BEFORE INSERT ON user_templates WHEN NEW.user_id = 3");
  EXPECT_FALSE(svc_->ShareTemplate(id, to));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE header_id = ?", {id}), 1);
  drop("no_bob");
  ASSERT_TRUE(svc_->ShareTemplate(id, to));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE header_id = ?", {id}), 3);
}

TEST_F(TemplateServiceTest, ShareToAUserThatDoesNotExistIsRefused) {
  Add("t");
  const int64_t id = last_id_;
  // The existing user comes first, so a check made while writing would already have linked them.
  auto shared = svc_->ShareTemplate(id, Users({2, 999}));
  ASSERT_FALSE(shared);
  EXPECT_TRUE(shared.error().Is(kErrUserNotFound));
  EXPECT_EQ(shared.error().Text(), "user not found");
  // Nothing was linked, not even the user that exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE header_id = ?", {id}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE user_id = 999"), 0);
}

TEST(TemplateTextTest, QueueAndPatternForms) {
  EXPECT_TRUE(ParseQueue(""));
  EXPECT_FALSE(ParseQueue("")->name);
  EXPECT_TRUE(ParseQueue("{}"));
  // Valid JSON is not enough: an array, or a name that is not a string, gives no target.
  EXPECT_FALSE(ParseQueue("[1]"));
  EXPECT_FALSE(ParseQueue("{\"name\": 5}"));
  // Member names are matched without regard to letter case, and unknown members are skipped.
  EXPECT_EQ(*ParseQueue("{\"NAME\":\"q\",\"extra\":1}")->name, "q");
  // Without C++ escaping, a\b%c_d becomes a\\b\%c\_d. The backslash is escaped as well, or it
  // would act on the character after it.
  EXPECT_EQ(EscapeLike("a\\b%c_d"), "a\\\\b\\%c\\_d");
}

}  // namespace
}  // namespace vorn::core::service::templates
