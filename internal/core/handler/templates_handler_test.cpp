#include "internal/core/handler/templates_handler.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/http/middleware.hpp"

namespace vorn::core::handler {
namespace {

using service::FakeAuditor;
using service::FakeBrokers;

struct Reply {
  int status = 0;
  std::string body;  // without the trailing newline of JSON answers
};

class TemplateRoutesTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    brokers_ = std::make_shared<FakeBrokers>();
    audit_ = std::make_shared<FakeAuditor>();
    svc_ = std::make_shared<service::templates::Service>(service::templates::StoresOver(db_),
                                                         brokers_, user_);
    handler_ = std::make_shared<TemplatesHandler>(svc_, audit_, *logger_);
    // The generated route table over the composite, then the area's own routes, as the service
    // serves them.
    composite_.templates_handler = handler_;
    strict_ = api::NewStrictHandler(composite_, {});
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
    handler_->RegisterRoutes(app_);
  }

  Reply Do(std::string method, std::string target, std::optional<std::string> body = std::nullopt,
           std::string content_type = "application/json") {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    if (body) {
      r.body = *body;
      r.headers.Set("Content-Length", std::to_string(body->size()));
      r.headers.Set("Content-Type", content_type);
    }
    http::Context c(std::move(r));
    app_.Serve(c);
    Reply out{c.Resp().status, c.Resp().body};
    if (!out.body.empty() && out.body.back() == '\n') out.body.pop_back();
    return out;
  }
  // Adds through the route; the new id.
  int64_t Add(std::string name, std::string queue = "orders", std::string extra = "") {
    Reply r = Do("POST", "/core/templates/local/" + queue + "?brokerType=KAFKA&templateName=" +
                             name + extra);
    EXPECT_EQ(r.status, 200) << r.body;
    auto id_at = r.body.find("\"id\":");
    return std::stoll(r.body.substr(id_at + 5));
  }
  std::string StoredBody(int64_t id) {
    return One("SELECT template FROM templates WHERE template_header_id = ?", {id});
  }

  http::App app_;
  std::shared_ptr<FakeBrokers> brokers_;
  std::shared_ptr<FakeAuditor> audit_;
  std::shared_ptr<service::templates::Service> svc_;
  std::shared_ptr<TemplatesHandler> handler_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
};

TEST_F(TemplateRoutesTest, RefusalsAndTheirTexts) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "/core/templates/abc", 400, "{\"error\":\"invalid id\"}"},
           {"PUT", "/core/templates/12x", 400, "{\"error\":\"invalid id\"}"},
           {"DELETE", "/core/templates/99999999999999999999", 400, "{\"error\":\"invalid id\"}"},
           {"POST", "/core/templates/share/orders", 400, "{\"error\":\"invalid id\"}"},
           {"POST", "/core/templates/copy/orders?templateName=a&brokerName=b&queueName=c", 400,
            "{\"error\":\"invalid id\"}"},
           {"POST", "/core/templates/copy/1?templateName=a&brokerName=b", 400,
            "{\"error\":\"templateName, brokerName, queueName are required\"}"},
           {"POST", "/core/templates/local/orders?brokerType=KAFKA", 400,
            "{\"error\":\"templateName is required\"}"},
           {"GET", "/core/templates/7", 404, "{\"error\":\"template not found\"}"},
           {"DELETE", "/core/templates/+7", 404, "{\"error\":\"template not found\"}"},
           // One sign at most, as every id of the API reads.
           {"GET", "/core/templates/+-7", 400, "{\"error\":\"invalid id\"}"},
           {"PUT", "/core/templates/+-7", 400, "{\"error\":\"invalid id\"}"},
           {"POST", "/core/templates/copy/7?templateName=a&brokerName=b&queueName=c", 404,
            "{\"error\":\"template not found\"}"},
           {"GET", "/core/templates/queues", 200,
            "{\"active\":[],\"count\":0,\"inactive\":[],\"inactiveCount\":0,"
            "\"inactivePublicCount\":0,\"publicCount\":0}"},
           {"GET", "/core/templates", 200, "[]"},
           {"GET", "/core/templates/local/orders?brokerType=KAFKA", 200, "[]"},
       }) {
    Reply r = Do(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
  }
  Reply share_missing = Do("POST", "/core/templates/share/7", std::string("{}"));
  EXPECT_EQ(share_missing.status, 404);
  Reply update_missing = Do("PUT", "/core/templates/7", std::string("{}"));
  EXPECT_EQ(update_missing.status, 404);
  EXPECT_TRUE(audit_->Entries().empty());

  // A failing lookup of the current user is an internal error; its cause goes to the log only.
  user_->SetFail(true);
  Reply r = Do("GET", "/core/templates?search=x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"internal error\"}");
  EXPECT_NE(sink_->All().find("failed to search templates"), std::string::npos);
  EXPECT_NE(sink_->All().find("\"error\":\"user not found\""), std::string::npos);
}

TEST_F(TemplateRoutesTest, AddReadUpdateAndDeleteWithAudit) {
  // No declared length: the default body. "internal" is true only as the exact text.
  int64_t plain = Add("first", "orders", "&internal=yes");
  EXPECT_EQ(StoredBody(plain), "{\"type\":\"KAFKA\"}");
  EXPECT_EQ(One("SELECT internal FROM template_headers WHERE id = ?", {plain}), "0");
  Reply with_body = Do("POST", "/core/templates/local/orders?brokerType=KAFKA&templateName=first",
                       std::string("{\"type\":\"KAFKA\", \"key\":\"<k>\"}"));
  ASSERT_EQ(with_body.status, 200) << with_body.body;
  EXPECT_NE(with_body.body.find("\"name\":\"first (1)\""), std::string::npos) << with_body.body;
  EXPECT_NE(with_body.body.find("\"isShared\":false"), std::string::npos);
  int64_t second = std::stoll(with_body.body.substr(with_body.body.find("\"id\":") + 5));
  EXPECT_EQ(StoredBody(second), "{\"type\":\"KAFKA\", \"key\":\"<k>\"}");

  brokers_->Add("local", "KAFKA");
  Reply got = Do("GET", "/core/templates/" + std::to_string(second));
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body.substr(0, 16), "{\"creationDate\":");
  EXPECT_NE(got.body.find("\"name\":\"first (1)\",\"queue\":{\"brokerName\":\"local\",\"brokerType\":"
                          "\"KAFKA\",\"isActive\":true,\"name\":\"orders\",\"type\":\"TOPIC\"},"
                          "\"template\":{\"type\":\"KAFKA\",\"key\":\"\\u003ck\\u003e\"}}"),
            std::string::npos)
      << got.body;

  // {} changes nothing and is still an update; null keeps the text null.
  Reply same = Do("PUT", "/core/templates/" + std::to_string(second), std::string("{}"));
  EXPECT_EQ(same.status, 200) << same.body;
  Reply nulled = Do("PUT", "/core/templates/" + std::to_string(second),
                    std::string("{\"Name\":\"renamed\",\"template\":null,\"other\":1}"));
  EXPECT_EQ(nulled.status, 200) << nulled.body;
  EXPECT_NE(nulled.body.find("\"name\":\"renamed\""), std::string::npos);
  EXPECT_NE(nulled.body.find("\"template\":null"), std::string::npos);
  EXPECT_EQ(StoredBody(second), "null");
  for (std::string bad : {"", "[1]", "{\"name\":5}", "{\"queue\":\"x\"}", "{"}) {
    Reply r = Do("PUT", "/core/templates/" + std::to_string(second), bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "{\"error\":\"invalid request body\"}") << bad;
  }

  // An add whose body is not JSON is refused and stores nothing.
  const int64_t before = Count("SELECT COUNT(*) FROM template_headers");
  for (std::string bad : {"oops", "{\"type\":", "{} {}", "[1,]"}) {
    Reply r = Do("POST", "/core/templates/local/orders?brokerType=KAFKA&templateName=bad", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body, "{\"error\":\"invalid request body\"}") << bad;
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM template_headers"), before);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM templates"), before);
  // A body stored before adds were checked, not JSON, still reads back: as a JSON string.
  ASSERT_TRUE(db_->Exec("UPDATE templates SET template = 'oops \"x\"' WHERE template_header_id = ?",
                        {plain}));
  Reply legacy = Do("GET", "/core/templates/" + std::to_string(plain));
  EXPECT_EQ(legacy.status, 200) << legacy.body;
  EXPECT_NE(legacy.body.find(",\"template\":\"oops \\\"x\\\"\"}"), std::string::npos)
      << legacy.body;

  Reply deleted = Do("DELETE", "/core/templates/" + std::to_string(plain));
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, "");

  auto entries = audit_->Entries();
  std::vector<std::string> kinds;
  for (const auto& e : entries) kinds.push_back(e.sub_type);
  EXPECT_EQ(kinds, (std::vector<std::string>{"CREATE_TEMPLATE", "CREATE_TEMPLATE",
                                             "UPDATE_TEMPLATE", "UPDATE_TEMPLATE",
                                             "DELETE_TEMPLATE"}));
  // The requested name, not the stored one.
  EXPECT_EQ(entries[1].args, (std::map<std::string, std::string>{
                                 {"templateName", "first"},
                                 {"brokerName", "local"},
                                 {"queueName", "orders"}}));
  // Changes and deletions name the template, not only its id.
  EXPECT_EQ(entries[3].args, (std::map<std::string, std::string>{
                                 {"id", std::to_string(second)}, {"templateName", "renamed"}}));
  EXPECT_EQ(entries[4].args, (std::map<std::string, std::string>{
                                 {"id", std::to_string(plain)}, {"templateName", "first"}}));
}

TEST_F(TemplateRoutesTest, ShareCopyAndListsThroughTheRoutes) {
  int64_t id = Add("base");
  Reply nobody = Do("POST", "/core/templates/share/" + std::to_string(id));
  EXPECT_EQ(nobody.status, 200);
  EXPECT_NE(nobody.body.find("\"isShared\":false"), std::string::npos);
  Reply text = Do("POST", "/core/templates/share/" + std::to_string(id), std::string("x"),
                  "text/plain");
  EXPECT_EQ(text.body, "{\"error\":\"invalid request body\"}");
  Reply malformed = Do("POST", "/core/templates/share/" + std::to_string(id), std::string("{"));
  EXPECT_EQ(malformed.body, "{\"error\":\"invalid request body\"}");
  Reply trailing = Do("POST", "/core/templates/share/" + std::to_string(id),
                      std::string("{\"userDtos\":[{\"id\":2}]} and more"));
  EXPECT_EQ(trailing.body, "{\"error\":\"invalid request body\"}");
  Reply alice = Do("POST", "/core/templates/share/" + std::to_string(id),
                   std::string("{\"userDtos\":[{\"id\":2,\"login\":\"alice\"}]}"));
  EXPECT_EQ(alice.status, 200) << alice.body;
  // A user id that no user has: refused, no link stored, no audit.
  Reply ghost = Do("POST", "/core/templates/share/" + std::to_string(id),
                   std::string("{\"userDtos\":[{\"id\":3},{\"id\":404}]}"));
  EXPECT_EQ(ghost.status, 400);
  EXPECT_EQ(ghost.body, "{\"error\":\"user not found\"}");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates WHERE user_id IN (3, 404)"), 0);

  Reply copy = Do("POST", "/core/templates/copy/" + std::to_string(id) +
                              "?templateName=base&brokerName=local&queueName=orders&brokerType=KAFKA");
  EXPECT_EQ(copy.status, 200) << copy.body;
  EXPECT_NE(copy.body.find("\"name\":\"base (1)\""), std::string::npos) << copy.body;

  Reply list = Do("GET", "/core/templates/local/orders?brokerType=KAFKA");
  EXPECT_EQ(list.status, 200);
  EXPECT_LT(list.body.find("base (1)"), list.body.find("\"base\""));  // newest first
  user_->SetLogin("alice");
  Reply theirs = Do("GET", "/core/templates?search=BAS");
  EXPECT_NE(theirs.body.find("\"isShared\":true"), std::string::npos) << theirs.body;

  auto entries = audit_->Entries();
  ASSERT_EQ(entries.size(), 4u);  // the add, the two shares that succeeded, the copy
  EXPECT_EQ(entries[1].sub_type, "SHARE_TEMPLATE");
  EXPECT_EQ(entries[2].sub_type, "SHARE_TEMPLATE");
  EXPECT_EQ(entries[3].sub_type, "COPY_TEMPLATE");
  EXPECT_EQ(entries[3].args, (std::map<std::string, std::string>{{"id", std::to_string(id)},
                                                                 {"templateName", "base"},
                                                                 {"brokerName", "local"},
                                                                 {"queueName", "orders"}}));

  // A body counts as JSON only under a Content-Type that begins with application/json.
  for (const auto& [type, status] :
       std::vector<std::pair<std::string, int>>{{"", 400},
                                                {"text/json", 400},
                                                {"application/jsonx", 200},
                                                {"Application/JSON; charset=utf-8", 200}}) {
    Reply r = Do("POST", "/core/templates/share/" + std::to_string(id), std::string("{}"), type);
    EXPECT_EQ(r.status, status) << type << ": " << r.body;
  }
}

// Registered after the generated route table, the area's own routes replace the table's routes of
// their method and path, the others answer through the composite; the table's tenth template
// operation stays unimplemented.
TEST_F(TemplateRoutesTest, HandWrittenRoutesReplaceTheGeneratedTable) {
  http::App app;
  app.Use(http::Recovery([](std::string_view) {}, app.GetErrorHandler()));
  api::RegisterHandlersWithBaseURL(app.Routes(), *strict_, "");
  handler_->RegisterRoutes(app);
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"GET", "/core/templates/queues", 200, "\"active\":[]"},
           {"GET", "/core/templates/5", 404, "{\"error\":\"template not found\"}"},
           {"POST", "/core/templates/share/with/alice", 400, "{\"message\":\"unimplemented\"}"},
           {"POST", "/core/templates/share/x", 400, "{\"error\":\"invalid id\"}"},
           {"POST", "/core/templates/copy/x?templateName=a&brokerName=b&queueName=c&brokerType=K",
            400, "{\"error\":\"invalid id\"}"},
           {"GET", "/core/templates?search=", 200, "[]"},
       }) {
    http::Request r;
    r.method = c.method;
    r.target = c.target;
    auto q = c.target.find('?');
    r.path = c.target.substr(0, q);
    if (q != std::string::npos) r.raw_query = c.target.substr(q + 1);
    http::Context ctx(std::move(r));
    app.Serve(ctx);
    EXPECT_EQ(ctx.Resp().status, c.status) << c.method << " " << c.target;
    EXPECT_NE(ctx.Resp().body.find(c.body), std::string::npos)
        << c.method << " " << c.target << ": " << ctx.Resp().body;
  }
}

}  // namespace
}  // namespace vorn::core::handler
