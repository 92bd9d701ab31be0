#include "internal/workflow/engine/steps/message_match.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/rabbitmq/steps.hpp"
#include "internal/core/brokers/tarantool/steps.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::engine::steps {
namespace {

using rabbitmq::RabbitFlatHeaders;
using tarantool::TarantoolTaskDataJSON;

json::Value J(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(MessageMatchTest, HeaderTextIsCanonical) {
  struct Case {
    std::optional<Headers> headers;
    std::string want;
  } cases[] = {
      {std::nullopt, "{}"},
      {Headers{}, "{}"},
      {Headers{{"b", "2"}, {"a", "1"}}, R"({"a":"1","b":"2"})"},
      {Headers{{"Z", ""}, {"a", "x"}}, R"({"Z":"","a":"x"})"},
      {Headers{{"q", "a&b<c>\"\n"}}, R"({"q":"a\u0026b\u003cc\u003e\"\n"})"},
      {Headers{{"s", "\xE2\x80\xA8"}}, R"({"s":"\u2028"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(HeadersJSONString(c.headers), c.want);
}

TEST(MessageMatchTest, HeaderExpressionMatchesTheHeaderText) {
  struct Case {
    const char* expr;
    std::optional<Headers> headers;
    bool want;
  } cases[] = {
      {R"(^\{\}$)", std::nullopt, true},
      {R"(^\{\}$)", Headers{{"a", "1"}}, false},
      {R"("type":"order")", std::nullopt, false},
      {R"("type":"order")", Headers{{"id", "7"}, {"type", "order"}}, true},
      {R"(^"type")", Headers{{"type", "order"}}, false},  // anchored: the text starts with {
      {R"(^\{"type":"order"\}$)", Headers{{"type", "order"}}, true},
      {R"(^\{"type":"order"\}$)", Headers{{"id", "1"}, {"type", "order"}}, false},
      {R"(a\\u0026b)", Headers{{"h", "a&b"}}, true},
      {R"(a&b)", Headers{{"h", "a&b"}}, false},
  };
  for (const auto& c : cases) {
    auto p = HeaderPattern::Compile(c.expr);
    ASSERT_TRUE(p.has_value()) << c.expr;
    EXPECT_EQ(HeadersMatch(&*p, c.headers), c.want)
        << c.expr << " on " << HeadersJSONString(c.headers);
  }
  EXPECT_TRUE(HeadersMatch(nullptr, std::nullopt));
  EXPECT_TRUE(HeadersMatch(nullptr, Headers{{"a", "1"}}));

  auto bad = HeaderPattern::Compile("(unclosed");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text().rfind("error parsing regexp: ", 0), 0u) << bad.error().Text();
}

TEST(MessageMatchTest, FirstMatchingCandidateWins) {
  auto p = HeaderPattern::Compile(R"("k":"yes")");
  ASSERT_TRUE(p.has_value());
  std::vector<Candidate> cands = {{std::nullopt, "a"},
                                  {Headers{{"k", "no"}}, "b"},
                                  {Headers{{"k", "yes"}}, "c"},
                                  {Headers{{"k", "yes"}}, "d"}};
  EXPECT_EQ(FirstMatch(&*p, cands), std::optional<std::size_t>(2));
  EXPECT_EQ(FirstMatch(nullptr, cands), std::optional<std::size_t>(0));
  EXPECT_EQ(FirstMatch(&*p, {cands[0], cands[1]}), std::nullopt);
  EXPECT_EQ(FirstMatch(nullptr, {}), std::nullopt);
}

using Entries = std::map<std::string, std::map<std::string, json::Value>>;

Entries OrdinaryQueueProperties(std::string content_type) {
  Entries props;
  for (const char* name :
       {"contentType", "contentEncoding", "deliveryMode", "priority", "correlationId", "replyTo",
        "messageId", "type", "userId", "appId", "expiration"}) {
    props[name]["value"] = json::Value::String("");
  }
  props["contentType"]["value"] = json::Value::String(std::move(content_type));
  props["deliveryMode"]["value"] = json::Value::String("2");
  return props;
}

TEST(MessageMatchTest, RabbitPropertiesBecomeHeaders) {
  models::RabbitMessageDto msg;
  msg.properties = OrdinaryQueueProperties("application/json");
  auto h = RabbitFlatHeaders(&msg);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, (Headers{{"APP_ID", ""},
                         {"CONTENT_ENCODING", ""},
                         {"CONTENT_TYPE", "application/json"},
                         {"CORRELATION_ID", ""},
                         {"DELIVERY_MODE", "2"},
                         {"EXPIRATION", ""},
                         {"MESSAGE_ID", ""},
                         {"PRIORITY", ""},
                         {"REPLY_TO", ""},
                         {"TYPE", ""},
                         {"USER_ID", ""}}));

  // Headers come after the properties and replace one of the same name; unknown properties are
  // upper-cased; entries without "value" are skipped; non-text values take their text form.
  msg.properties = Entries{{"contentType", {{"value", json::Value::String("text/plain")}}},
                           {"x-Trace", {{"value", json::Value::Int(12)}}},
                           {"replyTo", {{"other", json::Value::String("q")}}}};
  msg.headers = Entries{{"CONTENT_TYPE", {{"value", json::Value::String("application/xml")}}},
                        {"flag", {{"value", json::Value::Bool(true)}}},
                        {"n", {{"value", json::Value::Number("2.5")}}},
                        {"skip", {}}};
  h = RabbitFlatHeaders(&msg);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(
      *h,
      (Headers{
          {"CONTENT_TYPE", "application/xml"}, {"X-TRACE", "12"}, {"flag", "true"}, {"n", "2.5"}}));

  EXPECT_EQ(RabbitFlatHeaders(nullptr), std::nullopt);
  models::RabbitMessageDto empty;
  empty.headers = Entries{{"a", {}}};
  EXPECT_EQ(RabbitFlatHeaders(&empty), std::nullopt);
  EXPECT_EQ(HeadersJSONString(RabbitFlatHeaders(&empty)), "{}");
}

TEST(MessageMatchTest, TarantoolDataIsASortedJsonBody) {
  EXPECT_EQ(TarantoolTaskDataJSON(std::nullopt), "{}");
  EXPECT_EQ(TarantoolTaskDataJSON(json::Value()), "{}");
  EXPECT_EQ(TarantoolTaskDataJSON(J(R"({"b":1,"a":{"d":"<","c":[2,1]}})")),
            R"({"a":{"c":[2,1],"d":"\u003c"},"b":1})");
}

TEST(MessageMatchTest, BindingRulesTakeValuesShapedLikeTheBody) {
  struct Case {
    const char* name;
    const char* rules;
    const char* body;
    const char* want;  // the bound variables as one sorted JSON object
  } cases[] = {
      {"leaf with blanks", R"({"order":{"total":" %{ total } "}})",
       R"({"order":{"total":12.5,"id":3}})", R"({"total":12.5})"},
      {"leaf in place of an object", R"({"order":"%{order}"})",
       R"({"order":{"id":3,"tags":["a"]}})", R"({"order":{"id":3,"tags":["a"]}})"},
      {"whole body", R"("%{all}")", R"([1,"x",null])", R"({"all":[1,"x",null]})"},
      {"text body", R"("%{t}")", R"("plain")", R"({"t":"plain"})"},
      {"numbers as doubles", R"({"a":"%{a}","b":"%{b}"})", R"({"a":1.50,"b":1e3})",
       R"({"a":1.5,"b":1000})"},
      {"empty name ignored", R"({"a":"%{}","b":"%{  }"})", R"({"a":1,"b":2})", "{}"},
      {"text around the leaf", R"({"a":"x%{a}","b":"%{b}y","c":"%{c}}"})", R"({"a":1,"b":2,"c":3})",
       "{}"},
      {"other leaves ignored", R"({"a":5,"b":true,"c":null,"d":"d"})",
       R"({"a":1,"b":2,"c":3,"d":4})", "{}"},
      {"list against object", R"(["%{a}"])", R"({"a":1})", "{}"},
      {"object against list", R"({"0":"%{a}"})", R"([1])", "{}"},
      {"lists by position", R"(["%{a}",{"x":"%{b}"},"%{c}"])", R"([true,{"x":"y"}])",
       R"({"a":true,"b":"y"})"},
      {"missing member skipped", R"({"a":"%{a}","m":{"n":"%{n}"}})", R"({"a":null})",
       R"({"a":null})"},
      {"last binding wins", R"([{"x":"%{v}"},{"x":"%{v}"}])", R"([{"x":1},{"x":2}])", R"({"v":2})"},
      {"empty rules", "", R"({"a":1})", "{}"},
      {"empty body", R"({"a":"%{a}"})", "", "{}"},
      {"task without data", R"("%{data}")", "{}", R"({"data":{}})"},
  };
  for (const auto& c : cases) {
    context::runtime::Variables got;
    ASSERT_TRUE(ApplyNestedBindingRules(c.rules, c.body, got).has_value()) << c.name;
    json::Value obj = json::Value::MakeObject();
    for (const auto& [k, v] : got) obj.Set(k, v);
    EXPECT_EQ(json::Serialize(obj, json::KeyOrder::kSortedDeep), c.want) << c.name;
  }
}

TEST(MessageMatchTest, BindingFailuresNameTheirDocument) {
  context::runtime::Variables got{{"keep", json::Value::Int(1)}};
  auto r = ApplyNestedBindingRules("{", R"({"a":1})", got);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text().rfind("bindingRules JSON: ", 0), 0u) << r.error().Text();
  r = ApplyNestedBindingRules(R"({"a":"%{a}"})", "not json", got);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text().rfind("message body JSON: ", 0), 0u) << r.error().Text();
  EXPECT_EQ(got.size(), 1u);
}

TEST(MessageMatchTest, MergeBindingsWritesTheRunVariables) {
  context::runtime::Store store;
  store.Start(7);
  store.MergeVariables(7, {{"old", json::Value::String("x")}, {"total", json::Value::Int(1)}});

  // Without rules a body that is not JSON binds nothing and does not fail.
  ASSERT_TRUE(MergeBindings(store, 7, "<xml/>", "").has_value());
  // A failure merges nothing.
  ASSERT_FALSE(MergeBindings(store, 7, "<xml/>", R"({"total":"%{total}"})").has_value());
  EXPECT_EQ(store.GetContextMap(7)->at("total"), json::Value::Int(1));

  ASSERT_TRUE(MergeBindings(store, 7, R"({"total":12.5})", R"({"total":"%{total}"})").has_value());
  auto vars = store.GetContextMap(7);
  ASSERT_TRUE(vars.has_value());
  EXPECT_EQ(vars->at("total"), json::Value::Number("12.5"));
  EXPECT_EQ(vars->at("old"), json::Value::String("x"));
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
