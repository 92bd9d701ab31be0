#include "internal/core/service/params/service.hpp"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "internal/core/service/service_test_fixture.hpp"
#include "internal/platform/base/placeholder_fill.hpp"
#include "internal/platform/http/http.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::core::params {
namespace {

class ParamsServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    user_id_ = AddUser("vorn-user");
    repo_ = std::make_shared<repository::UserParametersRepository>(db_);
    users_ = std::make_shared<FunctionUserProvider>([this]() -> Result<model::UserEntity> {
      if (user_error_) return Fail(*user_error_);
      auto u = users_repo_->FindByID(user_id_);
      return **u;
    });
    rng_ = std::make_unique<random::SeededSource>(7);
    GeneratorEnv env = GeneratorEnv::Default();
    env.rng = rng_.get();
    service_ = std::make_unique<Service>(repo_, users_, *logger_, env);
  }

  std::string StoredText() {
    return One("SELECT parameters FROM user_parameters WHERE user_id = ?", {sql::Param(user_id_)});
  }

  int64_t user_id_ = 0;
  std::optional<Error> user_error_;
  std::shared_ptr<repository::UserParametersRepository> repo_;
  std::shared_ptr<service::UserProvider> users_;
  std::unique_ptr<random::SeededSource> rng_;
  std::unique_ptr<Service> service_;
};

UserParam P(std::string key, std::string value = "") {
  return UserParam{std::move(key), std::move(value)};
}
std::string Str(std::string_view v) {
  return std::string(R"({"type":"STRING","value":")") + std::string(v) + "\"}";
}

TEST_F(ParamsServiceTest, StoresTheListWholeAndReadsItBack) {
  auto empty = service_->GetUserParameters(CallContext());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  std::vector<UserParam> list = {P("a", R"({ "type" : "STRING", "value" : "x" })"), P("b")};
  auto saved = service_->SetUserParameters(CallContext(), list);
  ASSERT_TRUE(saved) << saved.error().Text();
  EXPECT_EQ(*saved, list);  // the list as received
  EXPECT_EQ(StoredText(), R"([{"key":"a","value":{"type":"STRING","value":"x"}},{"key":"b"}])");
  auto back = service_->GetUserParameters(CallContext());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<UserParam>{P("a", R"({"type":"STRING","value":"x"})"), P("b")}));

  // A later save replaces the list, on the same row.
  ASSERT_TRUE(service_->SetUserParameters(CallContext(), {P("c", "null")}));
  EXPECT_EQ(StoredText(), R"([{"key":"c","value":null}])");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_parameters"), 1);
  ASSERT_TRUE(service_->SetUserParameters(CallContext(), {}));
  EXPECT_EQ(StoredText(), "[]");
}

TEST_F(ParamsServiceTest, DuplicateKeysAreRefusedLetterCaseAside) {
  ASSERT_TRUE(service_->SetUserParameters(CallContext(), {P("keep")}));
  for (auto keys :
       std::vector<std::vector<std::string>>{{"Id", "ID"}, {"x", "\xc3\x84", "\xc3\xa4"}}) {
    std::vector<UserParam> list;
    for (auto& k : keys) list.push_back(P(k));
    auto r = service_->SetUserParameters(CallContext(), list);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(kErrDuplicateParamKey));
    EXPECT_EQ(r.error().Text(), "duplicate parameter key: " + keys.back());
  }
  EXPECT_EQ(StoredText(), R"([{"key":"keep"}])");  // nothing of a refused save is stored
  EXPECT_TRUE(service_->SetUserParameters(CallContext(), {P("a"), P("a ")}));
}

TEST_F(ParamsServiceTest, ReadFailures) {
  ASSERT_TRUE(db_->Exec("INSERT INTO user_parameters (user_id, parameters) VALUES (?, '{oops')",
                        {sql::Param(user_id_)}));
  auto r = service_->GetUserParameters(CallContext());
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Text(), ::testing::StartsWith("failed to parse params: "));
  // HandleParams goes on as if the user had none.
  auto values = service_->HandleParams(CallContext(), {P("k", Str("t"))});
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"k", "t"}}));
  EXPECT_TRUE(lines_->Has("failed to get global params"));

  user_error_ = Error::Sentinel("user not found");
  auto no_user = service_->GetUserParameters(CallContext());
  ASSERT_FALSE(no_user);
  EXPECT_TRUE(no_user.error().Is(*user_error_));
  EXPECT_FALSE(service_->SetUserParameters(CallContext(), {P("a")}));
}

TEST_F(ParamsServiceTest, HandleParamsLaysUserValuesOverTemplateKeys) {
  ASSERT_TRUE(service_->SetUserParameters(
      CallContext(), {P("k", Str("y")), P("bare"), P("K2", Str("upper")), P("nul", "null"),
                      P("u", Str("unused"))}));
  auto values = service_->HandleParams(
      CallContext(),
      {P("k", Str("x")), P("bare", Str("template")), P("k2", Str("lower")), P("nul", Str("n")),
       P("novalue"), P("twice", Str("1")), P("twice", Str("2"))});
  EXPECT_EQ(values, (std::map<std::string, std::string>{{"k", "y"},
                                                        {"bare", "template"},
                                                        {"k2", "lower"},
                                                        {"nul", ""},
                                                        {"novalue", ""},
                                                        {"twice", "2"}}));
  EXPECT_TRUE(service_->HandleParams(CallContext(), {}).empty());
}

TEST_F(ParamsServiceTest, ReplaceInContent) {
  std::map<std::string, std::string> m = {{"a", "1"}};
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"{{a}}-${a}-{{ a }}-{{A}}-{{b}}", "1-1-{{ a }}-{{A}}-{{b}}"},
      {"{{{a}}}", "{1}"},
      {"$${a}", "$1"},
      {"{{a}}{{a}}x{{a}}", "11x1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Service::ReplaceInContent(c.in, m), c.out) << c.in;
  // An inserted value is not scanned again by the same replacement; the empty key is a key.
  EXPECT_EQ(Service::ReplaceInContent("{{a}}", {{"a", "{{a}}"}}), "{{a}}");
  EXPECT_EQ(Service::ReplaceInContent("{{}}${}", {{"", "e"}}), "ee");
}

// A value put in is not scanned again: 26 parameters that each name the next four times (as a
// shared collection may carry them) fill once, and a text filled past its limit fails before it
// is built.
TEST_F(ParamsServiceTest, FilledTextsStayBounded) {
  std::vector<UserParam> chain;
  for (char k = 'a'; k <= 'z'; ++k) {
    const std::string next = k == 'z' ? "end" : std::string("{{") + char(k + 1) + "}}";
    chain.push_back(
        {std::string(1, k), R"({"type":"STRING","value":")" + next + next + next + next + R"("})"});
  }
  Result<std::string> once;
  const size_t grew = vorn::testing::PeakHeapGrowth([&] {
    once = Service::ReplaceInContent("{{a}}|${y}", service_->HandleParams(CallContext(), chain));
  });
  EXPECT_EQ(once, "{{b}}{{b}}{{b}}{{b}}|{{z}}{{z}}{{z}}{{z}}");
  EXPECT_LT(grew, vorn::testing::kMiB);

  const std::map<std::string, std::string> mib = {{"v", std::string(size_t{1} << 20, 'v')}};
  std::string copies;
  for (int i = 0; i < 2000; ++i) copies += "${v}";
  Result<std::string> big;
  const size_t big_grew =
      vorn::testing::PeakHeapGrowth([&] { big = Service::ReplaceInContent(copies, mib); });
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(text::kErrFilledTooLarge));
  EXPECT_EQ(big.error().Text(), "text too large once filled: more than 64 MiB");
  EXPECT_LT(big_grew, vorn::testing::kMiB);
}

TEST_F(ParamsServiceTest, ProcessParamDecodesTheDefinition) {
  struct Case {
    const char* raw;
    const char* shape;  // a regular expression the text matches; null: decoding fails
  } cases[] = {
      {R"({"type":"STRING","value":"v"})", "v"},
      {R"({"TYPE":"STRING","Value":"v"})", "v"},
      {R"({"type":"string","value":"v"})", "v"},
      {R"({"value":"v"})", "v"},
      {"null", ""},
      {R"({"type":"RANDOM_STRING"})", "[A-Za-z0-9]{10}"},
      {R"({"type":"RANDOM_STRING","length":3})", "[A-Za-z0-9]{3}"},
      {R"({"type":"RANDOM_LONG","from":5,"to":5})", "([5-9]|[1-9][0-9]|10[0-4])"},
      {R"({"type":"RANDOM_LONG","from":"5","to":"5"})", "([5-9]|[1-9][0-9]|10[0-4])"},
      {R"({"type":"RANDOM_LONG","min":"7abc"})", "([7-9]|[1-9][0-9]|10[0-6])"},
      {R"({"type":"RANDOM_LONG","from":1.5,"min":"3"})", "[0-9]{1,2}"},
      {R"({"type":"RANDOM_NUMERIC","precision":5,"scale":2})", "(0|[1-9][0-9]{0,2})\\.[0-9]{2}"},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":[]})", ""},
      {R"({"type":"RANDOM_REGEXP","value":"x","pattern":"y"})", "x"},
      {R"({"type":"RANDOM_REGEXP","pattern":"[0-9]{4}"})", "[0-9]{4}"},
      {R"({"type":"RANDOM_UUID"})",
       "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}"},
      {R"({"type":"RANDOM_TIME","format":"yyyy-MM-dd HH:mm"})", "2000-01-01 [0-2][0-9]:[0-5][0-9]"},
      {R"({"type":"RANDOM_LONG","from":"abc"})", nullptr},
      {R"({"type":"RANDOM_DATE","from":"2024-02-10"})", nullptr},
      {R"({"type":"RANDOM_STRING","length":1.5})", nullptr},
      {R"({"type":"RANDOM_STRING","length":"3"})", nullptr},
      {R"({"type":5})", nullptr},
      {R"([1])", nullptr},
      {R"({"type":"RANDOM_DICTIONARY","dictionary":[1]})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = service_->ProcessParam(CallContext(), c.raw);
    if (c.shape == nullptr) {
      ASSERT_FALSE(r) << c.raw << " gave " << *r;
      EXPECT_THAT(r.error().Text(), ::testing::StartsWith("failed to parse param value: "))
          << c.raw;
      continue;
    }
    ASSERT_TRUE(r) << c.raw << ": " << r.error().Text();
    EXPECT_TRUE(std::regex_match(*r, std::regex(c.shape))) << c.raw << " gave " << *r;
  }
  // ProcessParams turns a failure into the empty text and logs it.
  auto values =
      service_->ProcessParams(CallContext(), {P("bad", R"({"type":"RANDOM_LONG","from":"abc"})")});
  EXPECT_EQ(values.at("bad"), "");
  EXPECT_TRUE(lines_->Has("failed to process param", {"\"key\":\"bad\""}));
}

// A loopback HTTP server that answers the saved requests of the tests.
class Fixture {
 public:
  Fixture() {
    app_.GET("/answer/:name", [](http::Context& c) {
      std::string n = c.Param("name");
      if (n == "notfound") return c.Blob(404, "application/json", R"({"id":7})");
      if (n == "n") return c.Blob(200, "Application/JSON; charset=utf-8", R"({"n":1234567})");
      if (n == "items")
        return c.JSON(200,
                      R"({"items":[{"name":"a"},{"name":"b"}],"obj":{"z":1,"a":[true,null]}})");
      if (n == "plain") return c.Blob(200, "text/plain", R"({"id":1})");
      if (n == "problem") return c.Blob(200, "application/problem+json", R"({"id":1})");
      if (n == "notjson") return c.Blob(200, "application/json", "oops");
      return c.Blob(200, "application/json", "");
    });
    app_.GET("/echo", [this](http::Context& c) {
      ++echo_hits;
      return c.JSON(200, "{\"p\":\"" + c.QueryParam("p").value_or("") + "\"}");
    });
    http::ServerOptions opts;
    opts.port = "0";
    server_ = std::make_unique<http::Server>(app_, opts);
    EXPECT_TRUE(server_->Listen());
    server_->Start();
  }
  ~Fixture() { (void)server_->Shutdown(std::chrono::seconds(5)); }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + std::string(path);
  }
  std::atomic<int> echo_hits{0};

 private:
  http::App app_;
  std::unique_ptr<http::Server> server_;
};

size_t CollectBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}
size_t CollectHeader(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    auto& headers = *static_cast<std::map<std::string, std::string>*>(out);
    std::string& slot = headers[line.substr(0, colon)];
    slot = slot.empty() ? value : slot + ", " + value;
  }
  return size * n;
}

// The runner as the REST client provides it: saved requests by id, sent with libcurl after their
// own parameters are filled through the parameter service.
class CurlRunner : public RestParamRunner {
 public:
  explicit CurlRunner(Service& service) : service_(service) {}

  Result<models::HttpRequestDto> GetRequestDTO(const CallContext& ctx, int64_t id) override {
    std::lock_guard lk(mu_);
    stacks.push_back(ctx.Value(kRestRequestStackKey) ? *ctx.Value(kRestRequestStackKey)
                                                     : std::vector<int64_t>{});
    auto it = saved.find(id);
    if (it == saved.end()) return Fail("request not found");
    return it->second;
  }

  Result<models::HttpResponseDto> SendRequest(const CallContext& ctx,
                                              const models::HttpRequestDto& request) override {
    std::vector<UserParam> own;
    for (const auto& p : request.params.value_or(std::vector<models::Param>{})) {
      own.push_back(UserParam{p.key.value_or(""), p.value ? *p.value->MarshalJSON() : ""});
    }
    VORN_ASSIGN_OR_RETURN(
        std::string url,
        Service::ReplaceInContent(request.url.value_or(""), service_.HandleParams(ctx, own)));
    CURL* curl = curl_easy_init();
    std::string body;
    std::map<std::string, std::string> headers;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return Failf("request send error: {}", curl_easy_strerror(rc));
    models::HttpResponseDto out;
    out.body = json::Bytes{body};
    out.headers = headers;
    out.status = status;
    return out;
  }

  static models::HttpRequestDto Request(std::string url, std::vector<models::Param> params = {}) {
    models::HttpRequestDto r;
    r.url = std::move(url);
    if (!params.empty()) r.params = std::move(params);
    return r;
  }

  std::map<int64_t, models::HttpRequestDto> saved;
  std::vector<std::vector<int64_t>> stacks;

 private:
  Service& service_;
  std::mutex mu_;
};

std::string Rest(int64_t id, std::string_view path) {
  return fmt::format(R"({{"type":"REST","requestId":{},"jsonPath":"{}"}})", id, path);
}

TEST_F(ParamsServiceTest, RestValuesFromTheAnswerOfASavedRequest) {
  EXPECT_EQ(*service_->ProcessParam(CallContext(), Rest(1, "$.id")), "");
  EXPECT_TRUE(lines_->Has("REST param skipped: rest runner is not set"));

  Fixture server;
  auto runner = std::make_shared<CurlRunner>(*service_);
  service_->SetRestRunner(runner);
  runner->saved[1] = CurlRunner::Request(server.Url("/answer/notfound"));
  runner->saved[2] = CurlRunner::Request(server.Url("/answer/n"));
  runner->saved[3] = CurlRunner::Request(server.Url("/answer/items"));
  runner->saved[4] = CurlRunner::Request(server.Url("/answer/plain"));
  runner->saved[5] = CurlRunner::Request(server.Url("/answer/problem"));
  runner->saved[6] = CurlRunner::Request(server.Url("/answer/notjson"));
  runner->saved[7] = CurlRunner::Request(server.Url("/answer/empty"));
  runner->saved[8] = CurlRunner::Request("http://127.0.0.1:1/closed");

  struct Case {
    std::string raw;
    const char* text;
  } cases[] = {
      {Rest(1, "$.id"), "7"},  // the status is not looked at
      {Rest(2, "$.n"), "1.234567e+06"},
      {Rest(3, "$.items[*].name"), "[a b]"},
      {Rest(3, "  $.items[0].name  "), "a"},
      {Rest(3, "$.obj"), "map[a:[true ] z:1]"},
      {Rest(3, "$.items[0]"), "map[name:a]"},
      {Rest(3, "$.nothing"), ""},
      {Rest(3, "   "), ""},
      {R"({"type":"REST","requestId":3})", ""},
      {R"({"type":"REST"})", ""},
      {Rest(4, "$.id"), ""},
      {Rest(5, "$.id"), ""},
      {Rest(6, "$.id"), ""},
      {Rest(7, "$.id"), ""},
      {Rest(8, "$.id"), ""},
      {Rest(99, "$.id"), ""},
  };
  for (const auto& c : cases) {
    auto r = service_->ProcessParam(CallContext(), c.raw);
    ASSERT_TRUE(r) << c.raw << ": " << r.error().Text();
    EXPECT_EQ(*r, c.text) << c.raw;
  }
  EXPECT_TRUE(
      lines_->Has("REST param: jsonpath", {"\"path\":\"$.nothing\"", "unknown key nothing"}));
  EXPECT_TRUE(lines_->Has("REST param: response body is not JSON", {"\"requestId\":6"}));
  EXPECT_TRUE(lines_->Has("REST param: send request", {"\"requestId\":8"}));
  EXPECT_TRUE(lines_->Has("REST param: load request", {"\"requestId\":99", "request not found"}));
  // Both runner calls see the id on the stack.
  EXPECT_EQ(runner->stacks.front(), std::vector<int64_t>{1});

  auto bad = service_->ProcessParam(CallContext(), R"({"type":"REST","requestId":"x"})");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Text(),
              ::testing::StartsWith("rest param value: error reading 'requestId': "));
}

TEST_F(ParamsServiceTest, ARequestIsNeverSentFromItsOwnParameters) {
  Fixture server;
  auto runner = std::make_shared<CurlRunner>(*service_);
  service_->SetRestRunner(runner);
  models::Param inner;
  inner.key = "p";
  inner.value.emplace();
  ASSERT_TRUE(inner.value->UnmarshalJSON(Rest(1, "$.p")));
  runner->saved[1] = CurlRunner::Request(server.Url("/echo?p={{p}}"), {inner});

  auto r = service_->ProcessParam(CallContext(), Rest(1, "$.p"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "");
  EXPECT_EQ(server.echo_hits.load(), 1);
  EXPECT_TRUE(lines_->Has("recursive REST param reference detected", {"\"requestId\":1"}));

  // A caller's context is left as it was by the push.
  CallContext base;
  CallContext pushed = WithPushedRestRequestID(base, 4);
  EXPECT_TRUE(RestStackContains(pushed, 4));
  EXPECT_FALSE(RestStackContains(base, 4));
  EXPECT_FALSE(RestStackContains(WithPushedRestRequestID(base, 5), 4));
}

TEST(RestValueTest, ContentTypeAndNumberTexts) {
  using H = std::map<std::string, std::string>;
  EXPECT_TRUE(HeaderIsJSONContentType(H{{"content-type", "application/json; charset=utf-8"}}));
  EXPECT_TRUE(HeaderIsJSONContentType(H{{"Content-Type", " APPLICATION/JSON "}}));
  EXPECT_TRUE(HeaderIsJSONContentType(H{{"Content-Type", "application/json; broken"}}));
  EXPECT_FALSE(HeaderIsJSONContentType(H{{"Content-Type", "application/problem+json"}}));
  EXPECT_FALSE(HeaderIsJSONContentType(H{{"Content-Length", "2"}}));
  EXPECT_FALSE(HeaderIsJSONContentType(H{}));

  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {42, "42"},
      {123456, "123456"},
      {0.0001, "0.0001"},
      {3.14, "3.14"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1e-5, "1e-05"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "-0"},
      {123456.7, "123456.7"},
      {1e21, "1e+21"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e100, "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.d), c.text) << c.d;
}

}  // namespace
}  // namespace vorn::core::params
