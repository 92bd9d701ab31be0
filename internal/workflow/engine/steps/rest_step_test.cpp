#include "internal/workflow/engine/steps/rest_step.hpp"

#include <gtest/gtest.h>

#include "internal/platform/json/json_writer.hpp"
#include "tests/support/heap_peak.hpp"
#include "tests/support/hostile_http.hpp"

namespace vorn::workflow::engine::steps {
namespace {

// The saved request 5 of collection 3, answered with a response set by the test.
class FakeRequests : public RestRequests {
 public:
  Result<int64_t> CollectionOf(const CallContext&, int64_t id) override {
    if (id != 5) return Fail("request not found");
    return 3;
  }
  Result<models::HttpRequestDto> Request(const CallContext&, int64_t) override {
    models::HttpRequestDto r;
    r.url = "http://127.0.0.1/items/%{id}?q=%{ q }";
    r.headers = std::vector<models::HttpHeader>{{}, {}};
    (*r.headers)[0].key = "X-Id";
    (*r.headers)[0].value = "%{id}";
    (*r.headers)[1].key = "X-Off";
    (*r.headers)[1].value = "%{evil}";
    (*r.headers)[1].enabled = false;  // never sent, so never checked
    return r;
  }
  Result<models::HttpResponseDto> Send(const CallContext&,
                                       const models::HttpRequestDto& r) override {
    sent.push_back(r);
    return response;
  }
  std::vector<models::HttpRequestDto> sent;
  models::HttpResponseDto response;
};

class RestStepTest : public ::testing::Test {
 protected:
  Status Run(models::RestPropertiesDto p) {
    if (!p.request_id) p.request_id = 5;
    if (!p.collection_id) p.collection_id = 3;
    return RestStep(requests_, store_, nullptr).Execute({}, 9, p);
  }
  void Answer(int64_t status, std::string body, std::map<std::string, std::string> headers = {}) {
    requests_->response.status = status;
    requests_->response.body = json::Bytes{std::move(body)};
    requests_->response.headers = std::move(headers);
  }
  std::string Vars() {
    auto v = store_->GetContextMap(9);
    if (!v) return "<no run>";
    json::Value::Object o;
    for (const auto& [k, val] : *v) o.push_back({k, val});
    return json::Serialize(json::Value::MakeObject(std::move(o)));
  }

  std::shared_ptr<FakeRequests> requests_ = std::make_shared<FakeRequests>();
  std::shared_ptr<context::runtime::Store> store_ = std::make_shared<context::runtime::Store>();
};

TEST_F(RestStepTest, VariablesGoIntoTheRequestAndTheAnswerIntoVariables) {
  store_->Start(9);
  store_->MergeVariables(9, {{"id", json::Value::Int(42)}, {"q", json::Value::String("a b")}});
  Answer(200, R"({"data":{"id":7,"none":null,"list":[{"id":1}]},"n":1.50})",
         {{"Content-Type", "application/json"}, {"X-Empty", ""}});
  models::RestPropertiesDto p;
  p.binding_rules =
      R"({"data.id":"%{ itemId }"," data . none ":"gone","data.list.id":"listId","n":"n","data":"%{}"})";
  p.headers_binding_rules = std::vector<models::HeaderBindingRuleDto>(4);
  (*p.headers_binding_rules)[0] = {std::nullopt, "content-type", "%{type}"};
  (*p.headers_binding_rules)[1] = {false, "content-type", "off"};
  (*p.headers_binding_rules)[2] = {std::nullopt, "x-empty", "empty"};
  (*p.headers_binding_rules)[3] = {std::nullopt, "content-type", "n"};  // a header rule wins
  ASSERT_TRUE(Run(p));
  ASSERT_EQ(requests_->sent.size(), 1u);
  EXPECT_EQ(requests_->sent[0].url, "http://127.0.0.1/items/42?q=a b");
  EXPECT_EQ((*requests_->sent[0].headers)[0].value, "42");
  EXPECT_EQ(
      Vars(),
      R"({"gone":null,"id":42,"itemId":7,"n":"application/json","q":"a b","type":"application/json"})");

  // Rules that are not an object of texts bind nothing from the body and fail nothing.
  for (const char* rules : {R"([1])", R"({"a":1})", "{"}) {
    p.binding_rules = rules;
    p.headers_binding_rules.reset();
    store_->Start(9);
    ASSERT_TRUE(Run(p)) << rules;
    EXPECT_EQ(Vars(), "{}") << rules;
  }
}

TEST_F(RestStepTest, RefusalsAndFailingStatuses) {
  models::RestPropertiesDto p;
  p.binding_rules = R"({"data.id":"x"})";
  Answer(404, R"({"data":{"id":1}})");
  auto st = Run(p);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "REST: HTTP status 404");
  // No run entry: sent with its placeholders as written, and nothing bound on a failure.
  ASSERT_EQ(requests_->sent.size(), 1u);
  EXPECT_EQ(requests_->sent[0].url, "http://127.0.0.1/items/%{id}?q=%{ q }");
  EXPECT_EQ(Vars(), "<no run>");

  // A status below 400 counts as success, and bound values create the run's entry.
  Answer(302, R"({"data":{"id":1}})");
  ASSERT_TRUE(Run(p));
  EXPECT_EQ(Vars(), R"({"x":1})");

  store_->MergeVariables(9, {{"id", json::Value::String("1\r\nX-Admin: yes")}});
  requests_->sent.clear();
  models::RestPropertiesDto other;
  other.collection_id = 4;
  models::RestPropertiesDto missing;
  missing.request_id = 6;
  const struct {
    models::RestPropertiesDto props;
    std::string want;
  } cases[] = {
      {models::RestPropertiesDto(), R"(REST: header "X-Id": value holds CR, LF or NUL)"},
      {other, "REST: request 5 does not belong to collection 4"},
      {missing, "REST: load request: request not found"},
  };
  for (const auto& c : cases) {
    st = Run(c.props);
    ASSERT_FALSE(st.has_value()) << c.want;
    EXPECT_EQ(st.error().Text(), c.want);
  }
  EXPECT_TRUE(requests_->sent.empty());
  EXPECT_EQ(RestStep(nullptr, store_, nullptr).Execute({}, 9, p).error().Text(),
            "REST executor is not configured");
}

// An answer whose values would take far more memory than its bytes binds nothing from the body
// and takes no more than the answer bounds allow.
TEST(RestBindingsTest, AnAnswerOfHugelyManyValuesBindsNothingWithinTheBounds) {
  std::string body = "{\"id\":7,\"list\":[null";
  body.reserve(60 * vorn::testing::kMiB);
  while (body.size() < 60 * vorn::testing::kMiB) body += ",null";
  body += "]}";
  models::RestPropertiesDto p;
  p.binding_rules = R"({"id":"itemId"})";
  models::HttpResponseDto response;
  response.body = json::Bytes{std::move(body)};
  context::runtime::Variables vars;
  size_t grew = vorn::testing::PeakHeapGrowth([&] { vars = RestResponseBindings(p, response); });
  EXPECT_TRUE(vars.empty());
  EXPECT_LE(grew, vorn::testing::kHostileAnswerHeapBound);
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
