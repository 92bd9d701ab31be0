#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::rest {
namespace {

using http::Context;

// "hello gzip world", gzip-compressed.
const std::string kGzipBody(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\x48\xaf\xca\x2c\x50\x28\xcf"
    "\x2f\xca\x49\x01\x00\x6b\x7d\xe8\xb7\x10\x00\x00\x00",
    36);

// Loopback servers of every kind the client meets: an echo of what arrived, redirects (once, in a
// loop), a slow answer, a gzip answer, an error status and a large body.
class SendTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    app_.Add("GET", "/echo", Echo());
    app_.Add("POST", "/echo", Echo());
    app_.Add("PUT", "/echo", Echo());
    app_.GET("/once", [](Context& c) {
      c.Resp().headers.Set("Location", "/echo?from=once");
      return c.String(302, "moved");
    });
    app_.POST("/once", [](Context& c) {
      c.Resp().headers.Set("Location", "/echo?from=once");
      return c.String(302, "moved");
    });
    app_.GET("/loop/:n", [](Context& c) {
      c.Resp().headers.Set("Location", "/loop/" + std::to_string(std::stoi(c.Param("n")) + 1));
      return c.String(302, "again");
    });
    app_.GET("/slow", [](Context& c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return c.String(200, "late");
    });
    app_.GET("/gzip", [](Context& c) {
      c.Resp().headers.Set("Content-Encoding", "gzip");
      return c.Blob(200, "text/plain", kGzipBody);
    });
    app_.GET("/missing", [](Context& c) { return c.String(404, std::string(600, 'x')); });
    app_.GET("/big", [](Context& c) { return c.String(200, std::string(100000, 'b')); });
    http::ServerOptions o;
    o.port = "0";
    server_ = std::make_unique<http::Server>(app_, o);
    ASSERT_TRUE(server_->Listen());
    server_->Start();
    base_ = "http://127.0.0.1:" + std::to_string(server_->Port());
    service_ = std::make_unique<RequestService>(nullptr, nullptr, nullptr, nullptr, user_, nullptr,
                                                *logger_);
  }
  void TearDown() override {
    (void)server_->Shutdown(std::chrono::seconds(5));
    WorkspaceTest::TearDown();
  }

  http::HandlerFunc Echo() {
    return [this](Context& c) {
      ++hits_;
      std::string out = c.Req().method + " " + c.Req().target + "\n";
      for (const char* h : {"Authorization", "X-A", "X-Empty", "User-Agent", "Accept"}) {
        for (const auto& v : c.Req().headers.Values(h)) out += std::string(h) + "=" + v + "\n";
      }
      return c.String(200, out + "body=" + c.Req().body);
    };
  }

  models::HttpRequestDto Request(std::string path, std::string_view extra = "{}") {
    models::HttpRequestDto r;
    EXPECT_TRUE(r.UnmarshalJSON(extra));
    r.type = "REQUEST";
    r.url = base_ + path;
    return r;
  }
  std::string BodyOf(const Result<models::HttpResponseDto>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error().Text());
    return r && r->body ? r->body->data : "<none>";
  }

  http::App app_;
  std::unique_ptr<http::Server> server_;
  std::string base_;
  std::unique_ptr<RequestService> service_;
  std::atomic<int> hits_{0};
};

TEST_F(SendTest, MethodHeadersQueryAuthorizationAndBodyAreSentByTheRules) {
  auto r = Request("/echo?b=2&a=1", R"({
    "method": "post",
    "headers": [{"key": "x-a", "value": "one"}, {"key": "X-A", "value": "two", "enabled": true},
                {"key": "X-A", "value": "off", "enabled": false}, {"key": "X-A"},
                {"key": "x-empty", "value": ""}, {"key": "authorization", "value": "from-list"}],
    "httpParams": [{"key": "a", "value": "0 space"}, {"key": "z", "enabled": false, "value": "no"},
                   {"key": "c"}],
    "authorization": {"type": "BEARER", "token": "tok"},
    "body": {"type": "RAW", "content": "payload"}})");
  models::HttpRequestDto before = r;
  auto got = service_->SendRequest(CallContext(), r);
  EXPECT_EQ(BodyOf(got),
            "POST /echo?a=1&a=0+space&b=2&c=\nAuthorization=Bearer tok\nX-A=one\nX-A=two\n"
            "X-Empty=\nUser-Agent=vorn-rest-client/1\nbody=payload");
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->size, static_cast<int64_t>(got->body->data.size()));
  EXPECT_EQ(got->network->remote_address, "127.0.0.1:" + std::to_string(server_->Port()));
  EXPECT_EQ(got->headers->at("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(*r.MarshalJSON(), *before.MarshalJSON());  // the caller's record is unchanged

  // Without httpParams the query goes as written; with an empty list it is sorted.
  EXPECT_EQ(BodyOf(service_->SendRequest(CallContext(), Request("/echo?b=2&a=1"))).substr(0, 20),
            "GET /echo?b=2&a=1\nUs");
  EXPECT_EQ(BodyOf(service_->SendRequest(CallContext(),
                                         Request("/echo?b=2&a=1", R"({"httpParams": []})")))
                .substr(0, 17),
            "GET /echo?a=1&b=2");
  // Rows kept in step with the URL's query are the URL's own pairs, not further ones.
  EXPECT_EQ(BodyOf(service_->SendRequest(
                       CallContext(),
                       Request("/echo?a=1&b=2&a=1", R"({"httpParams": [
                         {"key": "a", "value": "1", "enabled": true},
                         {"key": "b", "value": "2", "enabled": true},
                         {"key": "b", "value": "2", "enabled": true},
                         {"key": "c", "value": "3", "enabled": false}]})")))
                .substr(0, 25),
            "GET /echo?a=1&a=1&b=2&b=2");

  auto basic = service_->SendRequest(
      CallContext(), Request("/echo", R"({"authorization": {"type": "BASIC", "username": "u"}})"));
  EXPECT_NE(BodyOf(basic).find("Authorization=Basic dTo=\n"), std::string::npos);
  auto form = service_->SendRequest(
      CallContext(), Request("/echo", R"({"method": "PUT", "body": {"type": "FORM_DATA"}})"));
  EXPECT_NE(BodyOf(form).find("PUT /echo\n"), std::string::npos);
  EXPECT_NE(BodyOf(form).find("body="), std::string::npos);
  EXPECT_EQ(BodyOf(form).substr(BodyOf(form).size() - 5), "body=");
}

TEST_F(SendTest, RefusedRequestsFailBeforeAnythingIsSent) {
  struct Case {
    const char* record;
    const char* text;
  } cases[] = {
      {R"({"url": ""})", "request send error: url is required"},
      {R"({"headers": [{"key": "X-A", "value": "a\r\nX-Injected: 1"}]})",
       "request send error: invalid header field value for \"X-A\""},
      {R"({"headers": [{"key": "X-A", "value": "a\u0000b"}]})",
       "request send error: invalid header field value for \"X-A\""},
      {R"({"headers": [{"key": "X-A\nB", "value": "v"}]})",
       "request send error: invalid header field name"},
      {R"({"authorization": {"type": "BEARER", "token": "t\r\nX: y"}})",
       "request send error: invalid header field value for \"Authorization\""},
      {R"({"method": "GE T"})", "request send error: invalid method \"GE T\""},
  };
  for (const auto& c : cases) {
    auto r = Request("/echo", c.record);
    if (std::string_view(c.record).find("\"url\"") != std::string_view::npos) r.url = "";
    auto got = service_->SendRequest(CallContext(), r);
    ASSERT_FALSE(got) << c.record;
    EXPECT_EQ(got.error().Text(), c.text);
    EXPECT_TRUE(got.error().Is(kErrRequestSendFailed));
  }
  models::HttpRequestDto no_url;
  EXPECT_EQ(service_->SendRequest(CallContext(), no_url).error().Text(),
            "request send error: url is required");
  EXPECT_EQ(hits_, 0);
  EXPECT_EQ(sink_->All().find("X-Injected"), std::string::npos);
}

TEST_F(SendTest, RedirectsAreFollowedUpToTenOrNotAtAll) {
  auto followed = service_->SendRequest(CallContext(), Request("/once", R"({"method": "POST",
      "body": {"type": "RAW", "content": "dropped"}})"));
  EXPECT_EQ(BodyOf(followed).substr(0, 25), "GET /echo?from=once\nUser-");
  EXPECT_EQ(BodyOf(followed).substr(BodyOf(followed).size() - 5), "body=");

  auto kept = service_->SendRequest(
      CallContext(),
      Request("/once", R"({"settings": {"redirect": {"allowAutomaticallyRedirects": false}}})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->headers->at("Location"), "/echo?from=once");

  auto nine = service_->SendRequest(CallContext(), Request("/loop/0"));
  ASSERT_FALSE(nine);
  EXPECT_EQ(nine.error().Text(), "request send error: stopped after 10 redirects");
}

TEST_F(SendTest, TimeLimitsAndTheStopTokenEndTheExchange) {
  auto t0 = std::chrono::steady_clock::now();
  auto limited = service_->SendRequest(
      CallContext(), Request("/slow", R"({"settings": {"requestTimeout": 200}})"));
  ASSERT_FALSE(limited);
  EXPECT_TRUE(limited.error().Is(kErrRequestSendFailed));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));

  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  t0 = std::chrono::steady_clock::now();
  auto cancelled = service_->SendRequest(CallContext(stop.get_token()), Request("/slow"));
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Text(), "request send error: context canceled");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1300));

  // No limit: 0 and negative mean none.
  EXPECT_EQ(BodyOf(service_->SendRequest(
                CallContext(), Request("/slow", R"({"settings": {"requestTimeout": -5}})"))),
            "late");
}

TEST_F(SendTest, GzipIsDecodedAndErrorStatusesAreAnswers) {
  auto gz = service_->SendRequest(CallContext(), Request("/gzip"));
  EXPECT_EQ(BodyOf(gz), "hello gzip world");
  EXPECT_EQ(gz->size, 16);
  EXPECT_EQ(gz->headers->count("Content-Encoding"), 0u);
  EXPECT_EQ(gz->headers->count("Content-Length"), 0u);

  auto missing = service_->SendRequest(CallContext(), Request("/missing?token=sekrit"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  std::string log = sink_->All();
  EXPECT_NE(log.find("REST SendRequest: non-success HTTP status"), std::string::npos);
  EXPECT_NE(log.find(std::string(512, 'x') + "\u2026"), std::string::npos);
  EXPECT_EQ(log.find(std::string(513, 'x')), std::string::npos);
  EXPECT_EQ(log.find("sekrit"), std::string::npos);
}

TEST_F(SendTest, LargeBodiesAreKeptCutAndSaySo) {
  PreparedRequest req;
  req.method = "GET";
  req.url = base_ + "/big";
  req.max_body = 1000;
  auto got = Exchange(CallContext(), req);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->body, std::string(1000, 'b'));
  EXPECT_TRUE(got->truncated);
  EXPECT_EQ(got->headers.at(kTruncatedHeader), "1000");
  req.max_body = kMaxResponseBody;
  EXPECT_EQ(Exchange(CallContext(), req)->body.size(), 100000u);
}

TEST_F(SendTest, MultipleSendsRepeatWaitAndStopAtTheFirstFailure) {
  EXPECT_EQ(service_->SendRequestMultiple(CallContext(), 0, "", Request("/echo"))->size(), 1u);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(service_->SendRequestMultiple(CallContext(), 3, "100ms", Request("/echo"))->size(), 3u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(service_->SendRequestMultiple(CallContext(), 2, "abc", Request("/echo"))->size(), 2u);
  auto too_many =
      service_->SendRequestMultiple(CallContext(), kMaxIterations + 1, "", Request("/echo"));
  ASSERT_FALSE(too_many);
  EXPECT_TRUE(too_many.error().Is(kErrRequestSendFailed));

  auto refused = Request("/echo");
  refused.url = "http://127.0.0.1:1/nothing";
  auto failed = service_->SendRequestMultiple(CallContext(), 3, "", refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text().rfind("request send error: ", 0), 0u);
}

TEST(RedactURLTest, SecretsLeaveTheLoggedURL) {
  struct Case {
    const char* url;
    const char* logged;
  } cases[] = {
      {"http://u:pw@h:1/p?a=1&token=t&Api_Key=k#f",
       "http://h:1/p?a=1&token=********&Api_Key=********#f"},
      {"https://h/p?password=x&q=ok", "https://h/p?password=********&q=ok"},
      {"http://h/p", "http://h/p"},
      {"http://user@h/p?flag", "http://h/p?flag"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactURL(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace vorn::core::rest
