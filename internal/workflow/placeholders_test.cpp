#include "internal/workflow/placeholders.hpp"

#include <gtest/gtest.h>

#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "pkg/models/rest.gen.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::workflow {
namespace {

json::Value J(std::string_view text) { return *json::Parse(text); }

TEST(PlaceholdersTest, ReplacePercentBraces) {
  const TextVariables vars = {{"id", "42"}, {"a b", "AB"}, {"self", "%{id}"}, {"empty", ""}};
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"/items/%{id}", "/items/42"},
      {"/items/%{ id }", "/items/42"},
      {"/items/%{\tid\n}", "/items/42"},
      {"%{id}%{id}-%{id}", "4242-42"},
      {"/items/%{missing}/%{id}", "/items/%{missing}/42"},
      {"%{}", "%{}"},
      {"%{}%{id}", "%{}42"},
      {"%{%{id}", "%{%{id}"},  // the name is "%{id"
      {"%{ %{id}}", "%{ %{id}}"},
      {"%{id", "%{id"},
      {"{id} %id %{ id", "{id} %id %{ id"},
      {"%%{id}}", "%42}"},
      {"%{a b}", "AB"},
      {"%{self}", "%{id}"},  // an inserted text is not scanned again
      {"[%{empty}]", "[]"},
      {"no placeholder", "no placeholder"},
      {"", ""},
      {"ключ=%{id}…", "ключ=42…"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplacePercentBraces(c.text, vars, kMaxSourceText), c.want) << c.text;
  EXPECT_EQ(ReplacePercentBraces("/items/%{id}", {}, kMaxSourceText), "/items/%{id}");
}

// Each run variable as the text substitution and as the JSON-literal substitution place it.
TEST(PlaceholdersTest, ValueForms) {
  struct Case {
    std::string value;  // JSON
    std::string text;   // "<kept>": left out, the placeholder stays
    std::string literal;
  } cases[] = {
      {R"("42")", "42", R"("42")"},
      {"42", "42", "42"},
      {"-0", "-0", "-0"},
      {"3.0", "3", "3"},
      {"1.50", "1.5", "1.5"},
      {"1e3", "1000", "1000"},
      {"2.5e-7", "2.5e-7", "2.5e-7"},
      {"1e21", "1e+21", "1e+21"},
      {"12345678901234567890", "12345678901234567890", "12345678901234567890"},
      {"true", "true", "true"},
      {"false", "false", "false"},
      {"null", "<kept>", "<kept>"},
      {"[1, 2.0, \"x\", null]", R"([1,2,"x",null])", R"([1,2,"x",null])"},
      {R"({"b": 1, "a": {"d": 1.0, "c": []}})", R"({"a":{"c":[],"d":1},"b":1})",
       R"({"a":{"c":[],"d":1},"b":1})"},
      {R"("")", "", R"("")"},
      // Quotes, backslashes, control characters and line and paragraph separators are escaped in
      // literals, so a text cannot end the string or the line it is put in.
      {R"("say \"hi\"\\")", R"(say "hi"\)", R"("say \"hi\"\\")"},
      {R"("a\nb\r\tc\u0000\u001f")", "a\nb\r\tc" + std::string(1, '\0') + "\x1f",
       R"("a\nb\r\tc\u0000\u001f")"},
      {"\"a\u2028b\u2029c\"", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {R"("</script>&")", "</script>&", R"("\u003c/script\u003e\u0026")"},
      {R"("ключ 🙂")", "ключ 🙂", R"("ключ 🙂")"},
      {R"("%{v}")", "%{v}", R"("%{v}")"},
  };
  for (const auto& c : cases) {
    context::runtime::Variables vars = {{"v", J(c.value)}};
    std::string want_text = c.text == "<kept>" ? "<%{v}>" : "<" + c.text + ">";
    std::string want_literal = c.literal == "<kept>" ? "<%{v}>" : "<" + c.literal + ">";
    EXPECT_EQ(ReplacePercentBraces("<%{v}>", VariablesToStringMap(vars), kMaxSourceText), want_text)
        << c.value;
    EXPECT_EQ(SubstitutePercentBracesJSONLiterals("<%{v}>", vars), want_literal) << c.value;
  }
}

TEST(PlaceholdersTest, JSONLiteralSubstitution) {
  context::runtime::Variables vars = {{"name", J(R"("Ann")")}, {"n", J("42")}, {"gone", J("null")}};
  EXPECT_EQ(
      SubstitutePercentBracesJSONLiterals("'Hello, ' + %{ name } + %{n} + %{gone} + %{x}", vars),
      R"('Hello, ' + "Ann" + 42 + %{gone} + %{x})");
  EXPECT_EQ(SubstitutePercentBracesJSONLiterals("%{name}", {}), "%{name}");
  EXPECT_TRUE(VariablesToStringMap({}).empty());
  EXPECT_EQ(VariablesToStringMap({{"gone", J("null")}, {"s", J(R"("x")")}}),
            (TextVariables{{"s", "x"}}));
}

TEST(PlaceholdersTest, HTTPRequest) {
  auto request = [] {
    models::HttpRequestDto r;
    r.type = "REQUEST";
    r.url = "http://h/items/%{id}?q=%{q}";
    r.path = "/%{id}";
    r.name = "%{id}";
    models::HttpHeader h;
    h.key = "X-%{id}";
    h.value = "v-%{id}";
    models::HttpHeader no_value;
    no_value.key = "K";
    r.headers = std::vector{h, no_value};
    models::HttpParam p;
    p.key = "k-%{id}";
    p.value = "%{id}%{missing}";
    r.http_params = std::vector{p};
    return r;
  };
  auto with_body = [&](std::string body_json) {
    auto r = request();
    models::HttpBody body;
    EXPECT_TRUE(body.UnmarshalJSON(body_json));
    r.body = body;
    return r;
  };
  const TextVariables vars = {{"id", "42"}, {"q", "a b"}};

  auto raw = with_body(R"({"type":"RAW","content":"{\"id\": %{id}}","rawType":"JSON"})");
  EXPECT_TRUE(ApplyPercentBracesToHTTPRequest(&raw, vars));
  EXPECT_EQ(raw.url, "http://h/items/42?q=a b");
  EXPECT_EQ(raw.path, "/%{id}");
  EXPECT_EQ(raw.name, "%{id}");
  EXPECT_EQ((*raw.headers)[0].key, "X-%{id}");
  EXPECT_EQ((*raw.headers)[0].value, "v-42");
  EXPECT_FALSE((*raw.headers)[1].value.has_value());
  EXPECT_EQ((*raw.http_params)[0].key, "k-%{id}");
  EXPECT_EQ((*raw.http_params)[0].value, "42%{missing}");
  EXPECT_EQ(raw.body->type.str(), "RAW");
  EXPECT_EQ(raw.body->AsRawHttpBody()->content, R"({"id": 42})");

  const std::string form_json =
      R"({"type":"FORM_DATA","data":[{"type":"TEXT","key":"k","value":"%{id}"}]})";
  auto form = with_body(form_json);
  EXPECT_TRUE(ApplyPercentBracesToHTTPRequest(&form, vars));
  EXPECT_EQ(form.url, "http://h/items/42?q=a b");
  EXPECT_EQ(*form.body->MarshalJSON(), *with_body(form_json).body->MarshalJSON());

  auto untouched = request();
  EXPECT_TRUE(ApplyPercentBracesToHTTPRequest(&untouched, {}));
  EXPECT_EQ(untouched.url, "http://h/items/%{id}?q=%{q}");
  EXPECT_TRUE(ApplyPercentBracesToHTTPRequest(nullptr, vars));
}

// Every substitution stops at the size its destination takes, before it builds the text: a script
// of 2000 placeholders of a 1 MiB variable, and the texts of a REST request taken together.
TEST(PlaceholdersTest, SubstitutionsStopAtTheirDestinationsSize) {
  const std::string mib(size_t{1} << 20, 'x');
  std::string script;
  for (int i = 0; i < 2000; ++i) script += "s += %{big};\n";
  const context::runtime::Variables vars = {{"big", json::Value::String(mib)}};
  const TextVariables texts = {{"big", mib}};
  Result<std::string> literal, text;
  const size_t grew = vorn::testing::PeakHeapGrowth([&] {
    literal = SubstitutePercentBracesJSONLiterals(script, vars);
    text = ReplacePercentBraces(script, texts, kMaxSourceText);
  });
  for (const auto* r : {&literal, &text}) {
    ASSERT_FALSE(*r);
    EXPECT_TRUE(r->error().Is(text::kErrFilledTooLarge));
    EXPECT_EQ(r->error().Text(), "text too large once filled: more than 32 MiB");
  }
  EXPECT_LT(grew, 8 * vorn::testing::kMiB);  // the variable's literal, not the text

  // Each text of the request fits alone, not all of them together.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "%{big}";
  models::HttpRequestDto r;
  r.url = twenty;
  models::HttpBody body;
  ASSERT_TRUE(body.UnmarshalJSON(R"({"type":"RAW","content":")" + twenty + R"("})"));
  r.body = body;
  auto st = ApplyPercentBracesToHTTPRequest(&r, texts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "text too large once filled: more than 32 MiB for the request's texts together");
}

TEST(PlaceholdersTest, NormalizePropertyRef) {
  struct Case {
    std::string ref;
    std::string want;
  } cases[] = {
      {"total", "total"},      {"  total ", "total"},   {"%{total}", "total"},
      {"%{ total }", "total"}, {" %{total} ", "total"}, {"%{}", ""},
      {"%{total", "%{total"},  {"total}", "total}"},    {"", ""},
      {"%{a}b}", "a}b"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePropertyRef(c.ref), c.want) << c.ref;
}

}  // namespace
}  // namespace vorn::workflow
